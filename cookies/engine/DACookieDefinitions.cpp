/*
 * Loads the cookie definitions and keeps them as one immutable compiled snapshot. The installed
 * encrypted file is used, or the shipped fallback when the installed one does not exist. It is
 * unlocked with a password built from three integer settings and parsed as a property list. Only a
 * dictionary is compiled. snapshot() hands out the cached pointer, loading under loadMutex_ when
 * the cache is empty. updateDefinitionsUsingPayload unlocks a payload, re-encrypts it as XML,
 * writes it atomically, then empties the cache so the next access loads the new file. The version,
 * date and API key accessors all read through snapshot().
 */
#include "DACookieDefinitions.h"

#include "DACookieFilterConstants.h"
#include "DADataEncryptor.h"
#include "FileSystem.h"
#include "LibraryConfiguration.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "PropertyListSerialization.h"
#include "SecurityAdditions.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <vector>

namespace cookies {
namespace {

// The definitions are operations of the cookie filter; its log lines name the
// filter, as callers and log readers know it.
constexpr const char* kReporter = "DACookieFilter";

// Anything other than an array, including a missing key, gives an empty vector; non-string entries
// are skipped rather than failing the whole list.
std::vector<std::string> stringsOf(const PropertyList& value) {
    std::vector<std::string> strings;
    if (const auto* array = value.asArray()) {
        strings.reserve(array->size());
        for (const auto& entry : *array) {
            if (const auto* text = entry.asString()) {
                strings.push_back(*text);
            }
        }
    }
    return strings;
}

// Duplicate names collapse into one set entry; the strings are moved out of the temporary vector
// instead of copied.
std::unordered_set<std::string> badCookiesOf(const PropertyList& definitions) {
    auto names = stringsOf(definitions[DACookieDefinitions::kBadCookies]);
    return {std::make_move_iterator(names.begin()), std::make_move_iterator(names.end())};
}

// A null snapshot and a present but non-string entry both give nothing, so callers cannot tell a
// missing file from a malformed entry.
std::optional<std::string> stringEntry(const std::shared_ptr<const DefinitionsSnapshot>& snapshot,
                                       const char* key) {
    if (!snapshot) {
        return std::nullopt;
    }
    if (const auto* text = snapshot->dictionary[key].asString()) {
        return *text;
    }
    return std::nullopt;
}

// A snapshot of a dictionary; null when it cannot be compiled (a payload far
// beyond any real definitions set).
std::shared_ptr<const DefinitionsSnapshot> compile(PropertyList definitions) {
    // The SubstringMatcher built for "Bad Hosts" throws std::length_error when its table would
    // reach the accepting bit; catching here turns that into a logged null snapshot.
    try {
        return std::make_shared<const DefinitionsSnapshot>(std::move(definitions));
    } catch (const std::exception& exception) {
        Log::message(kReporter,
                     fmt::format("The cookie definitions could not be prepared: {}.", exception.what()));
        return nullptr;
    }
}

} // namespace

// badCookies and badHosts read from the member dictionary after it is moved in, which relies on
// dictionary being declared before them.
DefinitionsSnapshot::DefinitionsSnapshot(PropertyList definitions)
    : dictionary(std::move(definitions)), badCookies(badCookiesOf(dictionary)),
      badHosts(stringsOf(dictionary[DACookieDefinitions::kBadHosts])) {}

DACookieDefinitions::DACookieDefinitions(std::filesystem::path applicationSupportDirectory,
                                         std::optional<std::filesystem::path> fallback)
    : applicationSupportDirectory_(std::move(applicationSupportDirectory)), fallback_(std::move(fallback)) {}

std::filesystem::path DACookieDefinitions::definitionsPath() const {
    return applicationSupportDirectory_ / kDefinitionsFileName;
}

// Exactly three integers are required: [1, 2, 3] gives a password, while [1, 2] or [1, "2", 3]
// gives nothing.
std::optional<std::string> DACookieDefinitions::passwordUsingComponents(const PropertyList& components) {
    const auto* array = components.asArray();
    if (array == nullptr || array->size() != 3 ||
        !std::all_of(array->begin(), array->end(), [](const PropertyList& c) { return c.isInteger(); })) {
        return std::nullopt;
    }
    return SecurityAdditions::reliablePasswordUsingComponents(
        (*array)[0].integerValue(), (*array)[1].integerValue(), (*array)[2].integerValue());
}

std::optional<std::string> DACookieDefinitions::definitionsPassword() {
    auto password = passwordUsingComponents(
        LibraryConfiguration::setting(LibraryConfiguration::kDefinitionsPasswordComponents));
    if (!password) {
        Log::message(kReporter, fmt::format("The setting {} does not hold three integers.",
                                            LibraryConfiguration::kDefinitionsPasswordComponents));
    }
    return password;
}

std::shared_ptr<const DefinitionsSnapshot> DACookieDefinitions::cached() const {
    std::lock_guard lock(cacheMutex_);
    return cache_;
}

void DACookieDefinitions::setCached(std::shared_ptr<const DefinitionsSnapshot> snapshot) const {
    std::lock_guard lock(cacheMutex_);
    cache_ = std::move(snapshot);
}

// Fast path without loadMutex_: once a snapshot is cached, readers only take the short cache lock.
std::shared_ptr<const DefinitionsSnapshot> DACookieDefinitions::snapshot() const {
    if (auto current = cached()) {
        return current;
    }
    // Only one thread loads at a time; the second check finds a snapshot another thread published
    // while this one waited.
    std::lock_guard lock(loadMutex_);
    if (auto current = cached()) {
        return current;
    }
    auto loaded = load();
    // A failed load is not cached, so every later call retries the file.
    if (loaded) {
        setCached(loaded);
    }
    return loaded;
}

std::shared_ptr<const DefinitionsSnapshot> DACookieDefinitions::load() const {
    const auto installed = definitionsPath();
    std::error_code ec;
    // Without an installed file (and without a shipped one) the installed
    // path is opened anyway, so the failure is reported like any unreadable file.
    const auto path = std::filesystem::exists(installed, ec) ? installed : fallback_.value_or(installed);

    DADataEncryptor file(path);
    file.setPassword(definitionsPassword());
    if (!file.tryUnlock()) {
        const DAError& error = *file.lastError();
        Log::error("DADataEncryptor", error.localizedDescription(), error.domain, error.code);
        return nullptr;
    }
    // Bytes that are no property list were logged by the reader.
    PropertyList definitions = PropertyListSerialization::propertyListWithData(*file.data());
    // Bytes that do not parse give a none value, already logged by the reader, so only a parsed
    // non-dictionary is reported here.
    if (!definitions.isDictionary()) {
        if (!definitions.isNone()) {
            Log::message(kReporter,
                         fmt::format("The cookie definitions in {} hold no dictionary.", path.string()));
        }
        return nullptr;
    }
    return compile(std::move(definitions));
}

std::shared_ptr<const PropertyList> DACookieDefinitions::definitionsDictionary() const {
    auto current = snapshot();
    if (!current) {
        return nullptr;
    }
    // Shares the snapshot's ownership; the dictionary lives as long as the pointer.
    return {current, &current->dictionary};
}

bool DACookieDefinitions::updateDefinitionsUsingPayload(std::span<const std::uint8_t> payload) {
    // No path: the encryptor works on the payload bytes in memory.
    DADataEncryptor file;
    file.setData(payload);
    const auto password = definitionsPassword();
    file.setPassword(password);
    if (!file.tryUnlock()) {
        return fail(kInvalidPayloadMessage);
    }
    const PropertyList definitions = PropertyListSerialization::propertyListWithData(*file.data());
    if (!definitions.isDictionary()) {
        return fail(kInvalidPayloadMessage);
    }

    // Whatever form the payload came in, the installed file holds XML.
    const auto xml =
        PropertyListSerialization::dataWithPropertyList(definitions, PropertyListSerialization::Format::XML);
    if (!xml) {
        return fail(kUnwritablePayloadMessage);
    }
    // The re-encoded XML is encrypted again with the same password, so load() can unlock the
    // written file.
    file.setData(*xml);
    if (!file.tryLock()) {
        return fail(kUnwritablePayloadMessage);
    }

    // Written atomically and checked: a half-written file would no longer
    // decrypt and would silently turn the definitions off until the next
    // install, while a failed atomic write leaves the previous file whole.
    (void)FileSystem::makePrivateDirectory(applicationSupportDirectory_);
    const auto locked = *file.data();
    if (!FileSystem::writeAtomically(definitionsPath(), locked.data(), locked.size())) {
        return fail(kUnwritablePayloadMessage);
    }

    // Emptying the cache before posting and logging means listeners and the version lookup below
    // load the newly written file.
    reloadDefinitions();
    NotificationCenter::defaultCenter().post(DACookieFilterDownloadCompletedNotification);
    Log::message(kReporter,
                 fmt::format("Quillmoor has successfully updated its cookie definitions to version {}.",
                             filterVersion().value_or("(null)")));
    return true;
}

// Always returns false so failure paths can return its result directly.
bool DACookieDefinitions::fail(const char* message) const {
    Log::error(kReporter, message, DACookieFilterErrorDomain, -3);
    return false;
}

std::optional<std::string> DACookieDefinitions::filterVersion() const {
    return stringEntry(snapshot(), kVersion);
}

std::optional<std::string> DACookieDefinitions::filterDate() const {
    return stringEntry(snapshot(), kLastUpdate);
}

// Holding loadMutex_ lets a load already in progress publish first, so its older result is cleared
// instead of landing after the reset.
void DACookieDefinitions::reloadDefinitions() {
    std::lock_guard lock(loadMutex_);
    setCached(nullptr);
}

// Only a non-empty string key wins; a failed load, a missing or non-string entry, or an empty
// string falls back to the setting.
std::string DACookieDefinitions::APIKey() const {
    if (const auto current = snapshot()) {
        const auto* key = current->dictionary[kServerCommunications][kAPIKey].asString();
        if (key != nullptr && !key->empty()) {
            return *key;
        }
    }
    return LibraryConfiguration::setting(LibraryConfiguration::kServerAPIKey).stringValue();
}

} // namespace cookies

#pragma once

#include "Bundle.h"
#include "DACookieClassifier.h"
#include "PropertyList.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>

namespace cookies {

// One loaded definitions set, never changed after it was built: the
// dictionary itself and what classification looks up in it, compiled once.
struct DefinitionsSnapshot {
    // Compiles "Bad Cookies" and "Bad Hosts"; entries that are no strings are
    // left out, and so are empty host fragments.
    explicit DefinitionsSnapshot(PropertyList definitions);

    PropertyList dictionary;
    // "Bad Cookies": exact, case-sensitive names.
    std::unordered_set<std::string> badCookies;
    // "Bad Hosts": host fragments, found ignoring case and diacritics.
    DACookieClassifier::SubstringMatcher badHosts;
};

// The cookie definitions the cookie filter classifies with: loaded from the
// encrypted "Definitions" file in the application support folder, or from the
// shipped fallback while that file does not exist, cached until
// reloadDefinitions, and replaced by installing a payload.
//
// The cache is one immutable snapshot published through an atomic shared
// pointer: readers on any thread take a reference and keep using it while a
// reload or an install swaps in the next one.
class DACookieDefinitions {
  public:
    static constexpr const char* kVersion = "Version";
    static constexpr const char* kLastUpdate = "Last Update";
    static constexpr const char* kBadCookies = "Bad Cookies";
    static constexpr const char* kBadHosts = "Bad Hosts";
    static constexpr const char* kBadVersions = "Bad Versions";
    static constexpr const char* kServerCommunications = "Server Communications";
    static constexpr const char* kAPIKey = "API Key";
    // The installed definitions' file name in the application support folder.
    static constexpr const char* kDefinitionsFileName = "Definitions";

    static constexpr const char* kInvalidPayloadMessage = "The cookie definitions payload is invalid.";
    static constexpr const char* kUnwritablePayloadMessage =
        "The cookie definitions payload could not be written to disk.";

    // `fallback` is the shipped definitions file; nothing when it is missing.
    explicit DACookieDefinitions(std::filesystem::path applicationSupportDirectory,
                                 std::optional<std::filesystem::path> fallback =
                                     Bundle::libraryBundle().pathForResource("Filter", "dat"));
    DACookieDefinitions(const DACookieDefinitions&) = delete;
    DACookieDefinitions& operator=(const DACookieDefinitions&) = delete;

    // The cached snapshot, loading the definitions when none is cached; null
    // when they cannot be loaded (logged; the next call tries again).
    std::shared_ptr<const DefinitionsSnapshot> snapshot() const;
    // The definitions dictionary of snapshot(); null when not loadable.
    std::shared_ptr<const PropertyList> definitionsDictionary() const;

    // Verifies a payload (an encrypted definitions file) and installs it as
    // the "Definitions" file, always written as an XML property list. On
    // success the cache is emptied, DACookieFilterDownloadCompletedNotification
    // is posted and the new version logged. A payload that does not unlock or
    // holds no dictionary, or that cannot be stored, is logged as error -3 of
    // DACookieFilterErrorDomain and leaves the installed file as it was.
    bool updateDefinitionsUsingPayload(std::span<const std::uint8_t> payload);

    // "Version" and "Last Update"; nothing when the definitions cannot be
    // loaded or the entry is no string.
    std::optional<std::string> filterVersion() const;
    std::optional<std::string> filterDate() const;

    // Empties the cache; the next access loads the file again.
    void reloadDefinitions();

    // "Server Communications" -> "API Key", or the kServerAPIKey setting when
    // the definitions hold no (or an empty) key.
    std::string APIKey() const;

    const std::filesystem::path& applicationSupportDirectory() const { return applicationSupportDirectory_; }
    std::filesystem::path definitionsPath() const;
    const std::optional<std::filesystem::path>& fallbackPath() const { return fallback_; }

    // The definitions password, built from the kDefinitionsPasswordComponents
    // setting; nothing (logged) when the setting is not three integers.
    static std::optional<std::string> definitionsPassword();
    // The password for a components value (an array of three integers).
    static std::optional<std::string> passwordUsingComponents(const PropertyList& components);

  private:
    std::shared_ptr<const DefinitionsSnapshot> load() const;
    bool fail(const char* message) const;

    std::filesystem::path applicationSupportDirectory_;
    std::optional<std::filesystem::path> fallback_;
    // The loaded snapshot, swapped under its own short lock (only the pointer
    // is copied while it is held).
    std::shared_ptr<const DefinitionsSnapshot> cached() const;
    void setCached(std::shared_ptr<const DefinitionsSnapshot> snapshot) const;
    mutable std::mutex cacheMutex_;
    mutable std::shared_ptr<const DefinitionsSnapshot> cache_;
    // Serialises loading with emptying the cache, so a load that read the old
    // file before an install cannot publish its result after the install's reload.
    mutable std::mutex loadMutex_;
};

} // namespace cookies

// qm_definitions_compiler SOURCE CONFIGURATION OUTPUT
//
// Compiles the readable cookie definitions (an XML property list) into the
// encrypted data file the library ships as its fallback definitions: the
// dictionary serialised as XML, locked with the definitions password that the
// library configuration's kDefinitionsPasswordComponents give. The password
// comes from the shipped configuration file, not from the user settings of
// whoever runs the build.
//
// Any problem with the inputs ends the tool with a message and status 1, so
// the build fails instead of shipping definitions that do not load.

#include "DACookieDefinitions.h"
#include "DADataEncryptor.h"
#include "FileSystem.h"
#include "LibraryConfiguration.h"
#include "PropertyListSerialization.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using cookies::DACookieDefinitions;
using cookies::PropertyList;

int failure(const std::string& message) {
    std::fprintf(stderr, "qm_definitions_compiler: error: %s\n", message.c_str());
    return 1;
}

bool isArrayOfStrings(const PropertyList& value) {
    const auto* array = value.asArray();
    return array != nullptr && std::all_of(array->begin(), array->end(),
                                           [](const PropertyList& entry) { return entry.isString(); });
}

// What is wrong with a definitions dictionary; empty when nothing is.
std::string problemWith(const PropertyList& definitions) {
    if (!definitions.isDictionary()) {
        return "it is not a property list holding a dictionary";
    }
    for (const char* key : {DACookieDefinitions::kVersion, DACookieDefinitions::kLastUpdate}) {
        if (!definitions[key].isString()) {
            return fmt::format("\"{}\" must be a string", key);
        }
    }
    for (const char* key : {DACookieDefinitions::kBadCookies, DACookieDefinitions::kBadHosts}) {
        if (!isArrayOfStrings(definitions[key])) {
            return fmt::format("\"{}\" must be an array of strings", key);
        }
    }
    const auto* versions = definitions[DACookieDefinitions::kBadVersions].asDictionary();
    if (versions == nullptr) {
        return fmt::format("\"{}\" must be a dictionary", DACookieDefinitions::kBadVersions);
    }
    for (const auto& [browser, entry] : *versions) {
        if (!entry["Version"].isString() || !entry["URL"].isString()) {
            return fmt::format("\"{}\" -> \"{}\" needs the strings \"Version\" and \"URL\"",
                               DACookieDefinitions::kBadVersions, browser);
        }
    }
    if (!definitions[DACookieDefinitions::kServerCommunications][DACookieDefinitions::kAPIKey].isString()) {
        return fmt::format("\"{}\" -> \"{}\" must be a string", DACookieDefinitions::kServerCommunications,
                           DACookieDefinitions::kAPIKey);
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        return failure("usage: qm_definitions_compiler SOURCE CONFIGURATION OUTPUT");
    }
    const std::filesystem::path source = argv[1];
    const std::filesystem::path configurationPath = argv[2];
    const std::filesystem::path output = argv[3];

    const auto sourceBytes = cookies::FileSystem::readFile(source);
    if (!sourceBytes) {
        return failure(fmt::format("cannot read the definitions source {}", source.string()));
    }
    // Reader complaints go to standard error alongside the tool's own message.
    const PropertyList definitions = cookies::PropertyListSerialization::propertyListWithData(*sourceBytes);
    if (const auto problem = problemWith(definitions); !problem.empty()) {
        return failure(fmt::format("the definitions source {} is unusable: {}", source.string(), problem));
    }

    const PropertyList configuration =
        cookies::PropertyListSerialization::propertyListWithContentsOfFile(configurationPath);
    const auto password = DACookieDefinitions::passwordUsingComponents(
        configuration[cookies::LibraryConfiguration::kDefinitionsPasswordComponents]);
    if (!password) {
        return failure(fmt::format("{} has no {} of three integers", configurationPath.string(),
                                   cookies::LibraryConfiguration::kDefinitionsPasswordComponents));
    }

    const auto xml = cookies::PropertyListSerialization::dataWithPropertyList(
        definitions, cookies::PropertyListSerialization::Format::XML);
    if (!xml) {
        return failure("the definitions cannot be written as an XML property list");
    }
    cookies::DADataEncryptor file;
    file.setData(*xml);
    file.setPassword(*password);
    if (!file.tryLock()) {
        return failure(
            fmt::format("encryption failed (error {})", file.lastError() ? file.lastError()->code : 0));
    }

    // The library opens the result exactly so; check before shipping it.
    const auto locked = *file.data();
    cookies::DADataEncryptor check;
    check.setData(locked);
    check.setPassword(*password);
    if (!check.tryUnlock() ||
        cookies::PropertyListSerialization::propertyListWithData(*check.data()) != definitions) {
        return failure("the encrypted definitions do not read back as the source");
    }

    std::error_code ec;
    std::filesystem::create_directories(output.parent_path(), ec);
    if (!cookies::FileSystem::writeAtomically(output, locked.data(), locked.size())) {
        return failure(fmt::format("cannot write {}", output.string()));
    }
    std::printf("%s: version %s, %zu cookie names, %zu hosts\n", output.filename().c_str(),
                definitions[DACookieDefinitions::kVersion].stringValue().c_str(),
                definitions[DACookieDefinitions::kBadCookies].count(),
                definitions[DACookieDefinitions::kBadHosts].count());
    return 0;
}

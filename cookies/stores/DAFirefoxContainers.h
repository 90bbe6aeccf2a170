#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

namespace cookies {

// The names of a Firefox profile's containers, from its "containers.json":
// `identities[]` with a `userContextId` and a `name`, or for the built-in
// ones an `l10nId` ("userContextWork.label") that stands for an English name.
namespace DAFirefoxContainers {

// By userContextId; empty when the file is missing or unreadable.
std::map<std::int64_t, std::string> read(const std::filesystem::path& file);

} // namespace DAFirefoxContainers
} // namespace cookies

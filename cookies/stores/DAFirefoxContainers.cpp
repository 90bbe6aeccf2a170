#include "DAFirefoxContainers.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

namespace cookies::DAFirefoxContainers {
namespace {

// Firefox's own containers name their label by an id of its translations.
std::string nameOfLabel(const std::string& l10nId) {
    static const std::map<std::string, std::string> kNames = {
        {"userContextPersonal.label", "Personal"},
        {"userContextWork.label", "Work"},
        {"userContextBanking.label", "Banking"},
        {"userContextShopping.label", "Shopping"},
    };
    const auto found = kNames.find(l10nId);
    return found == kNames.end() ? std::string() : found->second;
}

} // namespace

std::map<std::int64_t, std::string> read(const std::filesystem::path& file) {
    std::map<std::int64_t, std::string> names;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return names;
    }
    std::stringstream text;
    text << in.rdbuf();
    const auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (!json.is_object() || !json.contains("identities") || !json["identities"].is_array()) {
        return names;
    }
    for (const auto& identity : json["identities"]) {
        if (!identity.is_object() || !identity.contains("userContextId") ||
            !identity["userContextId"].is_number_integer()) {
            continue;
        }
        std::string name;
        if (identity.contains("name") && identity["name"].is_string()) {
            name = identity["name"].get<std::string>();
        } else if (identity.contains("l10nId") && identity["l10nId"].is_string()) {
            name = nameOfLabel(identity["l10nId"].get<std::string>());
        }
        if (!name.empty()) {
            names[identity["userContextId"].get<std::int64_t>()] = std::move(name);
        }
    }
    return names;
}

} // namespace cookies::DAFirefoxContainers

#include "DACookiePlace.h"

#include "DAOriginAttributes.h"
#include "DATranslation.h"
#include "DomainTools.h"

namespace quillmoor::DACookiePlace {

std::string host(const cookies::DAHTTPCookie& cookie) {
    const std::string& own = cookie.storeColumns().host;
    // An empty host column falls back to the domain.
    return own.empty() ? cookie.domain() : own;
}

std::string partition(const cookies::DAHTTPCookie& cookie) {
    const std::string& site = cookie.storeColumns().partition;
    constexpr std::string_view kSecure = "https://";
    return site.starts_with(kSecure) ? site.substr(kSecure.size()) : site;
}

std::optional<std::int64_t> container(const cookies::DAHTTPCookie& cookie) {
    const std::int64_t number = cookie.storeColumns().container();
    // Container 0 counts as none.
    return number == 0 ? std::nullopt : std::optional(number);
}

bool isPrivate(const cookies::DAHTTPCookie& cookie) {
    const std::string& attributes = cookie.storeColumns().originAttributes;
    // Empty attributes mean not private, without parsing.
    return !attributes.empty() && cookies::DAOriginAttributes::parse(attributes).privateBrowsingId != 0;
}

std::string containerName(std::int64_t container, const std::map<std::int64_t, std::string>& names) {
    const auto found = names.find(container);
    // An unknown container shows its number as text.
    return found == names.end() ? std::to_string(container) : found->second;
}

std::vector<std::string> phrases(const cookies::DAHTTPCookie& cookie,
                                 const std::map<std::int64_t, std::string>& containerNames) {
    std::vector<std::string> result;
    // Phrases come in a fixed order: partition, container, private window.
    if (const auto site = partition(cookie); !site.empty()) {
        result.push_back(trf("partitioned under {}", site));
    }
    if (const auto number = container(cookie)) {
        result.push_back(trf("container {}", containerName(*number, containerNames)));
    }
    if (isPrivate(cookie)) {
        result.push_back(tr("private window"));
    }
    return result;
}

} // namespace quillmoor::DACookiePlace

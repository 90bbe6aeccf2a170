/*
 * Converts between the program's cookie objects and the JSON of the cookie-editor extensions.
 * object() writes one cookie's keys, turning its SameSite policy into the editors' words and its
 * container into a store id. read() parses the whole text and passes each array element to
 * cookieOf. cookieOf checks the required fields, rejects control characters and bad expiry values,
 * sets or strips the leading dot according to hostOnly, and fills the partition and container
 * columns. One bad element makes read() return nothing, so an import is all or nothing.
 */
#include "DACookieEditorJSON.h"

#include "DAOriginAttributes.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <iomanip>
#include <sstream>

namespace quillmoor {

namespace {

// Lower-cases the policy so that "Lax" and "lax" compare equal. "none" becomes the editors'
// "no_restriction", and an absent or unknown policy becomes "unspecified"; for example, "STRICT"
// gives "strict".
std::string sameSiteOf(const cookies::DAHTTPCookie& cookie) {
    std::string policy = cookie.sameSitePolicy().value_or("");
    std::transform(policy.begin(), policy.end(), policy.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (policy == "none") {
        return "no_restriction";
    }
    return policy == "lax" || policy == "strict" ? policy : "unspecified";
}

// The model's policy for the editors' word (and the browsers' own words).
std::optional<std::string> policyOf(const nlohmann::json& sameSite) {
    // Null, numbers and other non-strings mean no policy, the same result as "unspecified" or any
    // unknown word.
    if (!sameSite.is_string()) {
        return std::nullopt;
    }
    std::string word = sameSite.get<std::string>();
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (word == "no_restriction" || word == "none") {
        return "none";
    }
    if (word == "lax" || word == "strict") {
        return word;
    }
    return std::nullopt;
}

// Bytes below 0x20 and DEL count as control characters. The cast to unsigned char keeps UTF-8
// bytes above 0x7f, which are negative as char, from counting.
bool hasControl(const std::string& text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// A missing key, null and a non-string value all read as absent, so a numeric "name" makes the
// cookie invalid instead of being converted.
std::optional<std::string> text(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) {
        return std::nullopt;
    }
    return found->is_string() ? std::optional(found->get<std::string>()) : std::nullopt;
}

// Only a JSON true counts; the string "true" or the number 1 reads as off.
bool flag(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_boolean() && found->get<bool>();
}

// "2027-01-02T03:04:05Z" as seconds since 1970.
std::optional<double> iso8601(const std::string& time) {
    // Only this exact form with a trailing "Z" parses. timegm reads the fields as UTC, so the
    // local time zone plays no part; for example, "1970-01-02T00:00:00Z" gives 86400.
    std::tm parts{};
    std::istringstream stream(time);
    stream >> std::get_time(&parts, "%Y-%m-%dT%H:%M:%SZ");
    if (stream.fail()) {
        return std::nullopt;
    }
    return static_cast<double>(::timegm(&parts));
}

// When the cookie ends: nothing for a session cookie; -1 for a bad value.
std::optional<double> expiryOf(const nlohmann::json& object) {
    // The session flag wins over any expiry, so a session cookie keeps no date even when
    // expirationDate is present.
    if (flag(object, "session")) {
        return std::nullopt;
    }
    if (const auto found = object.find("expirationDate"); found != object.end() && !found->is_null()) {
        // NaN, infinity, negative numbers and non-numbers all give -1, which cookieOf rejects. A
        // present expirationDate is preferred over "expires".
        if (!found->is_number() || !std::isfinite(found->get<double>()) || found->get<double>() < 0) {
            return -1.0;
        }
        return found->get<double>();
    }
    if (const auto expires = text(object, "expires")) {
        // An unparseable ISO time also gives -1 and rejects the cookie; it is not turned into a
        // session cookie.
        return iso8601(*expires).value_or(-1.0);
    }
    return std::nullopt;
}

// The container of a Firefox store id ("firefox-container-2"); 0 for any other.
std::int64_t containerOfStoreId(const std::string& storeId) {
    constexpr std::string_view kContainer = "firefox-container-";
    if (!storeId.starts_with(kContainer)) {
        return 0;
    }
    std::int64_t number = 0;
    const auto digits = std::string_view(storeId).substr(kContainer.size());
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The whole remainder must be digits giving a positive number. "firefox-container-2" gives 2,
    // while "firefox-container-2x", "firefox-container-0" or digits too large for int64 give 0.
    return error == std::errc() && end == digits.data() + digits.size() && number > 0 ? number : 0;
}

// The partition ("partitionKey": {"topLevelSite", "hasCrossSiteAncestor"},
// as the browsers' extension interfaces give it) and the Firefox container
// ("storeId") of a cookie.
cookies::DACookieStoreColumns storeColumnsOf(const nlohmann::json& object) {
    cookies::DACookieStoreColumns store;
    // Members of partitionKey that have the wrong type are ignored, and a missing ancestor flag
    // leaves crossSiteAncestor as it was.
    if (const auto key = object.find("partitionKey"); key != object.end() && key->is_object()) {
        if (const auto site = key->find("topLevelSite"); site != key->end() && site->is_string()) {
            store.partition = site->get<std::string>();
        }
        if (const auto ancestor = key->find("hasCrossSiteAncestor");
            ancestor != key->end() && ancestor->is_boolean()) {
            store.crossSiteAncestor = ancestor->get<bool>() ? 1 : 0;
        }
    }
    cookies::DAOriginAttributes attributes;
    if (const auto storeId = text(object, "storeId")) {
        attributes.userContextId = containerOfStoreId(*storeId);
    }
    // The origin-attributes suffix is stored only when a container was found. For a partitioned
    // cookie, setPartitionTopLevelSite must also accept the site.
    if (attributes.userContextId != 0 &&
        (store.partition.empty() ||
         attributes.setPartitionTopLevelSite(store.partition, store.crossSiteAncestor == 1))) {
        store.originAttributes = attributes.suffix();
    }
    return store;
}

std::optional<cookies::DAHTTPCookie> cookieOf(const nlohmann::json& object, long browserID) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto domain = text(object, "domain");
    const auto name = text(object, "name");
    const auto value = text(object, "value").value_or("");
    const auto path = text(object, "path").value_or("/");
    const auto expiry = expiryOf(object);
    // Values and paths get their defaults before the control-character check, so a missing value
    // passes as empty. A "." domain or an expiry of -1 rejects the cookie.
    if (!domain || domain->empty() || domain == "." || !name || name->empty() || (expiry && *expiry < 0) ||
        hasControl(*domain) || hasControl(*name) || hasControl(value) || hasControl(path)) {
        return std::nullopt;
    }
    cookies::DAHTTPCookie::Values values;
    values.domain = *domain;
    // A cookie for the subdomains too is written with a leading dot.
    const auto hostOnly = object.find("hostOnly");
    // hostOnly true strips a leading dot and false adds one; for example, "example.com" with
    // hostOnly false becomes ".example.com". A missing or non-boolean hostOnly keeps the domain as
    // given.
    if (hostOnly != object.end() && hostOnly->is_boolean()) {
        if (hostOnly->get<bool>() && values.domain.starts_with('.')) {
            values.domain.erase(0, 1);
        } else if (!hostOnly->get<bool>() && !values.domain.starts_with('.')) {
            values.domain.insert(0, ".");
        }
    }
    values.name = *name;
    values.value = value;
    // An empty path string reads as "/" as well, not only a missing one.
    values.path = path.empty() ? "/" : path;
    values.secure = flag(object, "secure");
    values.httpOnly = flag(object, "httpOnly");
    if (expiry) {
        values.expires = cookies::Date::fromTimeIntervalSince1970(*expiry);
    }
    if (const auto found = object.find("sameSite"); found != object.end()) {
        // A sameSite key that is present but unusable stores no policy; see policyOf.
        values.sameSite = policyOf(*found);
    }
    // The browser ID is carried in the cookie's comment field as decimal text.
    values.comment = std::to_string(browserID);
    values.store = storeColumnsOf(object);
    return cookies::DAHTTPCookie::cookieWithValues(std::move(values));
}

} // namespace

nlohmann::json DACookieEditorJSON::object(const cookies::DAHTTPCookie& cookie) {
    const auto& store = cookie.storeColumns();
    // The host it was set for (a Firefox record's domain is its base domain).
    const std::string& domain = store.host.empty() ? cookie.domain() : store.host;
    // hostOnly is derived from the written domain: ".example.com" gives false and "example.com"
    // gives true. This matches how cookieOf adds or strips the dot on reading.
    const bool hostOnly = !domain.starts_with('.');
    const std::int64_t container = store.container();
    nlohmann::json object = {
        {"domain", domain},
        {"hostOnly", hostOnly},
        {"httpOnly", cookie.isHTTPOnly()},
        {"name", cookie.name()},
        {"path", cookie.path()},
        {"sameSite", sameSiteOf(cookie)},
        {"secure", cookie.isSecure()},
        {"session", !cookie.expiresDate().has_value()},
        {"storeId", container == 0 ? std::string("0") : "firefox-container-" + std::to_string(container)},
        {"value", cookie.value()}};
    // expirationDate is written only for cookies that have an expiry, so a session cookie reads
    // back through expiryOf with no date.
    if (const auto& expires = cookie.expiresDate()) {
        object["expirationDate"] = expires->timeIntervalSince1970();
    }
    if (store.isPartitioned()) {
        nlohmann::json key = {{"topLevelSite", store.partition}};
        // hasCrossSiteAncestor is written only when the stored value is known; otherwise the key
        // is left out, not written as false.
        if (cookies::DACookieStoreColumns::known(store.crossSiteAncestor)) {
            key["hasCrossSiteAncestor"] = store.crossSiteAncestor != 0;
        }
        object["partitionKey"] = std::move(key);
    }
    return object;
}

std::optional<std::vector<cookies::DAHTTPCookie>> DACookieEditorJSON::read(std::string_view text,
                                                                           long browserID) {
    // With exceptions turned off, malformed text gives a discarded value instead of throwing.
    const auto document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_array()) {
        return std::nullopt;
    }
    std::vector<cookies::DAHTTPCookie> cookies;
    cookies.reserve(document.size());
    // An empty array gives an empty vector, not nothing; any invalid element abandons the whole
    // read.
    for (const auto& object : document) {
        auto cookie = cookieOf(object, browserID);
        if (!cookie) {
            return std::nullopt;
        }
        cookies.push_back(std::move(*cookie));
    }
    return cookies;
}

} // namespace quillmoor

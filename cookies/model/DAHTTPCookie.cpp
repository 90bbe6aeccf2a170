#include "DAHTTPCookie.h"

#include <fmt/format.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <ctime>
#include <mutex>

namespace cookies {
namespace {

struct OwnerState {
    std::mutex mutex;
    DAHTTPCookie::OwnerResolver resolver;
};

OwnerState& ownerState() {
    static OwnerState state;
    return state;
}

bool isRequiredKey(const std::string& key) {
    return key == NSHTTPCookieName || key == NSHTTPCookieValue || key == NSHTTPCookiePath ||
           key == NSHTTPCookieDomain;
}

bool caseInsensitiveEqual(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

std::string describeDate(const std::optional<Date>& date) {
    if (!date) {
        return "(null)";
    }
    const double seconds = std::floor(date->timeIntervalSince1970());
    if (!(seconds > -6.7e10 && seconds < 2.5e11)) {
        return fmt::format("{}", seconds);
    }
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return text;
}

} // namespace

std::optional<DAHTTPCookie> DAHTTPCookie::cookieWithProperties(Properties properties) {
    for (const char* key : {NSHTTPCookieName, NSHTTPCookieValue, NSHTTPCookiePath, NSHTTPCookieDomain}) {
        auto it = properties.find(key);
        if (it == properties.end() || !it->second.isString()) {
            return std::nullopt;
        }
    }
    return DAHTTPCookie(std::make_shared<const Properties>(std::move(properties)));
}

std::optional<DAHTTPCookie> DAHTTPCookie::createCookieWithURL(const std::optional<std::string>& domain,
                                                              const std::optional<std::string>& name,
                                                              std::uint64_t expires,
                                                              const std::optional<std::string>& value,
                                                              long browserType, bool secure) {
    if (!domain || !name || !value || expires == 0) {
        return std::nullopt;
    }
    Properties properties;
    properties[NSHTTPCookieDomain] = *domain;
    properties[NSHTTPCookieName] = *name;
    properties[NSHTTPCookieValue] = *value;
    properties[NSHTTPCookieExpires] = Date::fromTimeIntervalSince1970(static_cast<double>(expires));
    if (secure) {
        properties[NSHTTPCookieSecure] = "1";
    }
    properties[NSHTTPCookiePath] = "/";
    properties[NSHTTPCookieComment] = fmt::format("{}", static_cast<unsigned long>(browserType));
    return DAHTTPCookie(std::make_shared<const Properties>(std::move(properties)));
}

DAHTTPCookie DAHTTPCookie::stripPropertiesUsingSource(const DAHTTPCookie& source) {
    if (source.properties().count(NSHTTPCookieComment) == 0) {
        return source;
    }
    Properties properties = source.properties();
    properties.erase(NSHTTPCookieComment);
    return DAHTTPCookie(std::make_shared<const Properties>(std::move(properties)));
}

DAHTTPCookie DAHTTPCookie::setPropertyForKey(PropertyList value, const std::string& key,
                                             const DAHTTPCookie& source) {
    if (isRequiredKey(key) && !value.isString()) {
        return source;
    }
    Properties properties = source.properties();
    properties[key] = std::move(value);
    return DAHTTPCookie(std::make_shared<const Properties>(std::move(properties)));
}

bool DAHTTPCookie::isValidCookie(const std::optional<DAHTTPCookie>& cookie) {
    return cookie.has_value() && isValidCookie(*cookie);
}

bool DAHTTPCookie::isValidCookie(const DAHTTPCookie& cookie) {
    const std::string& domain = cookie.domain();
    if (domain.size() < 3) {
        return false;
    }
    for (const unsigned char c : domain) {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                             c == '.' || c == '-';
        if (!allowed) {
            return false;
        }
    }
    return true;
}

const PropertyList& DAHTTPCookie::propertyForKey(const std::string& key) const {
    static const PropertyList none;
    auto it = properties_->find(key);
    return it == properties_->end() ? none : it->second;
}

const std::string& DAHTTPCookie::stringProperty(const char* key) const {
    static const std::string empty;
    const auto* text = propertyForKey(key).asString();
    return text != nullptr ? *text : empty;
}

const std::string& DAHTTPCookie::name() const {
    return stringProperty(NSHTTPCookieName);
}
const std::string& DAHTTPCookie::value() const {
    return stringProperty(NSHTTPCookieValue);
}
const std::string& DAHTTPCookie::domain() const {
    return stringProperty(NSHTTPCookieDomain);
}
const std::string& DAHTTPCookie::path() const {
    return stringProperty(NSHTTPCookiePath);
}

std::optional<Date> DAHTTPCookie::expiresDate() const {
    const auto& expires = propertyForKey(NSHTTPCookieExpires);
    if (const auto* date = expires.asDate()) {
        return *date;
    }
    return std::nullopt;
}

bool DAHTTPCookie::isSecure() const {
    const auto& secure = propertyForKey(NSHTTPCookieSecure);
    if (secure.isNone()) {
        return false;
    }
    if (const auto* text = secure.asString()) {
        return !(caseInsensitiveEqual(*text, "FALSE") || *text == "0");
    }
    return secure.boolValue(true);
}

bool DAHTTPCookie::isHTTPOnly() const {
    const auto& flag = propertyForKey(NSHTTPCookieHTTPOnly);
    if (flag.isNone()) {
        return false;
    }
    if (const auto* text = flag.asString()) {
        return !(caseInsensitiveEqual(*text, "FALSE") || *text == "0");
    }
    return flag.boolValue(true);
}

bool DAHTTPCookie::isSessionOnly() const {
    const auto* discard = propertyForKey(NSHTTPCookieDiscard).asString();
    if (discard != nullptr && caseInsensitiveEqual(*discard, "TRUE")) {
        return true;
    }
    return !expiresDate().has_value();
}

std::optional<std::string> DAHTTPCookie::comment() const {
    if (const auto* text = propertyForKey(NSHTTPCookieComment).asString()) {
        return *text;
    }
    return std::nullopt;
}

long DAHTTPCookie::browserID() const {
    const auto* text = propertyForKey(NSHTTPCookieComment).asString();
    if (text == nullptr) {
        return 0;
    }
    // Like reading an integer value of a text: leading spaces, an optional
    // sign, then digits; saturates instead of overflowing.
    std::size_t i = 0;
    while (i < text->size() && std::isspace(static_cast<unsigned char>((*text)[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text->size() && ((*text)[i] == '-' || (*text)[i] == '+')) {
        negative = (*text)[i] == '-';
        ++i;
    }
    long long result = 0;
    for (; i < text->size() && std::isdigit(static_cast<unsigned char>((*text)[i])); ++i) {
        result = result * 10 + ((*text)[i] - '0');
        if (result > INT_MAX) {
            return negative ? INT_MIN : INT_MAX;
        }
    }
    return static_cast<long>(negative ? -result : result);
}

std::optional<std::string> DAHTTPCookie::cookieOwner() const {
    OwnerResolver resolver;
    {
        auto& state = ownerState();
        std::lock_guard lock(state.mutex);
        resolver = state.resolver;
    }
    if (!resolver || comment() == std::nullopt) {
        return std::nullopt;
    }
    return resolver(browserID());
}

void DAHTTPCookie::setOwnerResolver(OwnerResolver resolver) {
    auto& state = ownerState();
    std::lock_guard lock(state.mutex);
    state.resolver = std::move(resolver);
}

bool DAHTTPCookie::isEqualToCookie(const DAHTTPCookie& other) const {
    if (properties_ == other.properties_) {
        return true;
    }
    return name() == other.name() && path() == other.path() && domain() == other.domain() &&
           comment() == other.comment();
}

std::size_t DAHTTPCookie::hash() const {
    const std::hash<std::string> h;
    std::size_t seed = h(name());
    for (const std::string& part : {domain(), path(), comment().value_or("")}) {
        seed ^= h(part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}

std::string DAHTTPCookie::description() const {
    return fmt::format(
        "NSHTTPCookie <{}> Owner: {}, Domain: {}, Name: {}, Expires: {}, Secure: {}, Comment: {}",
        static_cast<const void*>(properties_.get()), cookieOwner().value_or("(null)"), domain(), name(),
        describeDate(expiresDate()), isSecure() ? 1 : 0, comment().value_or("(null)"));
}

void DAHTTPCookie::encodeWithCoder(KeyedArchiver& coder) const {
    coder.encode(kProperties, PropertyList(properties()));
}

std::optional<DAHTTPCookie> DAHTTPCookie::initWithCoder(const KeyedUnarchiver& coder) {
    const auto* properties = coder.decode(kProperties).asDictionary();
    if (properties == nullptr) {
        return std::nullopt;
    }
    return cookieWithProperties(*properties);
}

} // namespace cookies

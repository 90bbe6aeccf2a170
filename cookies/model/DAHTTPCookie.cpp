/*
 * Builds and queries immutable cookies whose fields live behind a shared pointer, so copies of a
 * cookie share one Fields. Every constructor (from properties, from values, from a browser type,
 * or by changing one property) ends in fromFields, which derives the browser ID and the identity
 * hash. properties() and propertyForKey() rebuild the property view. Non-standard forms of known
 * keys are kept among the extras so they come back unchanged.
 */
#include "DAHTTPCookie.h"

#include <fmt/format.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <ctime>

namespace cookies {
namespace {

bool isRequiredKey(const std::string& key) {
    // These keys must hold strings; setPropertyForKey refuses any other form for them.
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

// A secure or HTTP-only flag: set unless absent, "FALSE" or "0".
bool flagValue(const PropertyList& flag) {
    if (flag.isNone()) {
        return false;
    }
    if (const auto* text = flag.asString()) {
        // Any other string counts as set, including "" and "no". For example, "false" and "0"
        // clear the flag, while "1" sets it.
        return !(caseInsensitiveEqual(*text, "FALSE") || *text == "0");
    }
    return flag.boolValue(true);
}

bool isText(const PropertyList& value, const char* text) {
    const auto* string = value.asString();
    return string != nullptr && *string == text;
}

// Like reading an integer value of a text: leading spaces, an optional sign,
// then digits; saturates instead of overflowing.
long leadingInteger(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    long long result = 0;
    // Leading spaces and a sign are skipped, and parsing stops at the first non-digit. For
    // example, "  42abc" gives 42 and "-7" gives -7.
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        result = result * 10 + (text[i] - '0');
        // Clamps to the int range even though the return type is long. For example, "99999999999"
        // gives INT_MAX.
        if (result > INT_MAX) {
            return negative ? INT_MIN : INT_MAX;
        }
    }
    return static_cast<long>(negative ? -result : result);
}

std::string describeDate(const std::optional<Date>& date) {
    if (!date) {
        return "(null)";
    }
    const double seconds = std::floor(date->timeIntervalSince1970());
    // Seconds outside this window are printed as a plain number. The negated comparison also sends
    // NaN down this path.
    if (!(seconds > -6.7e10 && seconds < 2.5e11)) {
        return fmt::format("{}", seconds);
    }
    const auto t = static_cast<std::time_t>(seconds);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char text[40];
    // Formats the time in UTC, which is why the offset in the text is fixed.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &tm);
    return text;
}

// Moves a string property into `field` when it is a string; keeps any other
// form among the extras.
void takeText(PropertyList& value, std::optional<std::string>& field, const std::string& key,
              DAHTTPCookie::Properties& extras) {
    if (auto* text = value.asString()) {
        field = std::move(*text);
    } else {
        extras.emplace(key, std::move(value));
    }
}

} // namespace

// The hash covers name, domain, path, comment and the store identity, the same fields
// isEqualToCookie compares, so equal cookies always hash equally. The browser ID is the comment's
// leading integer, or 0 when there is no comment.
DAHTTPCookie DAHTTPCookie::fromFields(Fields fields) {
    fields.browserID = fields.comment ? leadingInteger(*fields.comment) : 0;
    const std::hash<std::string> h;
    std::size_t seed = h(fields.name);
    for (const std::string* part : {&fields.domain, &fields.path}) {
        seed ^= h(*part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    seed ^= h(fields.comment.value_or("")) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    seed ^= fields.store.identityHash() + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    fields.hash = seed;
    return DAHTTPCookie(std::make_shared<const Fields>(std::move(fields)));
}

DAHTTPCookie DAHTTPCookie::withExpiresDate(Date expires) const {
    // Expiry is neither hashed nor part of the browser ID, so the copied hash stays valid without
    // going through fromFields.
    Fields fields = *fields_;
    fields.expires = expires;
    fields.discard = false;
    for (const char* key : {NSHTTPCookieExpires, NSHTTPCookieMaximumAge, NSHTTPCookieDiscard}) {
        // Older expiry forms among the extras are dropped so they cannot contradict the new date
        // in properties().
        fields.extras.erase(key);
    }
    return DAHTTPCookie(std::make_shared<const Fields>(std::move(fields)));
}

DAHTTPCookie DAHTTPCookie::withStoreColumns(DACookieStoreColumns store) const {
    Fields fields = *fields_;
    fields.store = std::move(store);
    // The store columns feed the hash, so the cookie is rebuilt through fromFields.
    return fromFields(std::move(fields));
}

std::optional<DAHTTPCookie> DAHTTPCookie::cookieWithProperties(Properties properties) {
    // Missing any of the four keys, or holding one in a non-string form, yields no cookie.
    for (const char* key : {NSHTTPCookieName, NSHTTPCookieValue, NSHTTPCookiePath, NSHTTPCookieDomain}) {
        auto it = properties.find(key);
        if (it == properties.end() || !it->second.isString()) {
            return std::nullopt;
        }
    }
    Fields fields;
    for (auto& [key, value] : properties) {
        // Null for non-string values; it is dereferenced only for the four keys already checked to
        // be strings.
        std::string* text = value.asString();
        if (key == NSHTTPCookieName) {
            fields.name = std::move(*text);
        } else if (key == NSHTTPCookieValue) {
            fields.value = std::move(*text);
        } else if (key == NSHTTPCookieDomain) {
            fields.domain = std::move(*text);
        } else if (key == NSHTTPCookiePath) {
            fields.path = std::move(*text);
        } else if (key == NSHTTPCookieComment) {
            takeText(value, fields.comment, key, fields.extras);
        } else if (key == NSHTTPCookieSameSitePolicy) {
            takeText(value, fields.sameSite, key, fields.extras);
        } else if (key == NSHTTPCookieOriginURL) {
            takeText(value, fields.originURL, key, fields.extras);
        } else if (key == NSHTTPCookieExpires && value.isDate()) {
            fields.expires = *value.asDate();
        } else if (key == NSHTTPCookieSecure) {
            fields.secure = flagValue(value);
            // Any form other than "1" is kept among the extras, so properties() returns it as
            // given. For example, "TRUE" sets the flag and still comes back as "TRUE".
            if (!isText(value, "1")) {
                fields.extras.emplace(key, std::move(value));
            }
        } else if (key == NSHTTPCookieHTTPOnly) {
            fields.httpOnly = flagValue(value);
            if (!isText(value, "TRUE")) {
                fields.extras.emplace(key, std::move(value));
            }
        } else if (key == NSHTTPCookieDiscard) {
            // Only a string equal to "TRUE" in any case sets discard. Any non-string value leaves
            // it false and is kept among the extras.
            fields.discard = text != nullptr && caseInsensitiveEqual(*text, "TRUE");
            if (!isText(value, "TRUE")) {
                fields.extras.emplace(key, std::move(value));
            }
        } else if (!fields.store.take(key, value)) {
            fields.extras.emplace(key, std::move(value));
        }
    }
    return fromFields(std::move(fields));
}

DAHTTPCookie DAHTTPCookie::cookieWithValues(Values values) {
    Fields fields;
    fields.name = std::move(values.name);
    fields.value = std::move(values.value);
    fields.domain = std::move(values.domain);
    fields.path = std::move(values.path);
    fields.expires = values.expires;
    fields.secure = values.secure;
    fields.httpOnly = values.httpOnly;
    fields.comment = std::move(values.comment);
    fields.sameSite = std::move(values.sameSite);
    fields.originURL = std::move(values.originURL);
    fields.store = std::move(values.store);
    // Keys of the store columns among the extras are theirs.
    for (auto it = values.extras.begin(); it != values.extras.end();) {
        // Extras under store keys override the same fields in values.store. erase returns the next
        // iterator, so the loop neither skips nor repeats entries.
        it = fields.store.take(it->first, it->second) ? values.extras.erase(it) : std::next(it);
    }
    fields.extras = std::move(values.extras);
    return fromFields(std::move(fields));
}

std::optional<DAHTTPCookie> DAHTTPCookie::createCookieWithURL(const std::optional<std::string>& domain,
                                                              const std::optional<std::string>& name,
                                                              std::uint64_t expires,
                                                              const std::optional<std::string>& value,
                                                              long browserType, bool secure) {
    // Any missing text, or an expiry of zero, yields no cookie.
    if (!domain || !name || !value || expires == 0) {
        return std::nullopt;
    }
    Fields fields;
    fields.domain = *domain;
    fields.name = *name;
    fields.value = *value;
    fields.expires = Date::fromTimeIntervalSince1970(static_cast<double>(expires));
    fields.secure = secure;
    fields.path = "/";
    // The browser type is stored as the comment in decimal, and fromFields reads it back as the
    // browser ID.
    fields.comment = fmt::format("{}", static_cast<unsigned long>(browserType));
    return fromFields(std::move(fields));
}

DAHTTPCookie DAHTTPCookie::stripPropertiesUsingSource(const DAHTTPCookie& source) {
    if (!source.fields_->comment && source.fields_->extras.count(NSHTTPCookieComment) == 0) {
        // With no comment to strip, the source is returned sharing the same fields.
        return source;
    }
    Fields fields = *source.fields_;
    // The comment is part of the hash, so the cookie is rebuilt; its browser ID becomes 0.
    fields.comment.reset();
    fields.extras.erase(NSHTTPCookieComment);
    return fromFields(std::move(fields));
}

DAHTTPCookie DAHTTPCookie::setPropertyForKey(PropertyList value, const std::string& key,
                                             const DAHTTPCookie& source) {
    if (isRequiredKey(key) && !value.isString()) {
        return source;
    }
    Properties properties = source.properties();
    properties[key] = std::move(value);
    // If the changed properties no longer form a cookie, the source is returned unchanged.
    return cookieWithProperties(std::move(properties)).value_or(source);
}

bool DAHTTPCookie::isValidCookie(const std::optional<DAHTTPCookie>& cookie) {
    return cookie.has_value() && isValidCookie(*cookie);
}

bool DAHTTPCookie::isValidCookie(const DAHTTPCookie& cookie) {
    const std::string& domain = cookie.domain();
    // Requires at least three characters, all letters, digits, "." or "-". For example, ".a" and
    // "_x.com" are both refused.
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

DAHTTPCookie::Properties DAHTTPCookie::properties() const {
    const Fields& f = *fields_;
    Properties properties = f.extras;
    // Extras are laid down first, then the store columns and core fields overwrite them with
    // operator[]. The flags below use emplace, so a flag form already among the extras wins.
    f.store.addTo(properties);
    properties[NSHTTPCookieName] = f.name;
    properties[NSHTTPCookieValue] = f.value;
    properties[NSHTTPCookieDomain] = f.domain;
    properties[NSHTTPCookiePath] = f.path;
    if (f.comment) {
        properties[NSHTTPCookieComment] = *f.comment;
    }
    if (f.sameSite) {
        properties[NSHTTPCookieSameSitePolicy] = *f.sameSite;
    }
    if (f.originURL) {
        properties[NSHTTPCookieOriginURL] = *f.originURL;
    }
    if (f.expires) {
        properties[NSHTTPCookieExpires] = *f.expires;
    }
    // Flags in their usual form; another form is among the extras already.
    if (f.secure) {
        properties.emplace(NSHTTPCookieSecure, "1");
    }
    if (f.httpOnly) {
        properties.emplace(NSHTTPCookieHTTPOnly, "TRUE");
    }
    if (f.discard) {
        properties.emplace(NSHTTPCookieDiscard, "TRUE");
    }
    return properties;
}

PropertyList DAHTTPCookie::propertyForKey(const std::string& key) const {
    const Fields& f = *fields_;
    // Extras come first, so a flag kept in a non-standard form is returned as stored, then the
    // store columns, then the core fields.
    if (const auto it = f.extras.find(key); it != f.extras.end()) {
        return it->second;
    }
    if (auto stored = f.store.propertyForKey(key); !stored.isNone()) {
        return stored;
    }
    const auto optionalText = [](const std::optional<std::string>& text) {
        return text ? PropertyList(*text) : PropertyList();
    };
    if (key == NSHTTPCookieName) {
        return f.name;
    }
    if (key == NSHTTPCookieValue) {
        return f.value;
    }
    if (key == NSHTTPCookieDomain) {
        return f.domain;
    }
    if (key == NSHTTPCookiePath) {
        return f.path;
    }
    if (key == NSHTTPCookieComment) {
        return optionalText(f.comment);
    }
    if (key == NSHTTPCookieSameSitePolicy) {
        return optionalText(f.sameSite);
    }
    if (key == NSHTTPCookieOriginURL) {
        return optionalText(f.originURL);
    }
    if (key == NSHTTPCookieExpires) {
        return f.expires ? PropertyList(*f.expires) : PropertyList();
    }
    if (key == NSHTTPCookieSecure) {
        return f.secure ? PropertyList("1") : PropertyList();
    }
    if (key == NSHTTPCookieHTTPOnly) {
        return f.httpOnly ? PropertyList("TRUE") : PropertyList();
    }
    if (key == NSHTTPCookieDiscard) {
        return f.discard ? PropertyList("TRUE") : PropertyList();
    }
    return {};
}

bool DAHTTPCookie::isEqualToCookie(const DAHTTPCookie& other) const {
    // Copies share the same Fields, so the pointer test settles the common case before comparing
    // the hash and strings.
    if (fields_ == other.fields_) {
        return true;
    }
    // The hash is compared first to rule out most unequal pairs cheaply. The store comparison
    // treats unknown numbers as matching.
    return fields_->hash == other.fields_->hash && name() == other.name() && path() == other.path() &&
           domain() == other.domain() && comment() == other.comment() &&
           fields_->store.isSameCookieAs(other.fields_->store);
}

std::string DAHTTPCookie::description(const std::optional<std::string>& owner) const {
    return fmt::format(
        "NSHTTPCookie <{}> Owner: {}, Domain: {}, Name: {}, Expires: {}, Secure: {}, Comment: {}",
        static_cast<const void*>(fields_.get()), owner.value_or("(null)"), domain(), name(),
        describeDate(expiresDate()), isSecure() ? 1 : 0, comment().value_or("(null)"));
}

void DAHTTPCookie::encodeWithCoder(KeyedArchiver& coder) const {
    // The whole cookie is archived as one property dictionary under a single key.
    coder.encode(kProperties, PropertyList(properties()));
}

std::optional<DAHTTPCookie> DAHTTPCookie::initWithCoder(const KeyedUnarchiver& coder) {
    const auto* properties = coder.decode(kProperties).asDictionary();
    if (properties == nullptr) {
        return std::nullopt;
    }
    // Archived properties that lack the required strings decode to no cookie.
    return cookieWithProperties(*properties);
}

} // namespace cookies

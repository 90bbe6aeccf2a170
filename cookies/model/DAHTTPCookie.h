#pragma once

#include "HTTPCookieProperties.h"
#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"
#include "PropertyList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace cookies {

// One cookie: an immutable map of named properties with typed accessors.
// Copies share the map. Every "change" builds a new record.
//
// The comment property carries the browser ID of the store the cookie came
// from, as an unsigned decimal string.
//
// Two records are equal when their name, domain, path and browser ID are
// equal: two reads of the same stored cookie compare equal even when the
// store updated its value or expiry, and the same cookie in two browsers
// stays two cookies.
class DAHTTPCookie {
  public:
    using Properties = PropertyList::Dictionary;

    // A record from a property map; nothing unless name, value, path and
    // domain are all present as strings.
    static std::optional<DAHTTPCookie> cookieWithProperties(Properties properties);

    // The record store modules build: nothing when domain, name or value is
    // missing or the expiry is 0; path "/", secure only when set, the browser
    // ID as comment.
    static std::optional<DAHTTPCookie> createCookieWithURL(const std::optional<std::string>& domain,
                                                           const std::optional<std::string>& name,
                                                           std::uint64_t expires,
                                                           const std::optional<std::string>& value,
                                                           long browserType, bool secure);

    // The same record without its comment (the browser ID never reaches a store).
    static DAHTTPCookie stripPropertiesUsingSource(const DAHTTPCookie& source);
    // The same record with one property set. Setting a key the record cannot
    // do without to a non-string value answers the source unchanged.
    static DAHTTPCookie setPropertyForKey(PropertyList value, const std::string& key,
                                          const DAHTTPCookie& source);

    // Present, a domain of at least 3 characters, made of ASCII letters,
    // digits, "." and "-" only.
    static bool isValidCookie(const std::optional<DAHTTPCookie>& cookie);
    static bool isValidCookie(const DAHTTPCookie& cookie);

    const Properties& properties() const { return *properties_; }
    const PropertyList& propertyForKey(const std::string& key) const;

    const std::string& name() const;
    const std::string& value() const;
    const std::string& domain() const;
    const std::string& path() const;
    std::optional<Date> expiresDate() const;
    bool isSecure() const;
    bool isHTTPOnly() const;
    bool isSessionOnly() const;
    std::optional<std::string> comment() const;

    // The integer value of the comment's leading digits; 0 without them.
    long browserID() const;
    // The display name of the installed browser module owning this cookie.
    std::optional<std::string> cookieOwner() const;

    bool isEqualToCookie(const DAHTTPCookie& other) const;
    bool operator==(const DAHTTPCookie& other) const { return isEqualToCookie(other); }
    std::size_t hash() const;

    std::string description() const;

    // Keyed archiving: the whole property map under "kProperties".
    static constexpr const char* kProperties = "kProperties";
    std::string archiveClassName() const { return "NSHTTPCookie"; }
    void encodeWithCoder(KeyedArchiver& coder) const;
    // Nothing when the archive holds no usable property map.
    static std::optional<DAHTTPCookie> initWithCoder(const KeyedUnarchiver& coder);

    // Who answers `cookieOwner`: the cookie engine installs a function that
    // maps a browser ID to the display name of its installed module.
    using OwnerResolver = std::function<std::optional<std::string>(long browserID)>;
    static void setOwnerResolver(OwnerResolver resolver);

  private:
    explicit DAHTTPCookie(std::shared_ptr<const Properties> properties)
        : properties_(std::move(properties)) {}
    const std::string& stringProperty(const char* key) const;

    std::shared_ptr<const Properties> properties_;
};

} // namespace cookies

template <> struct std::hash<cookies::DAHTTPCookie> {
    std::size_t operator()(const cookies::DAHTTPCookie& cookie) const noexcept { return cookie.hash(); }
};

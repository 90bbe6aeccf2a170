#pragma once

#include "DACookieStoreColumns.h"
#include "HTTPCookieProperties.h"
#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"
#include "PropertyList.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace cookies {

// One cookie: an immutable record with typed accessors. The fields every
// cookie has are held directly; a property map only holds the rare ones a
// store adds of its own. Copies share the record; every "change" builds a
// new one.
//
// The comment property carries the browser ID of the store the cookie came
// from, as an unsigned decimal string.
//
// Two records are equal when their name, domain, path, browser ID and
// store key (the row's host, partition, container; see
// DACookieStoreColumns::isSameCookieAs) are equal: two reads of the same
// stored cookie compare equal even when the store updated its value or
// expiry, the same cookie in two browsers stays two cookies, and namesakes a
// browser keeps apart (partitioned, in containers) stay apart.
class DAHTTPCookie {
  public:
    using Properties = PropertyList::Dictionary;

    // A record from a property map; nothing unless name, value, path and
    // domain are all present as strings.
    static std::optional<DAHTTPCookie> cookieWithProperties(Properties properties);

    // What a store read of a cookie, for building its record directly.
    struct Values {
        std::string name;
        std::string value;
        std::string domain;
        std::string path = "/";
        std::optional<Date> expires;
        bool secure = false;
        bool httpOnly = false;
        std::optional<std::string> comment;
        std::optional<std::string> sameSite;
        std::optional<std::string> originURL;
        // The rest of the store's key and the columns a write keeps.
        DACookieStoreColumns store;
        // Keys of the store's own.
        Properties extras;
    };
    static DAHTTPCookie cookieWithValues(Values values);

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

    // The same record expiring at `expires` (a persistent cookie), without
    // rebuilding it from its property map.
    DAHTTPCookie withExpiresDate(Date expires) const;

    // Present, a domain of at least 3 characters, made of ASCII letters,
    // digits, "." and "-" only.
    static bool isValidCookie(const std::optional<DAHTTPCookie>& cookie);
    static bool isValidCookie(const DAHTTPCookie& cookie);

    // The record as a property map (built on each call; for archiving and
    // for stores' own keys).
    Properties properties() const;
    // One property; none when the record does not have it.
    PropertyList propertyForKey(const std::string& key) const;

    const std::string& name() const { return fields_->name; }
    const std::string& value() const { return fields_->value; }
    const std::string& domain() const { return fields_->domain; }
    const std::string& path() const { return fields_->path; }
    const std::optional<Date>& expiresDate() const { return fields_->expires; }
    bool isSecure() const { return fields_->secure; }
    bool isHTTPOnly() const { return fields_->httpOnly; }
    bool isSessionOnly() const { return fields_->discard || !fields_->expires.has_value(); }
    const std::optional<std::string>& comment() const { return fields_->comment; }
    // The same-site policy ("strict", "lax", "none") and the address of the
    // site that set the cookie, when the store knows them.
    const std::optional<std::string>& sameSitePolicy() const { return fields_->sameSite; }
    const std::optional<std::string>& originURL() const { return fields_->originURL; }

    // The rest of the store's key and the columns a write keeps.
    const DACookieStoreColumns& storeColumns() const { return fields_->store; }
    // The same record with other store columns.
    DAHTTPCookie withStoreColumns(DACookieStoreColumns store) const;

    // The integer value of the comment's leading digits; 0 without them.
    long browserID() const { return fields_->browserID; }

    bool isEqualToCookie(const DAHTTPCookie& other) const;
    bool operator==(const DAHTTPCookie& other) const { return isEqualToCookie(other); }
    std::size_t hash() const { return fields_->hash; }

    // A line for logs, naming the owner when the caller knows it. It never
    // holds the cookie's value.
    std::string description(const std::optional<std::string>& owner = std::nullopt) const;

    // Keyed archiving: the whole property map under "kProperties".
    static constexpr const char* kProperties = "kProperties";
    std::string archiveClassName() const { return "NSHTTPCookie"; }
    void encodeWithCoder(KeyedArchiver& coder) const;
    // Nothing when the archive holds no usable property map.
    static std::optional<DAHTTPCookie> initWithCoder(const KeyedUnarchiver& coder);

  private:
    // Writes and reads the fields directly, for records of many cookies.
    friend class DACookieRowCoding;

    struct Fields {
        std::string name;
        std::string value;
        std::string domain;
        std::string path;
        std::optional<std::string> comment;
        std::optional<std::string> sameSite;
        std::optional<std::string> originURL;
        std::optional<Date> expires;
        long browserID = 0;
        std::size_t hash = 0;
        bool secure = false;
        bool httpOnly = false;
        bool discard = false;
        DACookieStoreColumns store;
        // Every other property, and a flag, expiry or comment stored in an
        // unusual form (so that the property map reads back as it came).
        Properties extras;
    };

    explicit DAHTTPCookie(std::shared_ptr<const Fields> fields) : fields_(std::move(fields)) {}
    static DAHTTPCookie fromFields(Fields fields);

    std::shared_ptr<const Fields> fields_;
};

} // namespace cookies

template <> struct std::hash<cookies::DAHTTPCookie> {
    std::size_t operator()(const cookies::DAHTTPCookie& cookie) const noexcept { return cookie.hash(); }
};

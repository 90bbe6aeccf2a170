#pragma once

#include "PropertyList.h"

#include <cstdint>
#include <optional>
#include <string>

namespace cookies {

// What a browser's store keeps of a cookie beyond its name, value, domain,
// path, expiry and flags: the rest of the key the browser tells its cookies
// apart by (the row's own host, the partition it was set in, its container
// and scheme), and the columns a write puts back as they were (times,
// priority, how the value was sealed). A store fills what it has; every
// number it does not know stays kUnknown, and a write then makes it the way
// the browser would for a new cookie.
struct DACookieStoreColumns {
    static constexpr std::int64_t kUnknown = INT64_MIN;

    // The row's own host where the record's domain is another (Firefox
    // names a record by its base domain).
    std::string host;
    // The top-level site ("https://site.example") a partitioned cookie
    // belongs to; empty for an unpartitioned one.
    std::string partition;
    // Firefox's origin attributes as the row holds them ("^userContextId=2").
    std::string originAttributes;
    // Chromium: whether a cross-site frame was on the way when the cookie
    // was set; Firefox's partition key says it with its "f".
    std::int64_t crossSiteAncestor = kUnknown;
    // Chromium: the scheme (0 unset, 1 http, 2 https) and port (-1 none)
    // of the site that set the cookie; part of the row's key.
    std::int64_t sourceScheme = kUnknown;
    std::int64_t sourcePort = kUnknown;

    // Microseconds since 1970.
    std::int64_t creation = kUnknown;
    std::int64_t lastAccess = kUnknown;
    std::int64_t lastUpdate = kUnknown;
    // Chromium: priority (0 low, 1 medium, 2 high), source type, and the
    // version the value was encrypted with (0 plain text, 10 or 11).
    std::int64_t priority = kUnknown;
    std::int64_t sourceType = kUnknown;
    std::int64_t valueEncryption = kUnknown;
    // Firefox: the scheme bits, whether the site used the Partitioned
    // attribute, and the in-browser-element flag.
    std::int64_t schemeMap = kUnknown;
    std::int64_t partitionedAttribute = kUnknown;
    std::int64_t inBrowserElement = kUnknown;

    static bool known(std::int64_t value) { return value != kUnknown; }

    // Whether two records of the same host, name and path are one cookie of
    // the browser: same partition, container and (where both know it)
    // cross-site-ancestor bit, source scheme and port.
    bool isSameCookieAs(const DACookieStoreColumns& other) const;
    // A hash of what isSameCookieAs always compares.
    std::size_t identityHash() const;

    // The Firefox container (userContextId) the cookie belongs to; 0 for none.
    std::int64_t container() const;
    // Whether the browser keeps the cookie apart from its unpartitioned,
    // default-container namesake.
    bool isPartitioned() const { return !partition.empty(); }

    // Archiving: the property keys of the fields a record has.
    static constexpr const char* kHost = "kFirefoxHost";
    static constexpr const char* kOriginAttributes = "kFirefoxOriginAttributes";
    static constexpr const char* kPartition = "kPartition";
    static constexpr const char* kCrossSiteAncestor = "kCrossSiteAncestor";
    static constexpr const char* kSourceScheme = "kSourceScheme";
    static constexpr const char* kSourcePort = "kSourcePort";
    static constexpr const char* kCreation = "kCreationTime";
    static constexpr const char* kLastAccess = "kLastAccessTime";
    static constexpr const char* kLastUpdate = "kLastUpdateTime";
    static constexpr const char* kPriority = "kPriority";
    static constexpr const char* kSourceType = "kSourceType";
    static constexpr const char* kValueEncryption = "kValueEncryption";
    static constexpr const char* kSchemeMap = "kSchemeMap";
    static constexpr const char* kPartitionedAttribute = "kPartitionedAttribute";
    static constexpr const char* kInBrowserElement = "kInBrowserElement";

    // Adds the fields that are set to a property map.
    void addTo(PropertyList::Dictionary& properties) const;
    // Takes a property of its own (true), leaving others alone (false). A
    // key of its own in another form than its own is not taken.
    bool take(const std::string& key, const PropertyList& value);
    // The property of one of its keys; none when unset or not its key.
    PropertyList propertyForKey(const std::string& key) const;
};

} // namespace cookies

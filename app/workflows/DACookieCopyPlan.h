#pragma once

#include "DAHTTPCookie.h"

#include <string>
#include <vector>

namespace quillmoor {

// What copying cookies from one browser's store into another's does, worked
// out from both stores' cookies before anything changes.
//
// Stores key a cookie by the host it was set for, its name and its path, the
// partition it was set in (a top-level site) and, in Firefox, its container
// and other origin attributes. A copy keeps the partition where the target
// keeps partitioned cookies and the container where it keeps containers;
// a cookie the target cannot keep as it is, or that a browser would refuse,
// is skipped with the reason; the others go in as a browser keeps them.
// Stores remove exactly one key, so replacing takes nothing else with it.
struct DACookieCopyPlan {
    // The key two stores agree on for one cookie.
    struct Key {
        std::string host;
        std::string name;
        std::string path;
        // The top-level site of a partitioned cookie.
        std::string partition;
        // Firefox's origin attributes other than the partition (container,
        // private browsing, first-party domain), as Firefox writes them.
        std::string container;
        bool operator==(const Key&) const = default;
    };
    // The key as one string, for look-up tables.
    static std::string keyText(const Key& key);

    // What the target store keeps apart.
    struct Target {
        long browserID = 0;
        std::string name;
        bool keepsPartitions = false;
        bool keepsContainers = false;
    };

    // A source cookie left out, and why.
    struct Skip {
        cookies::DAHTTPCookie cookie;
        std::string reason;
        // The target holds the cookie already (else it cannot keep it as it is).
        bool held = false;
        // A browser would refuse the cookie (the cookie rules).
        bool refused = false;
    };

    // The source's cookies as the target takes them: the host they were set
    // for, the columns that travel with them, the target's browser ID.
    std::vector<cookies::DAHTTPCookie> copies;
    // Source cookies whose key the target holds already (left alone), or
    // that it cannot keep as they are.
    std::vector<Skip> skipped;
    // Target cookies whose key a copy takes over (only when replacing).
    std::vector<cookies::DAHTTPCookie> replaced;

    // `source` holds the source browser's cookies to copy, `target` the
    // target browser's cookies of the same domain groups.
    static DACookieCopyPlan make(const std::vector<cookies::DAHTTPCookie>& source,
                                 const std::vector<cookies::DAHTTPCookie>& target, const Target& into,
                                 bool replace);

    static Key keyOf(const cookies::DAHTTPCookie& cookie);
    // The host the cookie was set for (a Firefox record's domain is its base domain).
    static std::string hostOf(const cookies::DAHTTPCookie& cookie);
    // The cookie as the target's store takes it; nothing (with the reason)
    // when the target cannot keep it as it is.
    static std::optional<cookies::DAHTTPCookie> portable(const cookies::DAHTTPCookie& cookie,
                                                         const Target& into, std::string& reason);
};

} // namespace quillmoor

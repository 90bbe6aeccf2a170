#pragma once

#include "DAHTTPCookie.h"

#include <string>
#include <vector>

namespace quillmoor {

// What copying cookies from one browser's store into another's does, worked
// out from both stores' cookies before anything changes.
//
// Stores key a cookie by the host it was set for, its name and its path (and
// Firefox by its origin attributes too); a store's removal, however, takes
// every cookie of a name under the host (Chromium) or the whole domain
// (Firefox). So besides the cookies a copy replaces, the plan names the
// target's cookies such a removal takes with them: they are put back.
struct DACookieCopyPlan {
    // The key two stores agree on for one cookie.
    struct Key {
        std::string host;
        std::string name;
        std::string path;
        std::string partition;
        bool operator==(const Key&) const = default;
    };

    // The source's cookies as the target takes them: the host they were set
    // for, none of the source store's own properties, the target's browser ID.
    std::vector<cookies::DAHTTPCookie> copies;
    // Source cookies whose key the target holds already (left alone).
    std::vector<cookies::DAHTTPCookie> skipped;
    // Target cookies whose key a copy takes over (only when replacing).
    std::vector<cookies::DAHTTPCookie> replaced;
    // Other target cookies of a copy's name in its domain group: removing a
    // copy (or what it replaces) may take them too.
    std::vector<cookies::DAHTTPCookie> neighbours;

    // `source` holds the source browser's cookies to copy, `target` the
    // target browser's cookies of the same domain groups.
    static DACookieCopyPlan make(const std::vector<cookies::DAHTTPCookie>& source,
                                 const std::vector<cookies::DAHTTPCookie>& target, long targetBrowserID,
                                 bool replace);

    static Key keyOf(const cookies::DAHTTPCookie& cookie);
    // The host the cookie was set for (a Firefox record's domain is its base domain).
    static std::string hostOf(const cookies::DAHTTPCookie& cookie);
    // The cookie as another browser's store takes it.
    static cookies::DAHTTPCookie portable(const cookies::DAHTTPCookie& cookie, long browserID);
    // The neighbours a removal of these cookies takes, among `target`.
    static std::vector<cookies::DAHTTPCookie> neighboursOf(const std::vector<cookies::DAHTTPCookie>& removed,
                                                           const std::vector<cookies::DAHTTPCookie>& target);
};

} // namespace quillmoor

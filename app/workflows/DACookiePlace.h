#pragma once

#include "DAHTTPCookie.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

// Where a browser keeps a cookie beside its namesakes, as people read it:
// the host it was set for, the top-level site it is partitioned under, and
// the container (or private window) it belongs to.
namespace DACookiePlace {

// The host the store keys the cookie by (a Firefox row's own host, else the domain).
std::string host(const cookies::DAHTTPCookie& cookie);
// The top-level site a partitioned cookie belongs to, without "https://"
// ("site.example"); empty when the cookie is not partitioned.
std::string partition(const cookies::DAHTTPCookie& cookie);
// The container number (Firefox's userContextId); none for the default.
std::optional<std::int64_t> container(const cookies::DAHTTPCookie& cookie);
// Whether the cookie belongs to a private window.
bool isPrivate(const cookies::DAHTTPCookie& cookie);
// A container's name: its name in `names`, else "<number>".
std::string containerName(std::int64_t container, const std::map<std::int64_t, std::string>& names);

// "partitioned under site.example", "container Work", "private window";
// nothing for a cookie of no partition or container.
std::vector<std::string> phrases(const cookies::DAHTTPCookie& cookie,
                                 const std::map<std::int64_t, std::string>& containerNames);

} // namespace DACookiePlace
} // namespace quillmoor

#pragma once

#include <string_view>

namespace cookies {

// The public suffix list: the names under which anyone can register a
// domain ("com", "co.uk", "github.io"). A browser keeps no cookie for a
// whole public suffix, since every site under it would receive it.
namespace PublicSuffixList {

// Whether the host (lower case, without a leading ".") is a public suffix,
// by the newest of the system's list (Debian's publicsuffix) and the one
// built into libpsl. Every single name counts as one ("localhost", a
// top-level domain the list does not know), as the list's default rule says.
bool isPublicSuffix(std::string_view host);
// Whether the list names the host itself ("com", "co.uk", "github.io"),
// leaving out the default rule: a single name such as "localhost" is a host.
bool isListedPublicSuffix(std::string_view host);

} // namespace PublicSuffixList
} // namespace cookies

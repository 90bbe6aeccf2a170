#pragma once

#include <string>
#include <string_view>

namespace cookies {

// Root-domain reduction of URLs and hosts.
namespace URLFormatter {

// Whether the whole string is a decimal number in the C locale: an optional
// sign, digits with an optional "." fraction, an optional exponent; no
// surrounding spaces, no hexadecimal, infinity or NaN.
bool isNumeric(std::string_view string);

// The dotted-address test; the same one as DomainTools::isIP.
bool isIP(std::string_view string);

// The registrable part of a URL or host: every "http://" removed, the text up
// to the first "/" taken as the host, and its last two labels answered (last
// three when subdomainsForURL says 2). "," separates labels as "." does here.
std::string rootDomain(std::string_view string);

// 2 when the string contains one of the known second-level suffixes
// ("co.uk", "com.au", ...) anywhere, otherwise 1.
int subdomainsForURL(std::string_view string);

} // namespace URLFormatter
} // namespace cookies

#pragma once

#include <cstdint>
#include <string>

namespace cookies {

// Passwords for DADataEncryptor that are built at run time rather than stored
// as text in the binary.
namespace SecurityAdditions {

// Decimal digits derived from three integers: each integer's hash (the
// integer's 64-bit two's-complement value read as unsigned), the three
// multiplied modulo 2^64, rounded to single precision, square-rooted and
// printed with no decimals. The same components always give the same password.
std::string reliablePasswordUsingComponents(std::int64_t a, std::int64_t b, std::int64_t c);

} // namespace SecurityAdditions
} // namespace cookies

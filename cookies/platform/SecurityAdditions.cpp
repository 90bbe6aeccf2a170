#include "SecurityAdditions.h"

#include <cmath>
#include <cstdio>

namespace cookies {
namespace {

// The hash of an integer as a number object: its two's-complement bit
// pattern read as unsigned. Number objects on macOS hash small integers to
// their own value too; a fixed rule keeps passwords (and so every file locked
// with them) the same across builds and machines.
std::uint64_t numberHash(std::int64_t value) {
    return static_cast<std::uint64_t>(value);
}

} // namespace

std::string SecurityAdditions::reliablePasswordUsingComponents(std::int64_t a, std::int64_t b,
                                                               std::int64_t c) {
    // Unsigned arithmetic wraps modulo 2^64 by definition.
    const std::uint64_t product = numberHash(a) * numberHash(b) * numberHash(c);
    // The single-precision step is part of the derivation: it changes the
    // result for some products (5794 * 5795 gives "5795", not "5794").
    const auto rounded = static_cast<float>(product);
    const double root = std::sqrt(static_cast<double>(rounded));
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", root);
    return text;
}

} // namespace cookies

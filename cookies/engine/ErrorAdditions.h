#pragma once

#include "DAError.h"
#include "NameAdditions.h"

#include <string>
#include <string_view>
#include <type_traits>

namespace cookies {

// Keys and domain of the library's loader errors; each text equals its name.
inline constexpr const char* DACookieLoaderErrorDomain = "DACookieLoaderErrorDomain";
inline constexpr const char* DALocalizedFailureCodeKey = "DALocalizedFailureCodeKey";
inline constexpr const char* DACookieLoaderClassCause = "DACookieLoaderClassCause";
inline constexpr const char* DACookieLoaderExceptionInstance = "DACookieLoaderExceptionInstance";
// Posted before a loader error is built, so that running work stops.
inline constexpr const char* DAAbortAllOperations = "DAAbortAllOperations";

// Building, showing and posting loader errors on behalf of any object.
namespace ErrorAdditions {

// Posts DAAbortAllOperations, then answers a loader error reported by the
// object named `senderName`.
DAError errorWithFailure(std::string_view senderName, const std::string& failure, long code);
// A loader error that also carries the exception; posts nothing.
DAError errorWithFailure(std::string_view senderName, const std::string& failure, long code,
                         const DAException& exception);

// The same, for any object: its `name` (or class name) is the sender's name.
template <typename T>
requires(!std::is_convertible_v<const T&, std::string_view>) DAError
    errorWithFailure(const T& sender, const std::string& failure, long code) {
    return errorWithFailure(NameAdditions::name(sender), failure, code);
}
template <typename T>
requires(!std::is_convertible_v<const T&, std::string_view>) DAError
    errorWithFailure(const T& sender, const std::string& failure, long code, const DAException& exception) {
    return errorWithFailure(NameAdditions::name(sender), failure, code, exception);
}

// Shows a loader error as a critical alert. Raises INVALID_NSERROR_INSTANCE
// for an error that was not built as a loader error.
void presentError(const DAError& error, bool showFullDetails);

// Posts the error's details system-wide under DACookieLoaderErrorDomain.
void postError(const DAError& error);

} // namespace ErrorAdditions
} // namespace cookies

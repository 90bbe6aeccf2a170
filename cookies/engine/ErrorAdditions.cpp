/*
 * Builds loader errors, shows them as alerts and posts them as notifications. Both
 * errorWithFailure forms share one builder, which fills the user info that presentError later
 * relies on; only the form without an exception first posts DAAbortAllOperations.
 */
#include "ErrorAdditions.h"

#include "ModalAlert.h"
#include "NotificationCenter.h"

#include <fmt/format.h>

namespace cookies {

namespace ErrorAdditions {
namespace {

DAError loaderError(std::string_view senderName, const std::string& failure, long code) {
    DAError error;
    error.domain = DACookieLoaderErrorDomain;
    error.code = code;
    // An empty sender name is recorded as "Unknown".
    error.userInfo.set(DACookieLoaderClassCause, senderName.empty() ? "Unknown" : std::string(senderName));
    error.userInfo.set(DALocalizedDescriptionKey, failure);
    error.userInfo.set(DALocalizedFailureCodeKey, code);
    // presentError reads this entry back as the domain text; errors without it are refused there.
    error.userInfo.set(DACookieLoaderErrorDomain, "DACookieObjectLoadingErrorDomain");
    return error;
}

} // namespace

DAError errorWithFailure(std::string_view senderName, const std::string& failure, long code) {
    NotificationCenter::defaultCenter().post(DAAbortAllOperations);
    return loaderError(senderName, failure, code);
}

DAError errorWithFailure(std::string_view senderName, const std::string& failure, long code,
                         const DAException& exception) {
    DAError error = loaderError(senderName, failure, code);
    error.exception = exception;
    return error;
}

void presentError(const DAError& error, bool showFullDetails) {
    // With no string under this key, as for errors not built here, an exception is raised instead
    // of an alert.
    const auto* domain = error.userInfo[DACookieLoaderErrorDomain].asString();
    if (domain == nullptr) {
        throw DAException("INVALID_NSERROR_INSTANCE", "Error: The NSError instance passed to "
                                                      "presentError:showFullDetails: has not been created "
                                                      "correctly.");
    }
    ModalAlert alert;
    alert.style = ModalAlert::Style::Critical;
    alert.messageText = "Cookie Reading Error";
    alert.buttons = {"OK"};
    // For description "Bad file" and code 3 the text reads "Bad file", a blank line, then
    // "(DACookieObjectLoadingErrorDomain Code 3)".
    alert.informativeText =
        fmt::format("{}\n\n({} Code {})", error.localizedDescription(), *domain, error.code);
    // Details appear only when asked for and when the exception has a non-empty reason.
    if (showFullDetails && error.exception && !error.exception->reason().empty()) {
        alert.details = fmt::format("{}\n\n{}", error.exception->name(), error.exception->reason());
    }
    alert.runModal();
}

void postError(const DAError& error) {
    NotificationCenter::distributedCenter().post(DACookieLoaderErrorDomain, nullptr, error.userInfo);
}

} // namespace ErrorAdditions
} // namespace cookies

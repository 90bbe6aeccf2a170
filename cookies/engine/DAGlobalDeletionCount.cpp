/*
 * Keeps a local copy of a deletion count held on a server, and sends reads and increments to that
 * server over HTTP. The count and an in-flight counter live in shared atomics that each background
 * lambda captures, so a request can store its result after the caller has moved on.
 * downloadGlobalCount sets the count, or -1 on failure. incrementGlobalCountBy reports the current
 * count plus the removals and, on success, adds them locally. Both post the download-completed
 * notification on success, and waitUntilIdle polls until the in-flight counter is back to zero.
 */
#include "DAGlobalDeletionCount.h"

#include "DACookieFilterConstants.h"
#include "DAMutableURLRequest.h"
#include "DispatchQueue.h"
#include "JSON.h"
#include "LibraryConfiguration.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "URLEncode.h"

#include <fmt/format.h>

#include <chrono>
#include <thread>

namespace cookies {
namespace {

// Timeout interval passed to every count request.
constexpr double kTimeout = 15.0;
// The answer is a few bytes of JSON.
constexpr std::size_t kMaximumAnswerSize = 64 * 1024;
constexpr const char* kRequestClass = "DAMutableURLRequest";

void logTransportError(const HTTPResponse& response) {
    Log::error(kRequestClass, response.errorDescription, response.errorDomain, response.errorCode);
}

// The count is a few bytes of JSON from the maker's host: a small cap on the
// answer, and no redirect off that site.
HTTPRequest countRequest(const std::string& url) {
    auto request =
        DAMutableURLRequest::requestWithURL(url, HTTPRequest::CachePolicy::ReturnCacheDataElseLoad, kTimeout);
    request.maximumBodySize = kMaximumAnswerSize;
    request.redirects = HTTPRequest::RedirectPolicy::SameSite;
    return request;
}

} // namespace

// Server communication counts as off when the setting is absent, because of the false default.
DAGlobalDeletionCount::Settings DAGlobalDeletionCount::settingsFromConfiguration(const std::string& apiKey) {
    Settings settings;
    settings.enabled =
        LibraryConfiguration::setting(LibraryConfiguration::kServerCommunicationsEnabled).boolValue(false);
    settings.host = LibraryConfiguration::setting(LibraryConfiguration::kServerHost).stringValue();
    settings.apiKey = apiKey;
    return settings;
}

// The count starts at -1, so increments are skipped until a read succeeds.
DAGlobalDeletionCount::DAGlobalDeletionCount(Settings settings, std::shared_ptr<HTTPClient> client)
    : settings_(std::move(settings)), client_(std::move(client)),
      count_(std::make_shared<std::atomic<std::int64_t>>(-1)),
      inFlight_(std::make_shared<std::atomic<int>>(0)) {}

// The host may carry a port, and the query is appended as given, so callers must encode their
// values.
std::string DAGlobalDeletionCount::address(const std::string& query) const {
    return fmt::format("http://{}/php/api.php?{}", settings_.host, query);
}

void DAGlobalDeletionCount::downloadGlobalCount() {
    // When disabled or without a host, nothing is sent and the count keeps its value.
    if (!settings_.enabled || settings_.host.empty()) {
        return;
    }
    const std::string url =
        address(fmt::format("request=globalDeletionCount&api={}", URLEncode::urlencode(settings_.apiKey)));
    // Counted before dispatch, so waitUntilIdle cannot miss a request that has not started yet.
    ++*inFlight_;
    DispatchQueue queue("_downloadGlobalCount");
    queue.async([client = client_, count = count_, inFlight = inFlight_, url] {
        // The cached answer is dropped first; otherwise the request's cache policy could return a
        // stale count.
        client->removeCachedResponse(url);
        const auto response = client->send(countRequest(url));
        if (response.failed()) {
            logTransportError(response);
            // A failed read stores -1, which also stops increments until a later read succeeds.
            count->store(-1);
        } else {
            const PropertyList answer = JSON::initWithJSON(response.bodyText());
            // A missing key or an unreadable body yields 0, not -1.
            count->store(answer["globalDeletionCount"].integerValue(0));
            NotificationCenter::defaultCenter().post(DACookieFilterDownloadCompletedNotification);
        }
        --*inFlight;
    });
}

void DAGlobalDeletionCount::incrementGlobalCountBy(std::uint64_t removed) {
    const std::int64_t current = count_->load();
    if (!settings_.enabled || current == -1) {
        return;
    }
    // With a current count of 100 and 5 removed, the server is sent value=105; on success the
    // local count gets fetch_add(5), so reports that land meanwhile add up too.
    const std::string url = address(fmt::format("request=globalDeletionCount&value={}&api={}",
                                                static_cast<std::uint64_t>(current) + removed,
                                                URLEncode::urlencode(settings_.apiKey)));
    ++*inFlight_;
    DispatchQueue queue("_incrementGlobalCountBy:");
    queue.async([client = client_, count = count_, inFlight = inFlight_, url, removed] {
        const auto response = client->send(countRequest(url));
        if (response.failed()) {
            logTransportError(response);
        } else {
            count->fetch_add(static_cast<std::int64_t>(removed));
            NotificationCenter::defaultCenter().post(DACookieFilterDownloadCompletedNotification);
        }
        --*inFlight;
    });
}

void DAGlobalDeletionCount::waitUntilIdle() {
    // Polls every 5 ms instead of waiting on a signal.
    while (inFlight_->load() > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

} // namespace cookies

/*
 * Finds the program's crash logs under a folder, posts them as one multipart form to the address
 * the delegate gives, and deletes them once the server accepts them. checkForCrashes queues submit
 * on a private dispatch queue, capturing a shared_ptr so the reporter lives until the job runs,
 * and waitUntilFinished blocks until that queue is idle. submit scans with crashLogs, lets the
 * delegate pick names, builds the body with requestBody, and sends it through the HTTP client,
 * telling the delegate about start, failure and finish. The delegate and the enabled flag are
 * atomics, so they can be set from another thread while submit runs.
 */
#include "DACrashReporter.h"

#include "DispatchQueue.h"
#include "FileSystem.h"
#include "Log.h"
#include "TextComparison.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

namespace quillmoor {

namespace fs = std::filesystem;

namespace {
constexpr const char* kClassName = "DACrashReporter";
// Error code given to the delegate when the answer is not status 200 with a body beginning with 1.
constexpr long kUnrecognisedResponse = -4;

// The description is stored under the localized description key.
cookies::DAError error(long code, const std::string& domain, const std::string& description) {
    cookies::DAError result;
    result.domain = domain;
    result.code = code;
    result.userInfo.set(cookies::DALocalizedDescriptionKey, description);
    return result;
}

// The answer as an integer, as the text begins; 0 when it is none.
long integerOf(const std::string& text) {
    // Leading whitespace is skipped because from_chars does not skip it. A failed parse leaves
    // value at 0: " 1\n" gives 1, "OK" gives 0 and "12abc" gives 12.
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) {
        return 0;
    }
    long value = 0;
    std::from_chars(text.data() + begin, text.data() + text.size(), value);
    return value;
}
} // namespace

std::shared_ptr<DACrashReporter>
DACrashReporter::initWithDelegate(DACrashReporterDelegate* delegate, fs::path folder, std::string bundleName,
                                  std::shared_ptr<cookies::HTTPClient> client) {
    // The constructor is private, so make_shared cannot reach it. The object must be held by a
    // shared_ptr for shared_from_this in checkForCrashes to work.
    return std::shared_ptr<DACrashReporter>(
        new DACrashReporter(delegate, std::move(folder), std::move(bundleName), std::move(client)));
}

DACrashReporter::DACrashReporter(DACrashReporterDelegate* delegate, fs::path folder, std::string bundleName,
                                 std::shared_ptr<cookies::HTTPClient> client)
    : delegate_(delegate), folder_(std::move(folder)), bundleName_(std::move(bundleName)),
      client_(std::move(client)), queue_(std::make_unique<cookies::DispatchQueue>("checkForCrashes")) {}

DACrashReporter::~DACrashReporter() = default;

void DACrashReporter::checkForCrashes() {
    auto self = shared_from_this();
    queue_->async([self] { self->submit(); });
}

void DACrashReporter::waitUntilFinished() {
    queue_->waitUntilIdle();
}

std::map<std::string, DACrashReporter::CrashLog> DACrashReporter::crashLogs() const {
    std::map<std::string, CrashLog> logs;
    std::error_code failure;
    // Errors go into failure instead of throwing. Any error from opening, checking or advancing
    // ends the scan with the logs found so far.
    fs::recursive_directory_iterator entries(folder_, fs::directory_options::skip_permission_denied, failure);
    for (auto entry = entries; !failure && entry != fs::recursive_directory_iterator();
         entry.increment(failure)) {
        const auto name = entry->path().filename().string();
        // A hidden directory is not descended into, so its files are never examined.
        if (!name.empty() && name.front() == '.') {
            if (entry->is_directory(failure)) {
                entry.disable_recursion_pending();
            }
            continue;
        }
        // Only regular files whose name contains the bundle name anywhere count. The map is keyed
        // by file name alone, so same-named logs in different subfolders share one entry: the last
        // one visited.
        if (!entry->is_regular_file(failure) || name.find(bundleName_) == std::string::npos) {
            continue;
        }
        const auto bytes = cookies::FileSystem::readFile(entry->path());
        // A file that cannot be read, or that is not valid UTF-8, is kept with empty contents. It
        // is still posted and deleted like the others.
        std::string contents = bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
        if (!cookies::TextComparison::isValidUTF8(contents)) {
            contents.clear();
        }
        logs[name] = CrashLog{entry->path(), std::move(contents)};
    }
    return logs;
}

std::string DACrashReporter::requestBody(const std::vector<std::pair<std::string, std::string>>& metadata,
                                         const std::map<std::string, CrashLog>& logs) {
    std::string body;
    for (const auto& [key, value] : metadata) {
        // Each part is a boundary line, a disposition header, a blank line, then the value. All
        // logs use the same field name, kCrashReports[], and appear in file-name order because
        // logs is a map.
        body += fmt::format("--{}\r\n", kBoundary);
        body += fmt::format("Content-Disposition: form-data; name=\"{}\"\r\n\r\n", key);
        body += fmt::format("{}\r\n", value);
    }
    for (const auto& [name, log] : logs) {
        body += fmt::format("--{}\r\n", kBoundary);
        body += "Content-Disposition: form-data; name=\"kCrashReports[]\"\r\n\r\n";
        body += log.contents + "\r\n";
    }
    // The closing delimiter is the boundary followed by two dashes.
    body += fmt::format("--{}--\r\n", kBoundary);
    return body;
}

void DACrashReporter::submit() {
    const auto found = crashLogs();
    for (const auto& [name, log] : found) {
        cookies::Log::message(
            kClassName, fmt::format("Found crashlog at path \"{}\", preparing for submission ...", name));
    }
    auto* delegate = delegate_.load();
    // With no logs, reporting off, or no delegate, nothing is sent and the delegate is not called.
    if (found.empty() || !reportingEnabled() || delegate == nullptr) {
        return;
    }
    auto logs = crashLogs();
    std::vector<std::string> names;
    for (const auto& [name, log] : logs) {
        names.push_back(name);
    }
    const auto chosen = delegate->crashLogsToSubmit(*this, names);
    // Logs whose names the delegate did not return are dropped. Returned names that were not found
    // add nothing.
    std::erase_if(logs, [&chosen](const auto& entry) {
        return std::find(chosen.begin(), chosen.end(), entry.first) == chosen.end();
    });
    // An empty choice returns before start is reported, so the delegate hears neither start nor
    // finish.
    if (logs.empty()) {
        return;
    }
    delegate->crashReporterDidStartSubmission(*this);

    cookies::HTTPRequest request(delegate->submissionURLForCrashReporter(*this),
                                 cookies::HTTPRequest::CachePolicy::ReloadIgnoringLocalCacheData, kTimeout);
    request.method = "POST";
    request.handleCookies = false;
    // The logs go to the address asked for and nowhere else: a redirect
    // (to plain http, or another host) is not followed.
    request.redirects = cookies::HTTPRequest::RedirectPolicy::None;
    request.setValue("Content-Type", fmt::format("multipart/form-data; boundary={}", kBoundary));
    const auto body = requestBody(delegate->metadataForCrashReporter(*this), logs);
    request.body.assign(body.begin(), body.end());
    const auto response = client_->send(request);
    if (response.failed()) {
        delegate->didFailSubmission(
            *this, error(response.errorCode, response.errorDomain, response.errorDescription));
    }
    const std::string answer =
        response.failed() ? std::string() : std::string(response.body.begin(), response.body.end());
    // Only an accepted submission (status 200 answering 1) deletes the logs.
    if (!response.failed() && response.statusCode == 200 && integerOf(answer) == 1) {
        cookies::Log::message(kClassName, "Successfully submitted all pending crashreports. Cleaning up ...");
        for (const auto& [name, log] : logs) {
            std::error_code failure;
            // A removal error is ignored; the file stays on disk and is found by the next scan.
            fs::remove(log.path, failure);
        }
    } else {
        delegate->didFailSubmission(
            *this, error(kUnrecognisedResponse, kErrorDomain,
                         fmt::format("Server returned an unrecognised response: {}", answer)));
    }
    // Finish is reported on every path that reported start, whether or not the submission
    // succeeded.
    delegate->crashReporterDidFinishSubmission(*this);
}

} // namespace quillmoor

#pragma once

#include "DAError.h"
#include "HTTPClient.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cookies {
class DispatchQueue;
}

namespace quillmoor {

class DACrashReporter;

// Supplies where and what to send, and hears how it went. Called on the
// reporter's background queue, never on the main thread.
class DACrashReporterDelegate {
  public:
    virtual ~DACrashReporterDelegate() = default;
    // Where the crash logs are posted.
    virtual std::string submissionURLForCrashReporter(DACrashReporter& reporter) = 0;
    // Form fields sent before the logs, in order.
    virtual std::vector<std::pair<std::string, std::string>> metadataForCrashReporter(DACrashReporter&) {
        return {};
    }
    // The crash logs (by file name) to send of those found; the user may be
    // asked. Nothing is sent when the answer is empty. Default: all.
    virtual std::vector<std::string> crashLogsToSubmit(DACrashReporter&,
                                                       const std::vector<std::string>& found) {
        return found;
    }
    virtual void crashReporterDidStartSubmission(DACrashReporter&) {}
    virtual void didFailSubmission(DACrashReporter&, const cookies::DAError&) {}
    virtual void crashReporterDidFinishSubmission(DACrashReporter&) {}
};

// Sends the program's crash logs to the maker in one multipart form post and
// deletes those the server accepted.
class DACrashReporter : public std::enable_shared_from_this<DACrashReporter> {
  public:
    static constexpr const char* kErrorDomain = "DACrashReporterErrorDomain";
    static constexpr const char* kBoundary = "QWERTYUIOP";
    static constexpr double kTimeout = 15;

    // A crash log: where it is and what it says.
    struct CrashLog {
        std::filesystem::path path;
        std::string contents;
    };

    // Reporting is enabled. The delegate is not owned; `folder` holds the
    // crash logs, those whose names contain `bundleName` are the program's.
    static std::shared_ptr<DACrashReporter> initWithDelegate(DACrashReporterDelegate* delegate,
                                                             std::filesystem::path folder,
                                                             std::string bundleName,
                                                             std::shared_ptr<cookies::HTTPClient> client);

    DACrashReporterDelegate* delegate() const { return delegate_.load(); }
    void setDelegate(DACrashReporterDelegate* delegate) { delegate_.store(delegate); }
    bool reportingEnabled() const { return reportingEnabled_.load(); }
    void setReportingEnabled(bool enabled) { reportingEnabled_.store(enabled); }

    // Returns at once; the work runs on a background queue, which keeps the
    // reporter alive until it is done.
    void checkForCrashes();
    // The work itself, on the calling thread.
    void submit();
    // Waits until a check started earlier has finished.
    void waitUntilFinished();

    // The program's crash logs by file name, below the folder (hidden files
    // skipped); a log that is no UTF-8 text has no contents.
    std::map<std::string, CrashLog> crashLogs() const;
    // The multipart body of the metadata and the logs.
    static std::string requestBody(const std::vector<std::pair<std::string, std::string>>& metadata,
                                   const std::map<std::string, CrashLog>& logs);

    ~DACrashReporter();

  private:
    DACrashReporter(DACrashReporterDelegate* delegate, std::filesystem::path folder, std::string bundleName,
                    std::shared_ptr<cookies::HTTPClient> client);

    std::atomic<DACrashReporterDelegate*> delegate_;
    std::atomic<bool> reportingEnabled_{true};
    std::filesystem::path folder_;
    std::string bundleName_;
    std::shared_ptr<cookies::HTTPClient> client_;
    std::unique_ptr<cookies::DispatchQueue> queue_;
};

} // namespace quillmoor

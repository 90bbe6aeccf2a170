#pragma once

#include "HTTPClient.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace cookies {

// The count of cookies removed by all users, kept on the maker's server and
// mirrored here: read once, then advanced after each successful report of a
// removal batch. -1 means unknown (before the first read, after a failed
// one, or with server communication switched off), and then reports are
// skipped. Requests run on their own serial queues and never block callers.
class DAGlobalDeletionCount {
  public:
    struct Settings {
        bool enabled = true;
        // "host" or "host:port" of the maker's server.
        std::string host;
        std::string apiKey;
    };

    // Settings from the library configuration and the user defaults.
    static Settings settingsFromConfiguration(const std::string& apiKey);

    DAGlobalDeletionCount(Settings settings, std::shared_ptr<HTTPClient> client);

    std::int64_t globalDeletionCount() const { return count_->load(); }

    // Starts the background read ("_downloadGlobalCount").
    void downloadGlobalCount();
    // Starts the background report of `removed` more deletions ("_incrementGlobalCountBy:").
    void incrementGlobalCountBy(std::uint64_t removed);

    // Waits until the requests started so far have finished (for tests and shutdown).
    void waitUntilIdle();

  private:
    std::string address(const std::string& query) const;

    Settings settings_;
    std::shared_ptr<HTTPClient> client_;
    std::shared_ptr<std::atomic<std::int64_t>> count_;
    std::shared_ptr<std::atomic<int>> inFlight_;
};

} // namespace cookies

#pragma once

#include "DAError.h"
#include "DAOperationQueue.h"
#include "HTTPClient.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace cookies {

inline constexpr const char* DAFaviconFetcherErrorDomain = "DAFaviconFetcherErrorDomain";

class DAFaviconFetcher;

// Told about downloads, on the thread that runs the step (a queue thread for
// downloads); every callback is optional. Images are PNG bytes, 32 × 32.
class DAFaviconFetcherDelegate {
  public:
    using Image = std::vector<std::uint8_t>;
    virtual ~DAFaviconFetcherDelegate() = default;
    virtual void faviconFetcherDidStartDownload(DAFaviconFetcher&) {}
    // An icon the delegate already has for the domain; nothing to download it.
    virtual std::optional<Image> cachedFaviconForURL(DAFaviconFetcher&, const std::string&) {
        return std::nullopt;
    }
    // The icon, or nothing when the downloaded bytes were no image.
    virtual void didFetchFavicon(DAFaviconFetcher&, const std::optional<Image>&, const std::string&) {}
    virtual void willCacheFavicon(DAFaviconFetcher&, const std::optional<Image>&, const std::string&) {}
    virtual void didFailFaviconDownloadWithError(DAFaviconFetcher&, const DAError&) {}
    // The download queue has run empty.
    virtual void faviconFetcherDidFinishDownload(DAFaviconFetcher&) {}
};

// Finds and downloads the icon of a cookie's domain: the site's home page is
// loaded, an icon link looked for in its head, "favicon.ico" taken when there
// is none, and the icon scaled to 32 × 32 and encoded as PNG. Downloads run
// on a queue of at most 20 at once; pages and icons are cut off at a size and
// a time limit, logged, never waited on without end.
class DAFaviconFetcher {
  public:
    struct Settings {
        // The site's address for a domain ("{}" stands for it).
        std::string siteAddress = "http://www.{}";
        // Pages and icons are fetched over https only: an http address is
        // asked for over https, never in the clear (off for a configured
        // mirror or test server, whose address is used as given).
        bool httpsOnly = true;
        // Pages and icons on loopback, private or link-local addresses are
        // refused (off for a configured mirror or test server).
        bool publicAddressesOnly = true;
        // The cache of pages and icons.
        std::filesystem::path cacheFolder;
        std::size_t maximumPageSize = 2 * 1024 * 1024;
        std::size_t maximumIconSize = 512 * 1024;
        double timeoutInterval = 15.0;
    };
    static constexpr int kMaximumConcurrentDownloads = 20;
    // The URL cache's disk capacity; answers beyond it are removed after each download anyway.
    static constexpr std::uint64_t kCacheDiskCapacity = 52428800;

    // The process's fetcher, with its cache in the program data folder's
    // "Caches"; the setting "kFaviconSiteAddress" replaces the site address.
    static DAFaviconFetcher& sharedFetcher();

    explicit DAFaviconFetcher(Settings settings);
    ~DAFaviconFetcher();
    DAFaviconFetcher(const DAFaviconFetcher&) = delete;
    DAFaviconFetcher& operator=(const DAFaviconFetcher&) = delete;

    // Not owned: the delegate must outlive the fetcher or clear itself first.
    void setDelegate(DAFaviconFetcherDelegate* delegate);
    DAFaviconFetcherDelegate* delegate() const;
    float faviconCompressionFactor() const;
    void setFaviconCompressionFactor(float factor);

    // Answers from the delegate's cache, or queues a download of the domain's icon.
    void fetchFaviconFromURL(const std::string& domain);
    // Suspends or resumes the download queue; `paused` tells which (also
    // while a shared hold keeps the shared fetcher's downloads waiting).
    void pause();
    bool paused() const;
    void cancelFetching();
    // Waits until the queue is idle; downloads a pause keeps waiting do not count.
    void waitUntilIdle() const;
    // Waits until every queued download has ended, also those a pause or a
    // hold keeps waiting; ends early when the fetching is cancelled.
    void waitUntilFetched();

    // Keeps the shared fetcher's queued downloads waiting while it lives
    // (whether the fetcher is made yet or not), while the program changes
    // what the icons are for: a cleaning, a change of the shown browser, new
    // cookies being sorted in. Downloads under way finish. Holds may
    // overlap; the queue runs again when the last goes (unless paused).
    class SharedHold {
      public:
        SharedHold();
        ~SharedHold();
        SharedHold(const SharedHold&) = delete;
        SharedHold& operator=(const SharedHold&) = delete;
    };

    // The icon address a page names for the domain: the first head element
    // whose rel holds "icon", "shortcut icon" or "image_src" (in this order of
    // search); else "favicon.ico" under the page's address. Relative
    // addresses are made absolute on the site (`site`: the page's address,
    // by default the site address). An absolute address on another host
    // than the page's or the domain's own (or its subdomains') is not
    // followed: "favicon.ico" on the site stands in.
    std::string iconAddress(const std::string& domain, const std::string& pageText,
                            const std::string& site = {}) const;

  private:
    void downloadFaviconFromURL(const std::string& domain);
    // Whether downloads wait: paused by the user, or held while shared.
    bool pausedLocked() const;
    // Runs the queue when nothing keeps it waiting, and wakes the waiters.
    void resumeWhenFree();
    void report(const DAError& error);
    static DAError error(const std::string& message);
    std::string siteAddress(const std::string& domain) const;
    // The addresses to try for the domain's page, in order.
    std::vector<std::string> siteAddresses(const std::string& domain) const;
    // The address over https where only https is used.
    std::string secured(const std::string& address) const;

    Settings settings_;
    std::shared_ptr<HTTPClient> client_;
    mutable std::mutex mutex_;
    DAFaviconFetcherDelegate* delegate_ = nullptr;
    float compressionFactor_ = 0.25f;
    bool paused_ = false;
    // Whether this is the shared fetcher, which the shared holds concern.
    bool shared_ = false;
    // Told when the queue may have been resumed or the fetching cancelled.
    std::condition_variable resumed_;
    std::uint64_t cancels_ = 0;
    // Downloads queued and not yet ended.
    std::size_t pending_ = 0;
    std::unique_ptr<DAOperationQueue> queue_;
};

} // namespace cookies

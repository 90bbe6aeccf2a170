/*
 * Puts stored site icons on the browser's groups and downloads missing ones on a shared
 * WindowTasks worker, finishing on the window's thread through receiver_. A preference observer
 * reruns the fetch by a queued call, and fetching_ keeps it to one download at a time. The worker
 * captures the shared cache, not the loader.
 */
#include "FaviconLoader.h"

#include "DACookieBrowser.h"
#include "DAFaviconFetcher.h"
#include "WindowTasks.h"

namespace quillmoor::gui {

FaviconLoader::FaviconLoader(DACookieBrowser& browser, cookies::UserDefaults& defaults,
                             std::shared_ptr<DAApplicationStore> store, std::function<void()> shown)
    : browser_(browser), defaults_(defaults),
      cache_(std::make_shared<DAFaviconCache>(defaults, std::move(store))), shown_(std::move(shown)),
      receiver_(std::make_unique<QObject>()) {
    observer_ = defaults_.addObserver(DAFaviconCache::kAutoDownloadFavicons, [this](const std::string&) {
        // Observers may be told on another thread; the window's thread acts.
        QMetaObject::invokeMethod(
            receiver_.get(), [this] { fetchMissing(); }, Qt::QueuedConnection);
    });
}

FaviconLoader::~FaviconLoader() {
    defaults_.removeObserver(observer_);
    // A download in progress stops soon; nothing waits for it, and its end
    // finds nobody to report to.
    if (fetching_) {
        cookies::DAFaviconFetcher::sharedFetcher().cancelFetching();
    }
    receiver_.reset();
}

void FaviconLoader::putStoredFavicons() {
    (void)cache_->putFaviconsOnGroups(browser_);
}

void FaviconLoader::screenLoaded() {
    loaded_ = true;
    fetchMissing();
}

void FaviconLoader::fetchMissing() {
    auto* tasks = WindowTasks::shared();
    // Skipped before screenLoaded, while a download runs, while downloads are off, or when no
    // shared task runner exists. A later preference change retries.
    if (!loaded_ || fetching_ || !cache_->downloadsEnabled() || tasks == nullptr) {
        return;
    }
    auto domains = DAFaviconCache::domainsWithoutFavicon(browser_);
    if (domains.empty()) {
        return;
    }
    fetching_ = true;
    tasks->run(
        receiver_.get(),
        [cache = cache_, domains = std::move(domains)](const WindowTasks::Task&) {
            (void)cache->fetchFavicons(cookies::DAFaviconFetcher::sharedFetcher(), domains);
        },
        [this] {
            // Clearing the flag lets the next trigger fetch again. shown is called only when at
            // least one icon was newly put on a group.
            fetching_ = false;
            if (cache_->putFaviconsOnGroups(browser_) > 0 && shown_) {
                shown_();
            }
        });
}

} // namespace quillmoor::gui

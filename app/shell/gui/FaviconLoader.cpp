#include "FaviconLoader.h"

#include "DACookieBrowser.h"
#include "DAFaviconFetcher.h"

#include <QThread>

namespace quillmoor::gui {

FaviconLoader::FaviconLoader(DACookieBrowser& browser, cookies::UserDefaults& defaults,
                             std::shared_ptr<DAApplicationStore> store, std::function<void()> shown)
    : browser_(browser), defaults_(defaults), cache_(defaults, std::move(store)), shown_(std::move(shown)),
      receiver_(std::make_unique<QObject>()) {
    observer_ = defaults_.addObserver(DAFaviconCache::kAutoDownloadFavicons, [this](const std::string&) {
        // Observers may be told on another thread; the window's thread acts.
        QMetaObject::invokeMethod(
            receiver_.get(), [this] { fetchMissing(); }, Qt::QueuedConnection);
    });
}

FaviconLoader::~FaviconLoader() {
    defaults_.removeObserver(observer_);
    if (fetching_ != nullptr) {
        cookies::DAFaviconFetcher::sharedFetcher().cancelFetching();
        fetching_->wait();
        delete fetching_;
    }
    receiver_.reset();
}

void FaviconLoader::putStoredFavicons() {
    (void)cache_.putFaviconsOnGroups(browser_);
}

void FaviconLoader::screenLoaded() {
    loaded_ = true;
    fetchMissing();
}

void FaviconLoader::fetchMissing() {
    if (!loaded_ || fetching_ != nullptr || !cache_.downloadsEnabled()) {
        return;
    }
    auto domains = DAFaviconCache::domainsWithoutFavicon(browser_);
    if (domains.empty()) {
        return;
    }
    auto* cache = &cache_;
    fetching_ = QThread::create([cache, domains = std::move(domains)] {
        (void)cache->fetchFavicons(cookies::DAFaviconFetcher::sharedFetcher(), domains);
    });
    QObject::connect(fetching_, &QThread::finished, receiver_.get(), [this] {
        fetching_->deleteLater();
        fetching_ = nullptr;
        if (cache_.putFaviconsOnGroups(browser_) > 0 && shown_) {
            shown_();
        }
    });
    fetching_->start();
}

} // namespace quillmoor::gui

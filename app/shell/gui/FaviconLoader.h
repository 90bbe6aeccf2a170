#pragma once

#include "DAFaviconCache.h"
#include "UserDefaults.h"

#include <functional>
#include <memory>

class QObject;

namespace quillmoor {
class DACookieBrowser;
}

namespace quillmoor::gui {

// The site icons of the window's groups: the stored ones are put on the
// groups as the screen is prepared; while "kAutoDownloadFavicons" is on, the
// missing ones are downloaded in the background once the screen has loaded
// (and again when the preference is switched on), and appear when the
// downloads are over.
class FaviconLoader {
  public:
    // Made on the window's thread; `shown` is called there after new icons
    // were put on groups.
    FaviconLoader(DACookieBrowser& browser, cookies::UserDefaults& defaults,
                  std::shared_ptr<DAApplicationStore> store, std::function<void()> shown);
    ~FaviconLoader();
    FaviconLoader(const FaviconLoader&) = delete;
    FaviconLoader& operator=(const FaviconLoader&) = delete;

    // On the thread preparing the screen: the stored icons onto the groups.
    void putStoredFavicons();
    // On the window's thread, after loading: downloads the missing icons when allowed.
    void screenLoaded();

  private:
    void fetchMissing();

    DACookieBrowser& browser_;
    cookies::UserDefaults& defaults_;
    // Shared with a download in progress, which may outlive the loader.
    std::shared_ptr<DAFaviconCache> cache_;
    std::function<void()> shown_;
    // Receives the loader's queued work on the window's thread; gone with
    // the loader, it takes work still queued with it.
    std::unique_ptr<QObject> receiver_;
    cookies::UserDefaults::Token observer_ = 0;
    bool loaded_ = false;
    // Whether a download runs.
    bool fetching_ = false;
};

} // namespace quillmoor::gui

#pragma once

#include "DAApplicationStore.h"
#include "DAFaviconFetcher.h"
#include "DASourceTabItem.h"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cookies {
class UserDefaults;
}

namespace quillmoor {

class DACookieBrowser;

// The favicon fetcher's delegate on the program's side: it answers the
// fetcher's cache questions from the favicon store and keeps each new icon
// there, and puts stored icons onto domain groups. Downloads happen only
// while the preference "kAutoDownloadFavicons" is on.
class DAFaviconCache : public cookies::DAFaviconFetcherDelegate {
  public:
    static constexpr const char* kAutoDownloadFavicons = "kAutoDownloadFavicons";

    struct Outcome {
        std::size_t downloaded = 0;
        std::size_t alreadyStored = 0;
        std::size_t failed = 0;
    };

    // The defaults must outlive the cache.
    DAFaviconCache(cookies::UserDefaults& defaults,
                   std::shared_ptr<DAApplicationStore> store = DAApplicationStore::shared())
        : defaults_(defaults), store_(std::move(store)) {}

    bool downloadsEnabled() const;
    // Fetches the icons of the domains through the fetcher (answered from the
    // store where it has them) and waits for the downloads; nothing, and no
    // request, while downloads are off.
    std::optional<Outcome> fetchFavicons(cookies::DAFaviconFetcher& fetcher,
                                         const std::vector<std::string>& domains);
    // The stored icon of a domain.
    std::optional<Image> faviconForDomain(const std::string& domain) const;
    // A copy of the group carrying its domain's stored icon.
    DASourceTabItem withFavicon(const DASourceTabItem& group) const;
    // Puts the stored icons onto the browser's listed groups (one read of the
    // store); answers how many groups got a new icon.
    std::size_t putFaviconsOnGroups(DACookieBrowser& browser) const;
    // The listed groups' domains without an icon on them.
    static std::vector<std::string> domainsWithoutFavicon(const DACookieBrowser& browser);

    std::optional<Image> cachedFaviconForURL(cookies::DAFaviconFetcher&, const std::string& domain) override;
    void didFetchFavicon(cookies::DAFaviconFetcher&, const std::optional<Image>& image,
                         const std::string& domain) override;
    void willCacheFavicon(cookies::DAFaviconFetcher&, const std::optional<Image>& image,
                          const std::string& domain) override;
    void didFailFaviconDownloadWithError(cookies::DAFaviconFetcher&, const cookies::DAError&) override;

  private:
    cookies::UserDefaults& defaults_;
    std::shared_ptr<DAApplicationStore> store_;
    std::atomic<std::size_t> answeredFromStore_ = 0;
    std::atomic<std::size_t> downloaded_ = 0;
    std::atomic<std::size_t> failed_ = 0;
};

} // namespace quillmoor

/*
 * Fetches, stores and hands out favicons for cookie domains, acting as the fetcher's delegate
 * while a fetch round runs. fetchFavicons resets three counters, registers itself, queues every
 * domain, waits for all downloads and unregisters, then returns the counts. The delegate callbacks
 * update those counters as the fetcher first checks the store, then downloads and caches. Stored
 * icons are read back through a DAFaviconManager over the same store, both for single domains and
 * to update the cookie browser's listed groups.
 */
#include "DAFaviconCache.h"

#include "DACookieBrowser.h"
#include "DAFaviconManager.h"
#include "UserDefaults.h"

namespace quillmoor {

bool DAFaviconCache::downloadsEnabled() const {
    return defaults_.boolForKey(kAutoDownloadFavicons);
}

std::optional<DAFaviconCache::Outcome>
DAFaviconCache::fetchFavicons(cookies::DAFaviconFetcher& fetcher, const std::vector<std::string>& domains) {
    // With the auto-download setting off nothing is fetched, and nullopt tells the caller that no
    // round ran, which is distinct from an Outcome of zeros.
    if (!downloadsEnabled()) {
        return std::nullopt;
    }
    answeredFromStore_ = 0;
    downloaded_ = 0;
    failed_ = 0;
    fetcher.setDelegate(this);
    for (const auto& domain : domains) {
        fetcher.fetchFaviconFromURL(domain);
    }
    // Also the downloads a pause or a hold keeps waiting: their icons are this round's.
    fetcher.waitUntilFetched();
    fetcher.setDelegate(nullptr);
    return Outcome{downloaded_, answeredFromStore_, failed_};
}

std::optional<DAFaviconCache::Image> DAFaviconCache::faviconForDomain(const std::string& domain) const {
    return DAFaviconManager(store_).faviconForURL(domain);
}

DASourceTabItem DAFaviconCache::withFavicon(const DASourceTabItem& group) const {
    DASourceTabItem copy = group;
    // A domain with no stored icon sets the copy's favicon to none, clearing any it had. The
    // original group is not changed.
    copy.setFavicon(faviconForDomain(group.domain()));
    return copy;
}

std::size_t DAFaviconCache::putFaviconsOnGroups(DACookieBrowser& browser) const {
    const auto icons = DAFaviconManager(store_).allFavicons();
    if (icons.empty()) {
        return 0;
    }
    std::size_t changed = 0;
    // The first lambda accepts only groups whose domain has a stored icon different from their
    // current one. The at() call relies on the second lambda being called only for groups the
    // first accepted.
    browser.updateListedGroups(
        [&icons](const DASourceTabItem& group) {
            const auto found = icons.find(group.domain());
            return found != icons.end() && group.favicon() != found->second;
        },
        [&icons, &changed](DASourceTabItem& group) {
            group.setFavicon(icons.at(group.domain()));
            ++changed;
        });
    return changed;
}

std::vector<std::string> DAFaviconCache::domainsWithoutFavicon(const DACookieBrowser& browser) {
    std::vector<std::string> domains;
    for (const auto& group : browser.listedGroups()) {
        // Groups that have any favicon are skipped, even when the store holds a different one.
        if (!group->favicon()) {
            domains.push_back(group->domain());
        }
    }
    return domains;
}

std::optional<DAFaviconCache::Image> DAFaviconCache::cachedFaviconForURL(cookies::DAFaviconFetcher&,
                                                                         const std::string& domain) {
    auto image = faviconForDomain(domain);
    if (image) {
        // Only a store hit is counted; a miss returns nothing and changes no counter.
        ++answeredFromStore_;
    }
    return image;
}

void DAFaviconCache::didFetchFavicon(cookies::DAFaviconFetcher&, const std::optional<Image>& image,
                                     const std::string&) {
    // Icons answered from the store arrive here too; they were counted there.
    if (!image) {
        ++failed_;
    }
}

void DAFaviconCache::willCacheFavicon(cookies::DAFaviconFetcher&, const std::optional<Image>& image,
                                      const std::string& domain) {
    // A manager of its own: this runs on a download thread.
    if (image && DAFaviconManager(store_).storeFavicon(*image, domain)) {
        ++downloaded_;
    } else if (image) {
        ++failed_;
    }
}

void DAFaviconCache::didFailFaviconDownloadWithError(cookies::DAFaviconFetcher&, const cookies::DAError&) {
    // Each download error adds one failure.
    ++failed_;
}

} // namespace quillmoor

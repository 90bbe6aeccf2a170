#pragma once

#include "DABrowserInstance.h"

#include <functional>

namespace cookies {

// Safari, through the shared cookie storage ("Cookies.binarycookies").
class DAWebkit : public DABrowserInstance {
  public:
    using DABrowserInstance::DABrowserInstance;

    long browserID() const override;
    std::optional<std::string> name() const override;
    // Safari's container file when it exists, else the classic place.
    std::optional<std::filesystem::path> pathToDatabase() override;
    std::optional<std::string> downloadURL() const override;
    bool isNativePlugin() const override;

    // Every cookie of the storage, each carrying the browser ID "1".
    std::vector<DAHTTPCookie> cookies() override;
    // Both return once the storage has acted.
    DAChangeOutcome deleteCookie(const DAHTTPCookie& cookie) override;
    DAChangeOutcome setCookie(const DAHTTPCookie& cookie) override;
    // Writes the storage once for all of them.
    std::vector<DAChangeOutcome> deleteCookies(const std::vector<DAHTTPCookie>& cookies) override;

    // Safari's "~/Library/Safari/History.db" (`history_items` with their
    // visit counts) and the bookmarks of "~/Library/Safari/Bookmarks.plist".
    std::vector<std::pair<std::string, long>> browsingHistoryVisits() override;
    std::vector<std::string> browsingHistory() override;
    std::vector<std::string> bookmarks() override;

    std::filesystem::path historyFile() const;
    std::filesystem::path bookmarksFile() const;

  protected:
    // The storage's cookies that `keep` accepts, each stamped with this
    // module's browser ID and passing the validity rule.
    std::vector<DAHTTPCookie> storageCookies(const std::function<bool(const DAHTTPCookie&)>& keep);
};

} // namespace cookies

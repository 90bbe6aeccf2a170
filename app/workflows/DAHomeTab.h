#pragma once

#include "DAHomeNavigationPolicy.h"
#include "DAScreenController.h"
#include "UserInterface.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cookies {
class UserDefaults;
}

namespace quillmoor {

// The Home screen without its web view: which page it shows (the maker's
// page "/home" on the host of the setting "kHomePageHost", or the home page
// shipped with the program while that setting is empty), how its requests
// are made, which addresses load inside and which go to the default
// browser, the page's two script operations, the error page, the loading
// notification and the menu items that follow the view's history.
class DAHomeTab : public DAScreenController {
  public:
    static constexpr const char* kHomePageHost = "kHomePageHost";
    static constexpr const char* kProgressIndicatorNotification = "DAAppDelegateProgressIndicator";
    static constexpr int kTimeoutSeconds = 15;

    struct Request {
        std::string url;
        std::vector<std::pair<std::string, std::string>> headers;
        int timeoutSeconds = kTimeoutSeconds;
        // The first request uses the protocol's cache policy; every request
        // the view sends is re-issued ignoring the local cache.
        bool ignoresLocalCache = false;
    };
    enum class Navigation { LoadInView, OpenInDefaultBrowser, Refused };

    // `localHomePage` is the shipped page (a file); `openURL` opens an
    // address in the default browser (the desktop's, unless a test says).
    // The interface and the defaults must outlive the screen.
    DAHomeTab(UserInterface& ui, cookies::UserDefaults& defaults, std::filesystem::path localHomePage,
              std::function<bool(const std::string&)> openURL = {});

    // The maker's host from the settings; empty when none is set or the
    // setting is no plain host name.
    std::string homeHost() const;
    bool showsLocalHomePage() const { return homeHost().empty(); }
    // `openHomepage`: the request for the page the screen shows.
    Request homepageRequest() const;
    // A request of the view, as it is sent: local cache ignored, the time-out
    // set, its header fields kept.
    static Request reissued(Request request);

    // A navigation of the view: the shipped page loads in the page that
    // shows it, the maker's https pages in the page that shows them (never
    // the same page: only the shipped one has the program's bridge); a
    // clicked web link is opened in the default browser (done here);
    // anything else is refused (logged).
    Navigation decidePolicyForNavigation(const DAHomeNavigationPolicy::Request& request,
                                         bool shippedPageView) const;
    // Whether the address is the shipped page.
    bool isShippedPage(const std::string& url) const;

    // The page's script operations.
    void showMessage(const std::string& message) const;
    void openHomepage();
    // Set by the view: loads a request.
    void setLoader(std::function<void(const Request&)> loader) { loader_ = std::move(loader); }

    // The view tells when a page starts and stops loading; the program-wide
    // progress notification follows.
    void pageLoadingChanged(bool loading);
    bool pageLoading() const { return loading_; }
    // A page that failed: the error is logged; answers the error page to show.
    std::optional<std::string> pageLoadFailed(const std::string& url, const std::string& description,
                                              long code) const;
    // The view's history, for the Back and Forward items.
    void setHistory(bool canGoBack, bool canGoForward);

    std::set<std::string> actions() const override;
    bool validateMenuItem(const std::string& action) const override;
    std::optional<std::string> replacementLabelForMenuItem(const std::string& action) const override;
    void loadController() override;
    void unloadController() override;

  private:
    UserInterface& ui_;
    cookies::UserDefaults& defaults_;
    std::filesystem::path localHomePage_;
    std::function<bool(const std::string&)> openURL_;
    std::function<void(const Request&)> loader_;
    bool loading_ = false;
    bool canGoBack_ = false;
    bool canGoForward_ = false;
};

} // namespace quillmoor

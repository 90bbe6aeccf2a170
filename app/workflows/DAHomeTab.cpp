/*
 * Drives the Home tab's web view. It builds the request for the maker's home page or the shipped
 * local page, decides each navigation through DAHomeNavigationPolicy, and opens allowed external
 * links. It also builds an error page when a load fails and reports loading changes and menu
 * states. The home host comes from a user default and is used only if it looks like a bare host
 * name; otherwise the local page is shown. openHomepage does nothing until a loader is set, and
 * the flags from setHistory drive the back and forward menu items.
 */
#include "DAHomeTab.h"

#include "Bundle.h"
#include "DATranslation.h"
#include "Log.h"
#include "NotificationCenter.h"
#include "UserDefaults.h"
#include "Workspace.h"

#include <cctype>
#include <fstream>
#include <memory>
#include <sstream>

namespace quillmoor {

namespace {

bool isPlainHostName(const std::string& host) {
    // 253 is the longest DNS name. A leading dot or dash is refused, and only letters, digits,
    // dots, dashes and colons pass. So "host:8080" is accepted, while "host/path" or "user@host"
    // falls back to the local page.
    if (host.empty() || host.size() > 253 || host.front() == '.' || host.front() == '-') {
        return false;
    }
    for (const char c : host) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':')) {
            return false;
        }
    }
    return true;
}

std::string fileURL(const std::filesystem::path& file) {
    return "file://" + file.string();
}

} // namespace

DAHomeTab::DAHomeTab(UserInterface& ui, cookies::UserDefaults& defaults, std::filesystem::path localHomePage,
                     std::function<bool(const std::string&)> openURL)
    : ui_(ui), defaults_(defaults), localHomePage_(std::move(localHomePage)), openURL_(std::move(openURL)) {
    if (!openURL_) {
        // Without a callback, external links are opened through the platform workspace.
        openURL_ = [](const std::string& url) { return cookies::Workspace::openURL(url); };
    }
}

std::string DAHomeTab::homeHost() const {
    const auto host = defaults_.objectForKey(kHomePageHost).stringValue();
    // Only a host (with an optional port) names the maker's site; anything
    // else would let the setting point the view's bridge at any address.
    return isPlainHostName(host) ? host : std::string();
}

DAHomeTab::Request DAHomeTab::homepageRequest() const {
    Request request;
    const auto host = homeHost();
    // With no valid host, the shipped page is shown instead of a remote fetch.
    request.url = host.empty() ? fileURL(localHomePage_) : "https://" + host + "/home";
    request.headers = {{"kApplicationVersion", cookies::Bundle::mainBundle().shortVersionString()},
                       {"kPlatform", "1"},
                       {"DNT", "1"}};
    request.timeoutSeconds = kTimeoutSeconds;
    return request;
}

DAHomeTab::Request DAHomeTab::reissued(Request request) {
    // A reissued request skips the local cache and gets a fresh timeout, so a retry fetches the
    // page again.
    request.ignoresLocalCache = true;
    request.timeoutSeconds = kTimeoutSeconds;
    return request;
}

DAHomeTab::Navigation DAHomeTab::decidePolicyForNavigation(const DAHomeNavigationPolicy::Request& request,
                                                           bool shippedPageView) const {
    // Each view loads its own kind of page only.
    const DAHomeNavigationPolicy policy(shippedPageView ? std::string() : homeHost(),
                                        shippedPageView ? localHomePage_ : std::filesystem::path());
    switch (policy.decide(request)) {
    case DAHomeNavigationPolicy::Decision::Load:
        return Navigation::LoadInView;
    case DAHomeNavigationPolicy::Decision::OpenExternally:
        // The decision stays OpenInDefaultBrowser even when opening fails; the failure is only
        // logged.
        if (!openURL_(request.url)) {
            cookies::Log::message("DAHomeTab",
                                  "Could not open " + request.url + " in the default web browser.");
        }
        return Navigation::OpenInDefaultBrowser;
    case DAHomeNavigationPolicy::Decision::Refuse:
        // Leaves the switch so that the refusal is logged once, below.
        break;
    }
    cookies::Log::message("DAHomeTab", "Refused to open " + request.url + " from the home page.");
    return Navigation::Refused;
}

bool DAHomeTab::isShippedPage(const std::string& url) const {
    // Answers false whenever showsLocalHomePage() is false, whatever the address.
    return showsLocalHomePage() && DAHomeNavigationPolicy({}, localHomePage_).isShippedPage(url);
}

void DAHomeTab::showMessage(const std::string& message) const {
    // The page's text is shown as it is, never read as a format.
    UserInterface::Question question;
    question.message = tr("Message from JavaScript");
    question.informativeText = message;
    question.buttons = {tr("OK")};
    (void)ui_.ask(question);
}

void DAHomeTab::openHomepage() {
    if (loader_) {
        loader_(homepageRequest());
    }
}

void DAHomeTab::pageLoadingChanged(bool loading) {
    // A repeated report of the same state posts nothing, so observers see only changes.
    if (loading == loading_) {
        return;
    }
    loading_ = loading;
    // The notification carries YES or NO as its information.
    cookies::NotificationCenter::defaultCenter().post(kProgressIndicatorNotification, this,
                                                      cookies::PropertyList(loading));
}

std::optional<std::string> DAHomeTab::pageLoadFailed(const std::string& url, const std::string& description,
                                                     long code) const {
    cookies::Log::error("DAHomeTab", description + " (" + url + ")", "NSURLErrorDomain", code);
    const auto page = cookies::Bundle::mainBundle().pathForResource("error", "html");
    if (!page) {
        return std::nullopt;
    }
    std::ifstream in(*page, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    // A missing or unreadable error page yields nothing.
    if (!in) {
        return std::nullopt;
    }
    // The page's texts in the user's language.
    auto html = text.str();
    for (const auto& [placeholder, value] :
         {std::pair{"{{title}}", tr("The page could not be loaded.")},
          std::pair{"{{message}}", tr("Please check your connection to the Internet and try again.")},
          std::pair{"{{again}}", tr("Try Again")}}) {
        // Only the first occurrence of each placeholder is replaced.
        if (const auto at = html.find(placeholder); at != std::string::npos) {
            html.replace(at, std::string_view(placeholder).size(), value);
        }
    }
    return html;
}

void DAHomeTab::setHistory(bool canGoBack, bool canGoForward) {
    canGoBack_ = canGoBack;
    canGoForward_ = canGoForward;
}

std::set<std::string> DAHomeTab::actions() const {
    return {"goBack:", "goForward:", "refresh:"};
}

bool DAHomeTab::validateMenuItem(const std::string& action) const {
    if (action == "goBack:") {
        return canGoBack_;
    }
    if (action == "goForward:") {
        return canGoForward_;
    }
    // Any other action is enabled when the tab responds to it.
    return respondsToAction(action);
}

std::optional<std::string> DAHomeTab::replacementLabelForMenuItem(const std::string& action) const {
    if (action == "refresh:") {
        return tr("Refresh");
    }
    return std::nullopt;
}

void DAHomeTab::loadController() {
    // The badge is cleared before the page is requested.
    setBadgeValue(0);
    openHomepage();
}

void DAHomeTab::unloadController() {
    // Posts a stop notification only if a load was in progress, because pageLoadingChanged ignores
    // a state that is already current.
    pageLoadingChanged(false);
}

} // namespace quillmoor

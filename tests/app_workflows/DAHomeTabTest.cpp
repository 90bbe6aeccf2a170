/*
 * Exercises the home tab: the request it builds for the homepage, how it rules on navigations in
 * its two web views, how it shows script alerts, how it announces loading, how it renders a failed
 * page, and which menu items it enables. The fixture's tab points at a shipped page inside the
 * temporary home folder. Its opener records each URL handed to the default browser instead of
 * launching one. The homepage host preference in defaults selects between the shipped local page
 * and the remote one.
 */
#include "DAHomeTab.h"

#include "NotificationCenter.h"
#include "TestSupport.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

using namespace quillmoor;
using namespace wftest;

namespace {

class DAHomeTabTest : public WorkflowTest {
  protected:
    std::vector<std::string> opened;
    // The opener records every URL sent outside the app, so each navigation case can check whether
    // it was called once or not at all.
    DAHomeTab tab{ui, defaults, home.path() / "home.html", [this](const std::string& url) {
                      opened.push_back(url);
                      return true;
                  }};
};

} // namespace

TEST_F(DAHomeTabTest, TheShippedPageIsShownUntilAHostIsSet) {
    auto request = tab.homepageRequest();
    EXPECT_EQ(request.url, "file://" + (home.path() / "home.html").string());
    // A setting that is not a plain host is not followed.
    for (const char* setting : {"https://evil.example/x", "a b", "-x", "javascript:alert(1)"}) {
        ASSERT_TRUE(defaults.setObject(DAHomeTab::kHomePageHost, setting));
        EXPECT_TRUE(tab.showsLocalHomePage()) << setting;
    }
    ASSERT_TRUE(defaults.setObject(DAHomeTab::kHomePageHost, "www.quillmoor.app"));
    request = tab.homepageRequest();
    EXPECT_EQ(request.url, "https://www.quillmoor.app/home");
    EXPECT_EQ(request.timeoutSeconds, 15);
    EXPECT_FALSE(request.ignoresLocalCache);
    ASSERT_EQ(request.headers.size(), 3u);
    EXPECT_EQ(request.headers[0].first, "kApplicationVersion");
    EXPECT_FALSE(request.headers[0].second.empty());
    EXPECT_EQ(request.headers[1], (std::pair<std::string, std::string>{"kPlatform", "1"}));
    EXPECT_EQ(request.headers[2], (std::pair<std::string, std::string>{"DNT", "1"}));
    // What the view then sends ignores the cache and keeps the fields.
    const auto again = DAHomeTab::reissued(request);
    EXPECT_TRUE(again.ignoresLocalCache);
    EXPECT_EQ(again.headers, request.headers);
    EXPECT_EQ(again.timeoutSeconds, 15);
}

TEST_F(DAHomeTabTest, EachViewLoadsItsOwnPagesAndOnlyClickedWebLinksOpenOutside) {
    ASSERT_TRUE(defaults.setObject(DAHomeTab::kHomePageHost, "www.quillmoor.app"));
    using Type = DAHomeNavigationPolicy::Type;
    const std::string shipped = "file://" + (home.path() / "home.html").string();
    struct Case {
        std::string url;
        Type type;
        bool shippedView;
        DAHomeTab::Navigation navigation;
    };
    // Each case fixes the URL, how the navigation began and which view it arrived in. An external
    // clicked link goes outside from either view, while a redirect or a non-web scheme is refused.
    const Case cases[] = {
        {"https://www.quillmoor.app/news", Type::LinkClicked, false, DAHomeTab::Navigation::LoadInView},
        // The shipped page's view never shows the maker's pages, and the
        // maker's view never the shipped page (while a host is set, the
        // shipped page is not shown at all).
        {"https://www.quillmoor.app/news", Type::Typed, true, DAHomeTab::Navigation::Refused},
        {shipped, Type::Typed, false, DAHomeTab::Navigation::Refused},
        {"https://example.org/", Type::LinkClicked, false, DAHomeTab::Navigation::OpenInDefaultBrowser},
        {"https://example.org/", Type::LinkClicked, true, DAHomeTab::Navigation::OpenInDefaultBrowser},
        {"https://example.org/", Type::Redirect, false, DAHomeTab::Navigation::Refused},
        {"ssh://example.org/", Type::LinkClicked, false, DAHomeTab::Navigation::Refused},
    };
    for (const auto& entry : cases) {
        opened.clear();
        // The two trailing true flags of the navigation action stay the same in every case, so
        // only the URL, the type and the view vary.
        EXPECT_EQ(tab.decidePolicyForNavigation({entry.url, entry.type, true, true}, entry.shippedView),
                  entry.navigation)
            << entry.url;
        // Only what opens outside reaches the desktop, once.
        EXPECT_EQ(opened, entry.navigation == DAHomeTab::Navigation::OpenInDefaultBrowser
                              ? std::vector<std::string>{entry.url}
                              : std::vector<std::string>{})
            << entry.url;
    }
    // Without a host the shipped page is shown, in its own view.
    ASSERT_TRUE(defaults.removeObjectForKey(DAHomeTab::kHomePageHost));
    // A query string after the shipped path still counts as the shipped page.
    EXPECT_TRUE(tab.isShippedPage(shipped + "?palette=dark"));
    EXPECT_EQ(tab.decidePolicyForNavigation({shipped, Type::Typed, true}, true),
              DAHomeTab::Navigation::LoadInView);
}

TEST_F(DAHomeTabTest, ScriptMessagesAreShownLiterallyAndTheHomepageIsRequested) {
    // The text carries printf, brace and HTML markers to show that it becomes the informative text
    // without any formatting.
    tab.showMessage("50% off %@ {} <b>");
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].message, "Message from JavaScript");
    EXPECT_EQ(ui.questions[0].informativeText, "50% off %@ {} <b>");
    std::vector<std::string> loaded;
    tab.setLoader([&](const DAHomeTab::Request& request) { loaded.push_back(request.url); });
    tab.openHomepage();
    // Both openHomepage and loadController go through the injected loader, which gives two
    // recorded requests, and the badge stays at zero.
    tab.loadController();
    EXPECT_EQ(loaded.size(), 2u);
    EXPECT_EQ(tab.badgeValue(), 0);
}

TEST_F(DAHomeTabTest, LoadingIsAnnouncedOnceEachWayAndEndsOnUnload) {
    std::vector<bool> posted;
    auto& center = cookies::NotificationCenter::defaultCenter();
    // The observer is filtered to this tab and delivered on the posting thread, so posted fills
    // during each call.
    const auto token = center.addObserver(
        DAHomeTab::kProgressIndicatorNotification, &tab, cookies::NotificationCenter::Delivery::PostingThread,
        [&](const cookies::Notification& n) { posted.push_back(n.userInfo.boolValue()); });
    // The repeated true is not posted again, and unloading while loading posts the final false:
    // four notifications for five calls.
    tab.pageLoadingChanged(true);
    tab.pageLoadingChanged(true);
    tab.pageLoadingChanged(false);
    tab.pageLoadingChanged(true);
    tab.unloadController();
    center.removeObserver(token);
    EXPECT_EQ(posted, (std::vector<bool>{true, false, true, false}));
}

TEST_F(DAHomeTabTest, FailedPagesAreLoggedAndTheMenuFollowsTheHistory) {
    qmtest::LogCapture log;
    // The log joins the description and the URL inside quotes. The returned page must hold the
    // fixed failure sentence and no leftover {{ placeholder.
    const auto page = tab.pageLoadFailed("https://www.quillmoor.app/home", "Host not found", -1003);
    EXPECT_TRUE(log.contains("[DAHomeTab] Quillmoor has encountered an error: \"Host not found "
                             "(https://www.quillmoor.app/home)\""));
    ASSERT_TRUE(page.has_value());
    EXPECT_NE(page->find("The page could not be loaded."), std::string::npos);
    EXPECT_EQ(page->find("{{"), std::string::npos);

    // Before setHistory, neither history item is enabled. After setHistory(true, false), only back
    // is, refresh is enabled, clean is not, and refresh's label becomes Refresh.
    EXPECT_FALSE(tab.validateMenuItem("goBack:"));
    EXPECT_FALSE(tab.validateMenuItem("goForward:"));
    tab.setHistory(true, false);
    EXPECT_TRUE(tab.validateMenuItem("goBack:"));
    EXPECT_FALSE(tab.validateMenuItem("goForward:"));
    EXPECT_TRUE(tab.validateMenuItem("refresh:"));
    EXPECT_FALSE(tab.validateMenuItem("clean:"));
    EXPECT_EQ(tab.replacementLabelForMenuItem("refresh:"), "Refresh");
}

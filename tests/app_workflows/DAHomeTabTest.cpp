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

TEST_F(DAHomeTabTest, FilesAndTheMakersHostLoadInsideEverythingElseInTheDefaultBrowser) {
    ASSERT_TRUE(defaults.setObject(DAHomeTab::kHomePageHost, "www.quillmoor.app"));
    struct Case {
        const char* url;
        bool inView;
    };
    const Case cases[] = {
        {"file:///usr/share/quillmoor/resources/home.html", true},
        {"https://www.quillmoor.app/home", true},
        {"https://WWW.Quillmoor.APP/news?x=1", true},
        {"http://www.quillmoor.app/", true},
        {"https://quillmoor.app/", false},
        {"https://www.quillmoor.app.evil.example/", false},
        {"https://evil.example/?www.quillmoor.app", false},
        {"https://www.quillmoor.app@evil.example/", false},
        {"ftp://www.quillmoor.app/", false},
        {"mailto:support@quillmoor.app", false},
    };
    for (const auto& entry : cases) {
        opened.clear();
        const bool inView = tab.decidePolicyForNavigation(entry.url) == DAHomeTab::Navigation::LoadInView;
        EXPECT_EQ(inView, entry.inView) << entry.url;
        // What does not load inside is opened in the default browser, once.
        EXPECT_EQ(opened, inView ? std::vector<std::string>{} : std::vector<std::string>{entry.url})
            << entry.url;
    }
    // Without a host only files load inside.
    ASSERT_TRUE(defaults.removeObjectForKey(DAHomeTab::kHomePageHost));
    EXPECT_EQ(tab.decidePolicyForNavigation("https://www.quillmoor.app/home"),
              DAHomeTab::Navigation::OpenInDefaultBrowser);
}

TEST_F(DAHomeTabTest, ScriptMessagesAreShownLiterallyAndTheHomepageIsRequested) {
    tab.showMessage("50% off %@ {} <b>");
    ASSERT_EQ(ui.questions.size(), 1u);
    EXPECT_EQ(ui.questions[0].message, "Message from JavaScript");
    EXPECT_EQ(ui.questions[0].informativeText, "50% off %@ {} <b>");
    std::vector<std::string> loaded;
    tab.setLoader([&](const DAHomeTab::Request& request) { loaded.push_back(request.url); });
    tab.openHomepage();
    tab.loadController();
    EXPECT_EQ(loaded.size(), 2u);
    EXPECT_EQ(tab.badgeValue(), 0);
}

TEST_F(DAHomeTabTest, LoadingIsAnnouncedOnceEachWayAndEndsOnUnload) {
    std::vector<bool> posted;
    auto& center = cookies::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(
        DAHomeTab::kProgressIndicatorNotification, &tab, cookies::NotificationCenter::Delivery::PostingThread,
        [&](const cookies::Notification& n) { posted.push_back(n.userInfo.boolValue()); });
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
    const auto page = tab.pageLoadFailed("https://www.quillmoor.app/home", "Host not found", -1003);
    EXPECT_TRUE(log.contains("[DAHomeTab] Quillmoor has encountered an error: \"Host not found "
                             "(https://www.quillmoor.app/home)\""));
    ASSERT_TRUE(page.has_value());
    EXPECT_NE(page->find("The page could not be loaded."), std::string::npos);
    EXPECT_EQ(page->find("{{"), std::string::npos);

    EXPECT_FALSE(tab.validateMenuItem("goBack:"));
    EXPECT_FALSE(tab.validateMenuItem("goForward:"));
    tab.setHistory(true, false);
    EXPECT_TRUE(tab.validateMenuItem("goBack:"));
    EXPECT_FALSE(tab.validateMenuItem("goForward:"));
    EXPECT_TRUE(tab.validateMenuItem("refresh:"));
    EXPECT_FALSE(tab.validateMenuItem("clean:"));
    EXPECT_EQ(tab.replacementLabelForMenuItem("refresh:"), "Refresh");
}

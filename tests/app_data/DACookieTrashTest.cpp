/*
 * Checks the cookie trash, which keeps removed domain groups (a domain and its cookies) in the
 * application store so they can be listed, restored or emptied. Tests build groups with the group
 * helper, trash them through a DACookieTrash over a temporary store, and, when a delegate is set,
 * record its callbacks in order. Each trashObjects call is expected to open with start and close
 * with finish. In between, it asks about a domain already in the trash and reports each stored
 * group. The restore calls are expected to report start and, on success, the restored group. One
 * test writes an undecodable row straight into the Trash table to see how reading copes.
 */
#include "DACookieTrash.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace quillmoor;
using cookies::DAHTTPCookie;

namespace {

// Makes one domain group whose cookies share the domain, expiry and value and differ only by name.
// The dereferences assume both factories succeed for these inputs.
DASourceTabItem group(const std::string& domain, const std::vector<std::string>& names) {
    std::vector<DAHTTPCookie> cookies;
    for (const auto& name : names) {
        cookies.push_back(*DAHTTPCookie::createCookieWithURL(domain, name, 1800000000, "v", 3, false));
    }
    return *DASourceTabItem::initWithDomain(domain, cookies);
}

// Answers like the cookie browser: always replace.
class Browser : public DACookieTrashDelegate {
  public:
    void cookieTrashDidStartOperations(DACookieTrash&) override { events.push_back("start"); }
    // Always answering true makes a second trashing of a domain replace the earlier row, which the
    // first test relies on.
    bool shouldItemBeReplacedWithItem(DACookieTrash&, const DASourceTabItem&,
                                      const DASourceTabItem&) override {
        events.push_back("replace?");
        return true;
    }
    void didStoreItem(DACookieTrash&, const DASourceTabItem& item) override {
        events.push_back("stored " + item.domain());
    }
    void didRestoreItem(DACookieTrash&, const DASourceTabItem& item) override {
        events.push_back("restored " + item.domain());
    }
    void cookieTrashDidFinishOperations(DACookieTrash&) override { events.push_back("finish"); }
    std::vector<std::string> events;
};

class DACookieTrashTest : public ::testing::Test {
  protected:
    qmtest::TempDir dir;
    std::shared_ptr<DAApplicationStore> store = DAApplicationStore::open(dir.path());
};

TEST_F(DACookieTrashTest, TrashingTheSameDomainAgainKeepsTheNewerGroup) {
    EXPECT_TRUE(DACookieTrash::isEmpty(store));
    Browser browser;
    DACookieTrash trash(store);
    trash.setDelegate(&browser);
    trash.trashObjects({group("example.com", {"old"}), group("other.org", {"x"})});
    // Trashing example.com again lets the delegate replace the old group. The count stays 2, and
    // the newer two-cookie group sits at index 1, after other.org.
    trash.trashObjects({group("example.com", {"new1", "new2"})});
    EXPECT_FALSE(DACookieTrash::isEmpty(store));
    EXPECT_EQ(trash.numberOfTrashedObjects(), 2u);
    const auto contents = trash.trashContents();
    ASSERT_EQ(contents.size(), 2u);
    EXPECT_EQ(contents[1].domain(), "example.com");
    EXPECT_EQ(contents[1].cookies().size(), 2u);
    // The first call stores both groups without asking, since neither domain was in the trash yet.
    // The second call asks once, for example.com.
    EXPECT_EQ(browser.events,
              (std::vector<std::string>{"start", "stored example.com", "stored other.org", "finish", "start",
                                        "replace?", "stored example.com", "finish"}));
}

TEST_F(DACookieTrashTest, WithoutADelegateTheEarlierRowStaysAndEachRowIsRestoredOnce) {
    DACookieTrash trash(store);
    trash.trashObjects({group("example.com", {"a"})});
    // With no delegate to ask, nothing is replaced, and the second example.com group becomes a row
    // of its own, giving two.
    trash.trashObjects({group("example.com", {"b"})});
    EXPECT_EQ(trash.numberOfTrashedObjects(), 2u);
    // The newest first; the row restored is the row removed.
    EXPECT_EQ(trash.restoreObjectWithDomain("example.com")->cookies().front().name(), "b");
    EXPECT_EQ(trash.restoreObjectWithDomain("example.com")->cookies().front().name(), "a");
    // Once both rows are taken out, a third restore finds nothing and returns an empty optional.
    EXPECT_FALSE(trash.restoreObjectWithDomain("example.com").has_value());
}

TEST_F(DACookieTrashTest, RestoringAndEmptying) {
    Browser browser;
    DACookieTrash trash(store);
    trash.trashObjects({group("example.com", {"a"}), group("other.org", {"b"})});
    // isTrashed matches by domain: a group holding a different cookie, z, still counts as trashed.
    EXPECT_TRUE(trash.isTrashed(group("example.com", {"z"})));
    // The delegate is set only after trashing, so the expected events come from the restore calls
    // alone.
    trash.setDelegate(&browser);
    const auto restored = trash.restoreObjectWithDomain("example.com");
    ASSERT_TRUE(restored.has_value());
    EXPECT_EQ(restored->cookies().front().name(), "a");
    EXPECT_FALSE(trash.isTrashed(*restored));
    EXPECT_FALSE(trash.restoreObjectWithDomain("missing.net").has_value());
    // The restore of missing.net finds nothing but still reports start, which gives the second
    // start.
    EXPECT_EQ(browser.events, (std::vector<std::string>{"start", "restored example.com", "start"}));
    // example.com was already restored, so emptying removes other.org and leaves both the contents
    // and the count at zero.
    trash.emptyTrash();
    EXPECT_TRUE(trash.trashContents().empty());
    EXPECT_EQ(trash.numberOfTrashedObjects(), 0u);
}

TEST_F(DACookieTrashTest, ACorruptRowReadsAsAnEmptyGroup) {
    auto db = store->connect();
    // ?1 binds a three-byte blob that does not decode as a group, under the domain x.com.
    ASSERT_TRUE(db->run("INSERT INTO Trash (kDomain, kDeletionDate, kSourceTabItem) VALUES ('x.com', 0, ?1)",
                        {std::vector<std::uint8_t>{'b', 'a', 'd'}}));
    // The capture takes whatever lines reading this row may log.
    qmtest::LogCapture quiet;
    DACookieTrash trash(store);
    const auto contents = trash.trashContents();
    ASSERT_EQ(contents.size(), 1u);
    // The bad row is not dropped. It still counts as one entry and reads back as a group with an
    // empty domain, not as x.com.
    EXPECT_TRUE(contents.front().domain().empty());
}

} // namespace

/*
 * Checks the cookie list, which records for each site whether it is blacklisted, keep-listed or
 * not listed, stored in an application store in a temporary folder. Each test builds a
 * DACookieList over the fixture's store, or over no store, and drives it through insert, status
 * lookup, listing by status and removal. Two lists over the same store see each other's entries,
 * and the automatic-operation test uses this to show that user entries survive. The removal test
 * also watches the default notification center and the log, so the observer is registered before
 * the first removal and the log capture opens before the second.
 */
#include "DACookieList.h"

#include "NotificationCenter.h"
#include "ScopedObservation.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace quillmoor;

namespace {

// Each test gets its own temporary folder. Members initialise in declaration order, so dir is
// built before open runs on its path.
class DACookieListTest : public ::testing::Test {
  protected:
    qmtest::TempDir dir;
    std::shared_ptr<DAApplicationStore> store = DAApplicationStore::open(dir.path());
};

TEST_F(DACookieListTest, StatusesReplaceEachOther) {
    DACookieList list(store);
    EXPECT_EQ(list.statusForURL("example.com"), DACookieList::kNotListed);
    ASSERT_TRUE(list.insertURLIntoList("example.com", DACookieList::kBlacklist));
    // A second insert for the same host moves the entry instead of adding a second row: the
    // keeplist then holds it and the blacklist is empty.
    ASSERT_TRUE(list.insertURLIntoList("example.com", DACookieList::kKeeplist));
    EXPECT_EQ(list.statusForURL("example.com"), DACookieList::kKeeplist);
    EXPECT_EQ(list.urlsForListStatus(DACookieList::kKeeplist), std::vector<std::string>{"example.com"});
    EXPECT_TRUE(list.urlsForListStatus(DACookieList::kBlacklist).empty());
    // Another spelling of the same domain replaces the entry too.
    ASSERT_TRUE(list.insertURLIntoList("www.example.com", DACookieList::kBlacklist));
    // The list reports the stored host, example.com, not the www spelling that was inserted.
    EXPECT_EQ(list.urlsForListStatus(DACookieList::kBlacklist), std::vector<std::string>{"example.com"});
    EXPECT_TRUE(list.urlsForListStatus(DACookieList::kKeeplist).empty());
}

TEST_F(DACookieListTest, DomainsAreStoredAsTheirHost) {
    DACookieList list(store);
    ASSERT_TRUE(list.insertURLsIntoList({"www.shop.example.org", "news.bbc.co.uk"}, DACookieList::kKeeplist));
    EXPECT_EQ(list.urlsForListStatus(DACookieList::kKeeplist),
              (std::vector<std::string>{"example.org", "bbc.co.uk"}));
    // A text that gives no host ends the insertion and changes nothing.
    EXPECT_FALSE(list.insertURLsIntoList({"valid.com", "x#"}, DACookieList::kKeeplist));
    // valid.com comes before the bad text yet is not listed afterwards, so the batch does all or
    // nothing and does not stop partway.
    EXPECT_EQ(list.statusForURL("valid.com"), DACookieList::kNotListed);
}

TEST_F(DACookieListTest, AutomaticOperationsLeaveTheUsersEntriesAlone) {
    DACookieList user(store);
    ASSERT_TRUE(user.insertURLIntoList("mine.com", DACookieList::kBlacklist));
    DACookieList automatic(store);
    // With automatic operation on, this list may not overwrite an entry a user list made, so its
    // insert over mine.com returns false and the blacklist status stands.
    automatic.setAutomaticOperation(true);
    EXPECT_FALSE(automatic.insertURLIntoList("mine.com", DACookieList::kKeeplist));
    EXPECT_EQ(user.statusForURL("mine.com"), DACookieList::kBlacklist);
    // Entries made automatically can still be changed automatically: auto.com moves from keeplist
    // to blacklist, and the user list, sharing the store, reads the new status.
    ASSERT_TRUE(automatic.insertURLIntoList("auto.com", DACookieList::kKeeplist));
    ASSERT_TRUE(automatic.insertURLIntoList("auto.com", DACookieList::kBlacklist));
    EXPECT_EQ(user.statusForURL("auto.com"), DACookieList::kBlacklist);
}

TEST_F(DACookieListTest, RemovingNotifiesAndLogsMissingEntries) {
    DACookieList list(store);
    ASSERT_TRUE(list.insertURLIntoList("example.com", DACookieList::kKeeplist));
    std::vector<std::string> notified;
    auto& center = cookies::NotificationCenter::defaultCenter();
    // The observer is registered for posting-thread delivery, so notified is filled on the thread
    // that calls remove and can be checked after the calls return.
    cookies::ScopedObservation observation(
        center,
        center.addObserver(DACookieList::kChangedNotification, nullptr,
                           cookies::NotificationCenter::Delivery::PostingThread,
                           [&](const cookies::Notification& n) {
                               // Each notification carries the affected hosts under URLs. Only the
                               // first host is recorded, which is enough because each removal here
                               // names one host.
                               notified.push_back(n.userInfo["URLs"].asArray()->front().stringValue());
                           }));
    EXPECT_TRUE(list.removeURLFromList("example.com"));
    EXPECT_TRUE(list.urlsForListStatus(DACookieList::kKeeplist).empty());
    qmtest::LogCapture log;
    // Removing a host that is not listed still returns true. The miss shows only as a log line,
    // and the expected list shows that a change notification is posted for it too.
    EXPECT_TRUE(list.removeURLFromList("missing.com"));
    EXPECT_TRUE(log.contains("[DACookieList] Error: Can't find list object for missing.com!"));
    EXPECT_EQ(notified, (std::vector<std::string>{"example.com", "missing.com"}));
}

TEST_F(DACookieListTest, WithoutAStoreNothingIsFoundAndWritesFail) {
    // With a null store, lookups fall back to kNotListed, while writes return false and leave an
    // error to read.
    DACookieList list(nullptr);
    EXPECT_EQ(list.statusForURL("example.com"), DACookieList::kNotListed);
    EXPECT_FALSE(list.insertURLIntoList("example.com", DACookieList::kKeeplist));
    ASSERT_TRUE(list.error().has_value());
}

} // namespace

/*
 * Tests DAUndoManager's bounded list of removed cookies: how the list behaves when full, how undo
 * pops entries newest first and tells the delegate, and how remove drops every equal entry and
 * ignores a missing value.
 */
#include "DAUndoManager.h"

#include <gtest/gtest.h>

using cookies::DAHTTPCookie;
using cookies::DAUndoManager;

namespace {

// Builds a cookie on example.com named "c" plus n, so entries are told apart by name.
DAHTTPCookie cookie(int n) {
    return *DAHTTPCookie::createCookieWithURL("example.com", "c" + std::to_string(n), 1800000000, "v", 1,
                                              false);
}

class Delegate : public cookies::DAUndoManagerDelegate {
  public:
    void didUndoObject(DAUndoManager&, const DAHTTPCookie& object) override {
        undone.push_back(object.name());
    }
    std::vector<std::string> undone;
};

TEST(DAUndoManager, KeepsTheOldestEntriesAndReplacesTheNewestWhenFull) {
    DAUndoManager manager;
    for (int i = 1; i <= 12; ++i) {
        manager.addObject(cookie(i));
    }
    const auto stored = manager.objects();
    // With 11 entries the list is full, so the 12th add replaces the newest entry: c11 is gone, c1
    // to c10 stay and c12 is last.
    ASSERT_EQ(stored.size(), 11u);
    EXPECT_EQ(stored.front().name(), "c1");
    EXPECT_EQ(stored[9].name(), "c10");
    EXPECT_EQ(stored.back().name(), "c12");
}

TEST(DAUndoManager, UndoHandsTheNewestToTheDelegate) {
    DAUndoManager manager;
    Delegate delegate;
    manager.setDelegate(&delegate);
    // An empty manager gives no value and does not call the delegate.
    EXPECT_FALSE(manager.undo().has_value());
    EXPECT_TRUE(delegate.undone.empty());

    manager.addObject(cookie(1));
    // An empty value is not stored, so only c1 and c2 can be undone.
    manager.addObject(std::nullopt);
    manager.addObject(cookie(2));
    EXPECT_TRUE(manager.canUndo());
    EXPECT_EQ(manager.undo()->name(), "c2");
    EXPECT_EQ(manager.undo()->name(), "c1");
    EXPECT_FALSE(manager.canUndo());
    EXPECT_EQ(delegate.undone, (std::vector<std::string>{"c2", "c1"}));
}

TEST(DAUndoManager, RemovingDropsEveryEqualEntry) {
    DAUndoManager manager;
    manager.addObject(cookie(1));
    manager.addObject(cookie(2));
    manager.addObject(cookie(1));
    // Both copies of c1 go. Removing an empty value changes nothing.
    manager.removeObject(cookie(1));
    manager.removeObject(std::nullopt);
    ASSERT_EQ(manager.objects().size(), 1u);
    EXPECT_EQ(manager.objects().front().name(), "c2");
}

} // namespace

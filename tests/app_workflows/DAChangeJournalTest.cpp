// The change record around a writing command: a finished change is replaced
// by the next one, a change a kill left unfinished is kept and added to, and
// a command that changed nothing leaves the record as it found it.
#include "DAChangeJournal.h"
#include "DALastChange.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace cookies;
using namespace quillmoor;

namespace {

DAHTTPCookie cookie(const std::string& domain, const std::string& name) {
    DAHTTPCookie::Values values;
    values.domain = domain;
    values.name = name;
    values.value = "v";
    values.comment = "4";
    return DAHTTPCookie::cookieWithValues(std::move(values));
}

DALastChange::Record cleaning(const std::string& domain) {
    return DALastChange::Record{
        DALastChange::Kind::Cleaning, DALastChange::grouped({cookie(domain, "a")}), {}, {}, {}};
}

DALastChange::Record rewriting(const std::string& domain) {
    return DALastChange::Record{DALastChange::Kind::Rewriting, {}, {cookie(domain, "a")}, {}, {}};
}

// The domains of each step, oldest first, and whether the change is finished.
std::pair<std::vector<std::string>, bool> described(const std::optional<DALastChange::Change>& change) {
    std::vector<std::string> steps;
    if (!change) {
        return {steps, true};
    }
    for (const auto& step : change->steps) {
        steps.push_back(step.kind == DALastChange::Kind::Rewriting ? step.previous.front().domain()
                                                                   : step.groups.front().domain());
    }
    return {steps, change->finished};
}

using Steps = std::vector<std::string>;

} // namespace

TEST(DAChangeJournalTest, AFinishedChangeIsReplacedAndAnInterruptedOneIsAddedTo) {
    qmtest::TempDir folder;
    DALastChange file(folder.path());
    ASSERT_TRUE(file.record(DALastChange::Kind::Cleaning, {cookie("earlier.example", "a")}));

    // Under way, the planned step stands alone: the earlier change is done.
    DAChangeJournal first(folder.path());
    ASSERT_TRUE(first.begin(cleaning("first.example")));
    EXPECT_EQ(described(file.loadChange()), std::make_pair(Steps{"first.example"}, false));
    // Killed here (never finished): the next command's step joins it.
    DAChangeJournal second(folder.path());
    ASSERT_TRUE(second.begin(rewriting("second.example")));
    EXPECT_EQ(described(file.loadChange()), std::make_pair(Steps{"first.example", "second.example"}, false));
    ASSERT_TRUE(second.finish(rewriting("narrowed.example")));
    const auto change = file.loadChange();
    EXPECT_EQ(described(change), std::make_pair(Steps{"first.example", "narrowed.example"}, true));
    EXPECT_FALSE(change->kind());
    // Read back whole: a kill between steps loses none of them.
    EXPECT_EQ(change->steps.back().kind, DALastChange::Kind::Rewriting);

    // The change is finished: the next one replaces it.
    DAChangeJournal third(folder.path());
    ASSERT_TRUE(third.begin(cleaning("third.example")));
    ASSERT_TRUE(third.finish(cleaning("third.example")));
    EXPECT_EQ(described(file.loadChange()), std::make_pair(Steps{"third.example"}, true));
}

TEST(DAChangeJournalTest, ACommandThatChangedNothingLeavesTheRecordAsItWas) {
    struct Case {
        const char* what;
        bool interruptedBefore;
        bool abandon; // else finish with an empty step
    };
    for (const Case& c : {Case{"finished before, abandoned", false, true},
                          Case{"finished before, nothing changed", false, false},
                          Case{"interrupted before, abandoned", true, true},
                          Case{"interrupted before, nothing changed", true, false}}) {
        SCOPED_TRACE(c.what);
        qmtest::TempDir folder;
        DALastChange file(folder.path());
        if (c.interruptedBefore) {
            DAChangeJournal killed(folder.path());
            ASSERT_TRUE(killed.begin(cleaning("before.example")));
        } else {
            ASSERT_TRUE(file.record(DALastChange::Kind::Cleaning, {cookie("before.example", "a")}));
        }
        const auto before = described(file.loadChange());
        DAChangeJournal journal(folder.path());
        ASSERT_TRUE(journal.begin(cleaning("planned.example")));
        ASSERT_TRUE(c.abandon
                        ? journal.abandon()
                        : journal.finish(DALastChange::Record{DALastChange::Kind::Cleaning, {}, {}, {}, {}}));
        EXPECT_EQ(described(file.loadChange()), before);
    }
    // Without an earlier record there is none again.
    qmtest::TempDir folder;
    DAChangeJournal journal(folder.path());
    ASSERT_TRUE(journal.begin(cleaning("planned.example")));
    ASSERT_TRUE(journal.abandon());
    EXPECT_FALSE(DALastChange(folder.path()).loadChange());
}

TEST(DAChangeJournalTest, UndoingNarrowsTheNewestStepAndTheRecordGoesWithTheLast) {
    qmtest::TempDir folder;
    DALastChange file(folder.path());
    DAChangeJournal killed(folder.path());
    ASSERT_TRUE(killed.begin(cleaning("first.example")));
    DAChangeJournal rerun(folder.path());
    ASSERT_TRUE(rerun.begin(cleaning("second.example")));
    ASSERT_TRUE(rerun.finish(cleaning("second.example")));

    // Part of the newest step is left: it stays, and so does the older one.
    ASSERT_TRUE(file.replace(cleaning("left.example")));
    EXPECT_EQ(described(file.loadChange()), std::make_pair(Steps{"first.example", "left.example"}, true));
    ASSERT_TRUE(file.replace(DALastChange::Record{DALastChange::Kind::Cleaning, {}, {}, {}, {}}));
    EXPECT_EQ(described(file.loadChange()), std::make_pair(Steps{"first.example"}, true));
    ASSERT_TRUE(file.replace(DALastChange::Record{DALastChange::Kind::Cleaning, {}, {}, {}, {}}));
    EXPECT_FALSE(file.loadChange());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / DALastChange::kFileName));
}

TEST(DAChangeJournalTest, NothingChangesWhenThePlannedStepCannotBeWritten) {
    qmtest::TempDir folder;
    // A folder where the record goes: it cannot be written.
    std::filesystem::create_directories(folder.path() / DALastChange::kFileName / "x");
    DAChangeJournal journal(folder.path());
    EXPECT_FALSE(journal.begin(cleaning("planned.example")));
    EXPECT_FALSE(journal.finish(cleaning("planned.example")));
    EXPECT_FALSE(journal.abandon());
}

// An undo marks its change unfinished before it starts: killed midway, what
// is left of it is kept by the next command, not replaced.
TEST(DAChangeJournalTest, AChangeBeingUndoneIsKeptByTheNextCommand) {
    qmtest::TempDir folder;
    DALastChange file(folder.path());
    ASSERT_TRUE(file.record(DALastChange::Kind::Cleaning, {cookie("undoing.example", "a")}));
    ASSERT_TRUE(file.markUnfinished());
    DAChangeJournal next(folder.path());
    ASSERT_TRUE(next.begin(cleaning("next.example")));
    ASSERT_TRUE(next.finish(cleaning("next.example")));
    EXPECT_EQ(described(file.loadChange()), std::make_pair(Steps{"undoing.example", "next.example"}, true));
    // Cleared, the record leaves no mark behind.
    ASSERT_TRUE(file.markUnfinished());
    ASSERT_TRUE(file.clear());
    EXPECT_FALSE(std::filesystem::exists(folder.path() / DALastChange::kUnfinishedFileName));
}

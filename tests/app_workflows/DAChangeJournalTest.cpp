// The change record around a writing command: a finished change is replaced
// by the next one, a change a kill left unfinished is kept and added to, and
// a command that changed nothing leaves the record as it found it.
#include "DAChangeJournal.h"
#include "DALastChange.h"
#include "FileSystem.h"
#include "KeyedArchiver.h"
#include "PropertyListSerialization.h"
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

// A record as earlier versions wrote it (archived groups, a rewrite's cookies
// as property maps) is still undone after an update; the menus read the
// kinds of its steps without their cookies.
TEST(DAChangeJournalTest, ARecordOfAnEarlierVersionIsReadWhole) {
    qmtest::TempDir folder;
    const auto removed = cookie("removed.example", "a");
    const auto previous = cookie("rewritten.example", "b");
    PropertyList::Array groups;
    for (const auto& group : DALastChange::grouped({removed})) {
        groups.emplace_back(KeyedArchiver::archivedDataWithRootObject(group));
    }
    auto cleaningStep = PropertyList::dictionary();
    cleaningStep.set("kKind", "cleaning");
    cleaningStep.set("kGroups", PropertyList(std::move(groups)));
    auto rewriteStep = PropertyList::dictionary();
    rewriteStep.set("kKind", "rewriting");
    rewriteStep.set("kGroups", PropertyList::array());
    rewriteStep.set("kPrevious", PropertyList(PropertyList::Array{PropertyList(previous.properties())}));
    rewriteStep.set("kAdded", PropertyList::array());
    auto root = PropertyList::dictionary();
    root.set("kSteps", PropertyList(PropertyList::Array{cleaningStep, rewriteStep}));
    const auto data =
        PropertyListSerialization::dataWithPropertyList(root, PropertyListSerialization::Format::Binary);
    ASSERT_TRUE(data);
    ASSERT_TRUE(
        FileSystem::writeAtomically(folder.path() / DALastChange::kFileName, data->data(), data->size()));

    DALastChange file(folder.path());
    const auto change = file.loadChange();
    ASSERT_TRUE(change);
    ASSERT_EQ(change->steps.size(), 2u);
    ASSERT_EQ(change->steps[0].groups.size(), 1u);
    EXPECT_EQ(change->steps[0].groups[0].cookies().front().properties(), removed.properties());
    ASSERT_EQ(change->steps[1].previous.size(), 1u);
    EXPECT_EQ(change->steps[1].previous.front().properties(), previous.properties());
    EXPECT_EQ(file.stepKinds(), (std::vector{DALastChange::Kind::Cleaning, DALastChange::Kind::Rewriting}));

    // Written again, it reads back the same in the compact form.
    ASSERT_TRUE(file.write(*change));
    const auto again = file.loadChange();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->steps[0].groups[0].cookies().front().properties(), removed.properties());
    EXPECT_EQ(again->steps[1].previous.front().properties(), previous.properties());
    EXPECT_EQ(file.stepKinds(), (std::vector{DALastChange::Kind::Cleaning, DALastChange::Kind::Rewriting}));
}

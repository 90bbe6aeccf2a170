/*
 * Exercises DAAlert against a scripted interface and a temporary preference file. An alert may be
 * answered from a record saved under its suppression key instead of being shown, and answering
 * with the box ticked writes such a record. The fixture's alert helper builds alerts over the
 * shared defaults with a clock that reads the mutable now field, so a test can move time between
 * calls to the same alert. Completions for remembered answers are queued on the main queue, so
 * SetUp adopts the test thread first.
 */
#include "DAAlert.h"

#include "MainQueue.h"
#include "WorkflowTestSupport.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

using namespace quillmoor;
using namespace wftest;
using cookies::Date;
using cookies::PropertyList;

namespace {

// Preference key under which every alert in these tests keeps its remembered answer.
constexpr const char* kKey = "kTestAlert";
constexpr double kDay = 86400;
constexpr Date kNow = Date::fromTimeIntervalSince1970(1800000000);

// Builds the dictionary an alert reads back: return code, suppress flag and, only when given, a
// next presentation date, so by default that key is absent.
PropertyList record(long code, int suppress, std::optional<Date> next = std::nullopt) {
    auto result = PropertyList::dictionary();
    result.set(DAAlert::kReturnCode, code);
    result.set(DAAlert::kSuppressAlert, suppress);
    if (next) {
        result.set(DAAlert::kNextPresentationDate, *next);
    }
    return result;
}

class DAAlertTest : public ::testing::Test {
  protected:
    void SetUp() override { cookies::MainQueue::shared().adoptCurrentThread(); }

    // With withKey false no suppression key is set, which hides the box and makes a prompt
    // interval a configuration error. The clock captures this rather than the value of now, so
    // later changes to now reach an alert already built.
    DAAlert alert(std::vector<std::string> buttons, bool withKey = true) {
        DAAlert result(ui, defaults);
        result.messageText = "Go on?";
        result.buttons = std::move(buttons);
        if (withKey) {
            result.suppressionButtonPreferenceKey = kKey;
        }
        result.setClock([this] { return now; });
        return result;
    }

    qmtest::TempDir home;
    cookies::UserDefaults defaults{home.path() / "prefs.plist"};
    ScriptedInterface ui;
    Date now = kNow;
};

// A usable record answers without a question. A record that is not a dictionary, has its box
// unticked or has a passed date is ignored, and the first button is asked. A -1 code answers with
// nothing, and a future date answers 1001, the last button, although 1000 was recorded.
TEST_F(DAAlertTest, RememberedAnswersDecideWhetherToAsk) {
    const struct {
        const char* what;
        PropertyList remembered;
        bool asked;
        std::optional<long> answer;
    } cases[] = {
        {"nothing remembered", PropertyList(), true, 1000},
        {"remembered first button", record(1000, 1), false, 1000},
        {"remembered -1 answers nothing", record(-1, 1), false, std::nullopt},
        {"box not ticked", record(1001, 0), true, 1000},
        {"not a dictionary", PropertyList(true), true, 1000},
        {"date ahead answers the last button", record(1000, 1, kNow.addingTimeInterval(kDay)), false, 1001},
        {"date passed", record(1000, 1, kNow.addingTimeInterval(-1)), true, 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        defaults.setObject(kKey, c.remembered);
        // A fresh interface per case keeps the question count per case; every asked case expects
        // 1000 from it unscripted.
        ScriptedInterface scripted;
        DAAlert asking(scripted, defaults);
        asking.messageText = "Go on?";
        asking.buttons = {"OK", "Cancel"};
        asking.suppressionButtonPreferenceKey = kKey;
        asking.setClock([] { return kNow; });
        EXPECT_EQ(asking.runModal(), c.answer);
        EXPECT_EQ(scripted.questions.size(), c.asked ? 1u : 0u);
    }
}

TEST_F(DAAlertTest, RememberedAnswerReachesTheCompletionThroughTheMainQueue) {
    defaults.setObject(kKey, record(1001, 1));
    std::vector<long> codes;
    std::vector<std::string> messages;
    {
        // The alert is gone before the main queue runs the completion.
        auto skipped = alert({"OK", "Cancel"});
        // The remembered 1001 must not reach the completion during this call; it arrives only on
        // drain, and the completion still reads the message text after skipped has left scope.
        skipped.runModalWithCompletionBlock([&](DAAlert& shown, long code) {
            codes.push_back(code);
            messages.push_back(shown.messageText);
        });
        EXPECT_TRUE(codes.empty());
    }
    cookies::MainQueue::shared().drain();
    EXPECT_EQ(codes, std::vector<long>{1001});
    EXPECT_EQ(messages, std::vector<std::string>{"Go on?"});

    // -1: the completion never runs.
    defaults.setObject(kKey, record(-1, 1));
    // A record of -1 suppresses both the question and the completion, so codes keeps its single
    // entry after the drain.
    alert({"OK", "Cancel"}).runModalWithCompletionBlock([&](DAAlert&, long code) { codes.push_back(code); });
    cookies::MainQueue::shared().drain();
    EXPECT_EQ(codes, std::vector<long>{1001});
    EXPECT_TRUE(ui.questions.empty());

    // A shown alert calls it at once.
    defaults.removeObjectForKey(kKey);
    ui.script = {{1, false}};
    alert({"OK", "Cancel"}).runModalWithCompletionBlock([&](DAAlert&, long code) { codes.push_back(code); });
    EXPECT_EQ(codes, (std::vector<long>{1001, 1001}));
}

// A ticked box stores the chosen code with suppress set and no date. The exception is the cancel
// choice, which is the last button unless cancelRelevantToCompletionBlock is set. A lone button's
// answer is stored, and an unticked box stores nothing.
TEST_F(DAAlertTest, TickedBoxStoresTheAnswerUnlessItIsTheCancelChoice) {
    const struct {
        const char* what;
        std::vector<std::string> buttons;
        UserInterface::Answer answer;
        bool cancelRelevant;
        std::optional<long> stored;
    } cases[] = {
        {"first of two", {"OK", "Cancel"}, {0, true}, false, 1000},
        {"last of two", {"OK", "Cancel"}, {1, true}, false, std::nullopt},
        {"last of two, cancel relevant", {"OK", "Cancel"}, {1, true}, true, 1001},
        {"middle of three", {"A", "B", "C"}, {1, true}, false, 1001},
        {"last of three", {"A", "B", "C"}, {2, true}, false, std::nullopt},
        {"the only button", {"OK"}, {0, true}, false, 1000},
        {"box not ticked", {"OK", "Cancel"}, {0, false}, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        defaults.removeObjectForKey(kKey);
        ui.script = {c.answer};
        auto asking = alert(c.buttons);
        asking.cancelRelevantToCompletionBlock = c.cancelRelevant;
        // The return is kFirstButtonReturn plus the chosen index whether or not it was stored,
        // e.g. index 2 of three gives 1002.
        EXPECT_EQ(asking.runModal(), DAAlert::kFirstButtonReturn + static_cast<long>(c.answer.button));
        const auto kept = defaults.objectForKey(kKey);
        if (c.stored) {
            ASSERT_TRUE(kept.isDictionary());
            EXPECT_EQ(kept[DAAlert::kReturnCode].integerValue(), *c.stored);
            EXPECT_TRUE(kept[DAAlert::kSuppressAlert].boolValue());
            EXPECT_FALSE(kept.contains(DAAlert::kNextPresentationDate));
        } else {
            EXPECT_TRUE(kept.isNone());
        }
    }
    // The box is offered only with a key.
    ui.questions.clear();
    alert({"OK", "Cancel"}, false).runModal();
    alert({"OK", "Cancel"}, true).runModal();
    ASSERT_EQ(ui.questions.size(), 2u);
    EXPECT_FALSE(ui.questions[0].showsSuppressionButton);
    EXPECT_TRUE(ui.questions[1].showsSuppressionButton);
    // Without unansweredButton the cancel index is the last button, index 1 of two.
    EXPECT_EQ(ui.questions[1].cancelIndex, 1u);
    auto safe = alert({"Cancel", "Delete"});
    safe.unansweredButton = 0;
    safe.runModal();
    ASSERT_EQ(ui.questions.size(), 3u);
    EXPECT_EQ(ui.questions[2].cancelIndex, 0u);
}

TEST_F(DAAlertTest, PromptIntervalSkipsTheAlertUntilItsDate) {
    auto asking = alert({"Update", "Later"});
    // With a one-day interval and the first button ticked, the record gets a date of kNow plus
    // 86400 seconds.
    asking.nextPromptInterval = kDay;
    ui.script = {{0, true}};
    EXPECT_EQ(asking.runModal(), 1000);
    const auto kept = defaults.objectForKey(kKey);
    ASSERT_NE(kept[DAAlert::kNextPresentationDate].asDate(), nullptr);
    EXPECT_EQ(*kept[DAAlert::kNextPresentationDate].asDate(), kNow.addingTimeInterval(kDay));

    // Within the day the last button answers, whatever was chosen.
    now = kNow.addingTimeInterval(kDay - 60);
    EXPECT_EQ(asking.runModal(), 1001);
    EXPECT_EQ(ui.questions.size(), 1u);

    // One second past the stored date the record no longer applies, so the alert asks again and
    // the count reaches two.
    now = kNow.addingTimeInterval(kDay + 1);
    ui.script = {{1, false}};
    EXPECT_EQ(asking.runModal(), 1001);
    EXPECT_EQ(ui.questions.size(), 2u);
}

// Each case breaks a rule checked before the interface is reached: one to three buttons, a prompt
// interval needs a key and at least two buttons, and unansweredButton must index an existing
// button. Both entry points throw std::logic_error, the completion variant even with a null block.
TEST_F(DAAlertTest, ConfigurationErrorsThrowBeforeAnythingIsAsked) {
    const struct {
        const char* what;
        std::vector<std::string> buttons;
        bool withKey;
        double interval;
        std::optional<std::size_t> unanswered;
    } cases[] = {
        {"no button", {}, true, 0, std::nullopt},
        {"four buttons", {"A", "B", "C", "D"}, true, 0, std::nullopt},
        {"interval without a key", {"OK", "Cancel"}, false, kDay, std::nullopt},
        {"interval with one button", {"OK"}, true, kDay, std::nullopt},
        {"unanswered button out of range", {"OK", "Cancel"}, true, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto broken = alert(c.buttons, c.withKey);
        broken.nextPromptInterval = c.interval;
        broken.unansweredButton = c.unanswered;
        EXPECT_THROW(broken.runModal(), std::logic_error);
        EXPECT_THROW(broken.runModalWithCompletionBlock(nullptr), std::logic_error);
    }
    EXPECT_TRUE(ui.questions.empty());
}

// setAlertStatus writes a record the alert answers from, here 1001 without asking, and a -1 status
// removes the key instead of storing -1.
TEST_F(DAAlertTest, SetAlertStatusAndResetWarnings) {
    DAAlert::setAlertStatus(defaults, 1001, kKey);
    EXPECT_EQ(alert({"OK", "Cancel"}).runModal(), 1001);
    EXPECT_TRUE(ui.questions.empty());
    DAAlert::setAlertStatus(defaults, -1, kKey);
    EXPECT_TRUE(defaults.objectForKey(kKey).isNone());

    auto unrelated = PropertyList::dictionary();
    unrelated.set("width", 200);
    defaults.setObject("kColumnWidths", unrelated);
    defaults.setObject("kPlayNotificationSounds", true);
    defaults.setObject("kShowMaintainAlert", record(1000, 1));
    DAAlert::setAlertStatus(defaults, 1000, kKey);
    // resetWarnings removes both keys holding alert records, while the dictionary without alert
    // fields and the plain boolean survive.
    DAAlert::resetWarnings(defaults);
    EXPECT_TRUE(defaults.objectForKey(kKey).isNone());
    EXPECT_TRUE(defaults.objectForKey("kShowMaintainAlert").isNone());
    EXPECT_EQ(defaults.objectForKey("kColumnWidths")["width"].integerValue(), 200);
    EXPECT_TRUE(defaults.boolForKey("kPlayNotificationSounds"));
}

} // namespace

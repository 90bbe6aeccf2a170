// Work handed from the window to workers: results continue on the window
// thread, a gone context drops them, questions from workers are answered
// without the window thread waiting, and ending the window ends everything.
#include "WindowTasks.h"
#include "CliProgram.h"
#include "DesktopSession.h"
#include "GuiTestHome.h"
#include "HomeSummarySource.h"
#include "SourcesView.h"
#include "WaitFor.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <memory>

using namespace quillmoor;
using namespace quillmoor::gui;

using qmtest::waitFor;

namespace {

// The visible message box, if any.
QMessageBox* shownBox() {
    for (auto* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget); box != nullptr && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

// Every continuation posted before this call has been handled when it returns.
void handlePosted(WindowTasks& tasks) {
    bool handled = false;
    QMetaObject::invokeMethod(
        &tasks, [&handled] { handled = true; }, Qt::QueuedConnection);
    ASSERT_TRUE(waitFor([&] { return handled; }));
}

UserInterface::Question question() {
    UserInterface::Question asked;
    asked.message = "Clean now?";
    asked.buttons = {"Clean", "Cancel"};
    asked.cancelIndex = 1;
    return asked;
}

} // namespace

TEST(WindowTasksTest, WorkRunsOnAWorkerAndContinuesOnTheWindowThread) {
    WindowTasks tasks;
    QObject context;
    std::atomic<QThread*> worker{nullptr};
    QThread* continued = nullptr;
    int result = 0;
    tasks.run(
        &context,
        [&worker](const WindowTasks::Task&) {
            worker = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            continued = QThread::currentThread();
            result = value;
        });
    ASSERT_TRUE(waitFor([&] { return result != 0; }));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(continued, QThread::currentThread());
    EXPECT_NE(worker.load(), QThread::currentThread());
}

TEST(WindowTasksTest, AContextGoneOrACancelledTaskGetsNoContinuation) {
    WindowTasks tasks;
    for (const bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "context gone");
        auto context = std::make_unique<QObject>();
        std::promise<void> gate;
        auto opened = gate.get_future().share();
        bool continued = false;
        std::atomic<bool> sawCancel{false};
        const auto task = tasks.run(
            context.get(),
            [opened, &sawCancel](const WindowTasks::Task& self) {
                opened.wait();
                sawCancel = self.isCancelled();
            },
            [&continued] { continued = true; });
        if (cancel) {
            task.cancel();
        } else {
            context.reset();
        }
        gate.set_value();
        ASSERT_TRUE(waitFor([&] { return tasks.running() == 0; }));
        handlePosted(tasks);
        EXPECT_FALSE(continued);
        EXPECT_EQ(sawCancel.load(), cancel);
    }
}

class WindowTasksSessionTest : public ::testing::Test {
  protected:
    WindowTasksSessionTest() {
        setenv("QUILLMOOR_ROOT", home.root().c_str(), 1);
        home.addChromium(".ads.tracker.test", "__utma");
        cli::CliProgram::Options options;
        options.home = home.home().string();
        options.layout = "linux";
        program = std::make_unique<cli::CliProgram>(options);
        EXPECT_EQ(program->start(), cli::kDone);
        session = std::make_unique<DesktopSession>(*program);
    }
    ~WindowTasksSessionTest() override {
        session.reset();
        program.reset();
        unsetenv("QUILLMOOR_ROOT");
        unsetenv("QUILLMOOR_HOME");
        unsetenv("QUILLMOOR_LAYOUT");
    }

    // A worker asks the question through the window's interface.
    void askFromWorker() {
        auto& ui = session->userInterface();
        WindowTasks::shared()->run(
            &session->window(), [&ui, this](const WindowTasks::Task&) { answer = ui.ask(question()).button; },
            [] {});
    }

    qmtest::GuiTestHome home;
    std::unique_ptr<cli::CliProgram> program;
    std::unique_ptr<DesktopSession> session;
    std::atomic<long> answer{-1};
};

TEST_F(WindowTasksSessionTest, AWorkersQuestionIsAnsweredWhileTheWindowGoesOn) {
    session->start();
    askFromWorker();
    // The window thread shows the box and goes on: the stores load meanwhile.
    ASSERT_TRUE(waitFor([] { return shownBox() != nullptr; }));
    ASSERT_TRUE(waitFor([this] { return session->loaded(); }));
    auto* box = shownBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "Clean now?");
    box->buttons().front()->click();
    ASSERT_TRUE(waitFor([this] { return answer.load() != -1; }));
    EXPECT_EQ(answer.load(), 0);
}

TEST_F(WindowTasksSessionTest, EndingTheWindowAnswersAWaitingQuestionWithItsCancelChoice) {
    session->start();
    askFromWorker();
    ASSERT_TRUE(waitFor([] { return shownBox() != nullptr; }));
    // Quitting while a worker waits for the user: the window goes at once and
    // the worker is told "Cancel".
    session->window().close();
    session.reset();
    EXPECT_EQ(answer.load(), 1);
}

TEST_F(WindowTasksSessionTest, EndingTheWindowWhileTheStoresLoadCancelsTheLoading) {
    session->start();
    ASSERT_FALSE(session->loaded());
    session->window().close();
    // A hang here was the fault: the reading waited for the window thread.
    session.reset();
}

TEST(WindowTasksTest, TheHomeSummaryIsCountedOnAWorkerAndAnewForEachShowing) {
    WindowTasks tasks;
    std::atomic<int> counted{0};
    std::atomic<bool> onWindowThread{false};
    auto* windowThread = QThread::currentThread();
    HomeSummarySource source(
        tasks,
        [&] {
            onWindowThread = onWindowThread || QThread::currentThread() == windowThread;
            return QStringLiteral("summary %1").arg(++counted);
        },
        QStringLiteral("waiting"));
    // Before the stores are read nothing is counted.
    EXPECT_EQ(source.current(), QStringLiteral("waiting"));
    handlePosted(tasks);
    EXPECT_EQ(counted.load(), 0);

    source.setReady();
    EXPECT_EQ(source.current(), QStringLiteral("waiting"));
    ASSERT_TRUE(waitFor([&] { return source.current() == QStringLiteral("summary 1"); }));
    // Asked again on the same showing: the same summary, not counted again.
    EXPECT_EQ(source.current(), QStringLiteral("summary 1"));
    EXPECT_EQ(counted.load(), 1);

    source.invalidate();
    EXPECT_EQ(source.current(), QStringLiteral("waiting"));
    ASSERT_TRUE(waitFor([&] { return source.current() == QStringLiteral("summary 2"); }));
    EXPECT_EQ(counted.load(), 2);
    EXPECT_FALSE(onWindowThread.load());
}

#pragma once

#include "CliProgram.h"
#include "DesktopSession.h"
#include "GuiTestHome.h"

#include <gtest/gtest.h>

#include <memory>

namespace qmtest {

// A notifier that shows nothing and says it did.
class SilentNotifier : public quillmoor::gui::DesktopNotifier {
  public:
    bool notify(const QString&, const QString&) override { return true; }
};

// The program and its window on a GuiTestHome (installed Chromium and Firefox),
// as the window tests drive it.
class WindowSessionTest : public ::testing::Test {
  protected:
    WindowSessionTest();
    ~WindowSessionTest() override;

    // Starts the program and the window with a silent notifier, waits until
    // the stores are read and shows the Sources screen (the window opens on
    // Home).
    void open();

    quillmoor::gui::SourcesView& view();

    GuiTestHome home;
    std::unique_ptr<quillmoor::cli::CliProgram> program;
    std::unique_ptr<quillmoor::gui::DesktopSession> session;
};

} // namespace qmtest

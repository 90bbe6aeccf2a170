/*
 * Builds and tears down the window tests' program and session. The constructor points
 * QUILLMOOR_ROOT at the fixture home. open() starts the program, then its window. The destructor
 * drops the session before the program that the session refers to.
 */
#include "WindowSessionTest.h"

#include "MainWindow.h"
#include "WaitFor.h"

#include <cstdlib>

namespace qmtest {

using namespace quillmoor;

WindowSessionTest::WindowSessionTest() {
    setenv("QUILLMOOR_ROOT", home.root().c_str(), 1);
}

WindowSessionTest::~WindowSessionTest() {
    session.reset();
    program.reset();
    unsetenv("QUILLMOOR_ROOT");
    unsetenv("QUILLMOOR_HOME");
    unsetenv("QUILLMOOR_LAYOUT");
}

void WindowSessionTest::open() {
    cli::CliProgram::Options options;
    options.home = home.home().string();
    options.layout = "linux";
    program = std::make_unique<cli::CliProgram>(options);
    ASSERT_EQ(program->start(), cli::kDone);
    session = std::make_unique<gui::DesktopSession>(*program, std::make_unique<SilentNotifier>());
    session->start();
    ASSERT_TRUE(waitFor([this] { return session->loaded(); }));
    session->window().showScreen("Sources");
}

// This dereferences the window's Sources view without a check, so call it only after open() has
// succeeded.
gui::SourcesView& WindowSessionTest::view() {
    return *session->window().sourcesView();
}

} // namespace qmtest

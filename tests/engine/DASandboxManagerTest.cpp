/*
 * Checks that DASandboxManager hands back a location only when it exists and is of the asked kind
 * (true for a folder, false for a file), logs a sandbox error otherwise, and reports granted
 * access to the macOS Library folder.
 */
#include "DASandboxManager.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace cookies;

namespace {

TEST(DASandboxManager, AnswersReadableLocationsOfTheAskedKind) {
    qmtest::TempDir home;
    const auto file = home.write("Library/Cookies/Cookies.binarycookies", "x");
    const DASandboxManager manager(Environment(home.path(), Environment::Layout::MacOS));
    qmtest::LogCapture log;
    EXPECT_EQ(manager.validateSandboxAccessibilityForURL(home.path() / "Library", true),
              home.path() / "Library");
    EXPECT_EQ(manager.validateSandboxAccessibilityForURL(file, false), file);
    // A file asked for as a folder gives no value, and so does a missing path.
    EXPECT_FALSE(manager.validateSandboxAccessibilityForURL(file, true).has_value());
    EXPECT_FALSE(manager.validateSandboxAccessibilityForURL(home.path() / "missing", true).has_value());
    EXPECT_TRUE(log.contains("Sandbox Error: "));
    // The access check logs the home's Library folder as granted.
    manager.checkBrowserAccess();
    EXPECT_TRUE(log.contains("[DASandboxManager] Access to \"" + (home.path() / "Library").string() +
                             "\" is granted."));
}

} // namespace

// The window's tests run on Qt's offscreen platform: no display is needed.
#include "DesktopWindow.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

// The web engine inside the Home screen frees some of its own objects with a
// sized delete of another size (a fault of the engine's build, not of the
// program); the sanitizer build would stop on it. Everything else it checks
// stays on.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0";
}

// What the web engine and the font library keep until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // No desktop session in tests: notifications and the tray stay silent.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    // The Home tests serve the maker's page over https with a certificate of their own.
    const char* flags = std::getenv("QTWEBENGINE_CHROMIUM_FLAGS");
    setenv("QTWEBENGINE_CHROMIUM_FLAGS",
           (std::string(flags != nullptr ? flags : "") + " --ignore-certificate-errors").c_str(), 1);
    quillmoor::gui::prepareApplication();
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

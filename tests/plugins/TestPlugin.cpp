// A plug-in module for the loader's tests; its browser ID and whether it
// lists every mandatory operation are set when it is compiled.
#include "DABrowserInstance.h"
#include "DAPluginInterface.h"

namespace {

// Its ID comes from the QM_TEST_PLUGIN_ID macro set when compiling, and it always reports itself
// installed.
class DATestBrowser : public cookies::DABrowserInstance {
  public:
    using DABrowserInstance::DABrowserInstance;
    long browserID() const override { return QM_TEST_PLUGIN_ID; }
    std::optional<std::string> name() const override { return "Test Browser"; }
    bool isInstalled() override { return true; }
};

// Null-terminated list of operations the plug-in claims; defining QM_TEST_PLUGIN_WITHOUT_BOOKMARKS
// leaves "bookmarks" out.
const char* const kOperations[] = {"pathToDatabase", "cookies",         "numberOfCookies",
                                   "deleteCookie:",  "setCookie:",      "name",
                                   "browserID",      "copyWithZone:",   "version",
                                   "icon",           "browsingHistory",
#ifndef QM_TEST_PLUGIN_WITHOUT_BOOKMARKS
                                   "bookmarks",
#endif
                                   "isInstalled",    "downloadURL",     nullptr};

// Returns a new heap object; this module keeps no pointer to it.
cookies::DABrowserInstance* create(const cookies::Environment& environment) {
    return new DATestBrowser(environment);
}

const QMPluginDescriptor kDescriptor{kQMPluginInterfaceVersion, kOperations, &create};

} // namespace

// C linkage and default visibility let a loader find this by its unmangled name; the descriptor is
// static, so its address stays valid while the module is loaded.
extern "C" __attribute__((visibility("default"))) const QMPluginDescriptor* qm_plugin_descriptor() {
    return &kDescriptor;
}

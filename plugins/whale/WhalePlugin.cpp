// The plug-in entry point of the Whale module.
#include "DAPluginInterface.h"
#include "DAWhale.h"

namespace {

// Null-terminated list of operation names the module supports; its length is found by walking to
// the null, not from a count.
const char* const kOperations[] = {"pathToDatabase", "cookies",         "numberOfCookies",
                                   "deleteCookie:",  "setCookie:",      "name",
                                   "browserID",      "copyWithZone:",   "version",
                                   "icon",           "browsingHistory", "bookmarks",
                                   "isInstalled",    "downloadURL",     nullptr};

// The factory reached through the descriptor: every call makes a new object bound to the given
// environment and passes ownership out by raw pointer.
cookies::DABrowserInstance* create(const cookies::Environment& environment) {
    return new cookies::DAWhale(environment);
}

const QMPluginDescriptor kDescriptor{kQMPluginInterfaceVersion, kOperations, &create};

} // namespace

// Found by name with C linkage and default visibility; it always answers the same static
// descriptor, whose pointer stays valid for the library's lifetime.
extern "C" __attribute__((visibility("default"))) const QMPluginDescriptor* qm_plugin_descriptor() {
    return &kDescriptor;
}

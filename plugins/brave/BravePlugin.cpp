// The plug-in entry point of the Brave module.
#include "DABrave.h"
#include "DAPluginInterface.h"

namespace {

// The operation names the module answers, as plain strings. The null pointer closes the list, so a
// reader walks it to null with no count.
const char* const kOperations[] = {"pathToDatabase", "cookies",         "numberOfCookies",
                                   "deleteCookie:",  "setCookie:",      "name",
                                   "browserID",      "copyWithZone:",   "version",
                                   "icon",           "browsingHistory", "bookmarks",
                                   "isInstalled",    "downloadURL",     nullptr};

// Each call allocates a fresh browser object and hands its raw pointer to the caller; nothing here
// keeps or frees it.
cookies::DABrowserInstance* create(const cookies::Environment& environment) {
    return new cookies::DABrave(environment);
}

const QMPluginDescriptor kDescriptor{kQMPluginInterfaceVersion, kOperations, &create};

} // namespace

// Exported with C linkage and default visibility so the loader can find the symbol by this exact
// name. Every call returns the address of the one static descriptor.
extern "C" __attribute__((visibility("default"))) const QMPluginDescriptor* qm_plugin_descriptor() {
    return &kDescriptor;
}

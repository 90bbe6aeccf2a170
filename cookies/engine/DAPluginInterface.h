#pragma once

#include "DABrowserInstance.h"

// What a plug-in bundle's shared object exports: one function answering a
// descriptor of its browser module class. A bundle is a folder
// "<Name>.qmplugin" holding "<Name>.so".
//
//   extern "C" const QMPluginDescriptor* qm_plugin_descriptor();
//
// The descriptor lists the operations the module class implements (the
// loader refuses a class that lacks a mandatory one) and the factory that
// creates an instance.

inline constexpr int kQMPluginInterfaceVersion = 1;
inline constexpr const char* kQMPluginDescriptorSymbol = "qm_plugin_descriptor";

struct QMPluginDescriptor {
    // kQMPluginInterfaceVersion of the headers the plug-in was built with.
    int interfaceVersion;
    // The operations the module class answers, ending with a null pointer.
    const char* const* operations;
    // Creates a module for the given environment; the caller owns it.
    cookies::DABrowserInstance* (*create)(const cookies::Environment& environment);
};

using QMPluginDescriptorFunction = const QMPluginDescriptor* (*)();

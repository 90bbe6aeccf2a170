#pragma once

#include "UserDefaults.h"

#include <functional>
#include <string>
#include <vector>

namespace quillmoor {

// The program's settings: factory values from the "Defaults" resource, and
// observation of every setting at once.
class DAPreferences {
  public:
    // Registers the factory values on the defaults (once per defaults object
    // is enough; doing it again changes nothing).
    static void registerFactoryDefaults(cookies::UserDefaults& defaults);
    // The factory dictionary of the "Defaults" resource (empty when missing).
    static const cookies::PropertyList::Dictionary& factoryDefaults();

    // Calls the observer with "values.<key>" whenever one of the settings of
    // the "Defaults" resource changes. Answers the registrations to remove.
    using Observer = std::function<void(const std::string& keyPath)>;
    static std::vector<cookies::UserDefaults::Token>
    registerPreferencesObserver(cookies::UserDefaults& defaults, Observer observer);
    static void unregisterPreferencesObserver(cookies::UserDefaults& defaults,
                                              const std::vector<cookies::UserDefaults::Token>& tokens);
};

} // namespace quillmoor

/*
 * Provides the program's factory settings and change observation for them. factoryDefaults loads
 * the "Defaults" property list once and caches it. registerFactoryDefaults hands that dictionary
 * to a UserDefaults object. registerPreferencesObserver adds one UserDefaults observer per factory
 * key, and its tokens are later handed to unregisterPreferencesObserver.
 */
#include "DAPreferences.h"

#include "Bundle.h"
#include "Log.h"
#include "PropertyListSerialization.h"

namespace quillmoor {

const cookies::PropertyList::Dictionary& DAPreferences::factoryDefaults() {
    // The lambda runs once, on the first call, and the dictionary is kept for the rest of the run;
    // a missing resource or a file whose root is not a dictionary both give an empty dictionary.
    static const cookies::PropertyList::Dictionary values = [] {
        const auto path = cookies::Bundle::mainBundle().pathForResource("Defaults", "plist");
        if (!path) {
            cookies::Log::message("DAPreferences", "The Defaults resource is missing.");
            return cookies::PropertyList::Dictionary{};
        }
        const auto value = cookies::PropertyListSerialization::propertyListWithContentsOfFile(*path);
        const auto* dictionary = value.asDictionary();
        return dictionary != nullptr ? *dictionary : cookies::PropertyList::Dictionary{};
    }();
    return values;
}

void DAPreferences::registerFactoryDefaults(cookies::UserDefaults& defaults) {
    defaults.registerDefaults(factoryDefaults());
}

std::vector<cookies::UserDefaults::Token>
DAPreferences::registerPreferencesObserver(cookies::UserDefaults& defaults, Observer observer) {
    std::vector<cookies::UserDefaults::Token> tokens;
    // One shared copy of the observer serves every key's callback, however many keys there are.
    auto shared = std::make_shared<Observer>(std::move(observer));
    // Only keys present in the factory dictionary are watched; with an empty dictionary no tokens
    // are returned and nothing is observed.
    for (const auto& [key, value] : factoryDefaults()) {
        tokens.push_back(defaults.addObserver(
            key, [shared](const std::string& changed) { (*shared)("values." + changed); }));
    }
    return tokens;
}

void DAPreferences::unregisterPreferencesObserver(cookies::UserDefaults& defaults,
                                                  const std::vector<cookies::UserDefaults::Token>& tokens) {
    for (const auto token : tokens) {
        defaults.removeObserver(token);
    }
}

} // namespace quillmoor

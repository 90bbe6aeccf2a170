/*
 * Turns archive bytes or a parsed dictionary into a reader. adopt accepts it only as a dictionary
 * with a string "$class"; otherwise the reader stays invalid with an empty class and an empty
 * dictionary. decode and containsValueForKey hide "$class", and nested wraps a key's value in a
 * new reader.
 */
#include "KeyedUnarchiver.h"

#include "KeyedArchiver.h"
#include "Log.h"
#include "PropertyListSerialization.h"

namespace cookies {
namespace {
constexpr const char* kClassName = "KeyedUnarchiver";
}

KeyedUnarchiver::KeyedUnarchiver(const PropertyList::Data& data) {
    // Empty data is logged on its own and never parsed.
    if (data.empty()) {
        Log::message(kClassName, "The archive is empty.");
        return;
    }
    adopt(PropertyListSerialization::propertyListWithData(data));
    if (!valid_) {
        Log::message(kClassName, "The data is not a keyed archive.");
    }
}

KeyedUnarchiver::KeyedUnarchiver(PropertyList dictionary) {
    adopt(std::move(dictionary));
}

void KeyedUnarchiver::adopt(PropertyList dictionary) {
    const auto* className = dictionary[KeyedArchiver::kClassKey].asString();
    if (!dictionary.isDictionary() || className == nullptr) {
        return;
    }
    className_ = *className;
    dictionary_ = std::move(dictionary);
    valid_ = true;
}

bool KeyedUnarchiver::containsValueForKey(const std::string& key) const {
    return key != KeyedArchiver::kClassKey && dictionary_.contains(key);
}

const PropertyList& KeyedUnarchiver::decode(const std::string& key) const {
    // A shared empty value stands in for "$class", so the returned reference stays valid after the
    // call.
    static const PropertyList none;
    return key == KeyedArchiver::kClassKey ? none : dictionary_[key];
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::nested(const std::string& key) const {
    // A nested value must carry its own "$class"; a plain value gives nothing.
    KeyedUnarchiver child(decode(key));
    if (!child.isValid()) {
        return std::nullopt;
    }
    return child;
}

} // namespace cookies

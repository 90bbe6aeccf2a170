/*
 * Builds a record's archive as a dictionary whose "$class" the constructor sets once and encode
 * never overwrites; a property list that fails to serialise gives empty data instead of an error.
 */
#include "KeyedArchiver.h"

#include "PropertyListSerialization.h"

namespace cookies {

KeyedArchiver::KeyedArchiver(const std::string& className) : dictionary_(PropertyList::dictionary()) {
    dictionary_.set(kClassKey, className);
}

void KeyedArchiver::encode(const std::string& key, PropertyList value) {
    if (key == kClassKey) {
        return;
    }
    dictionary_.set(key, std::move(value));
}

PropertyList::Data KeyedArchiver::dataOfDictionary(const PropertyList& dictionary) {
    return PropertyListSerialization::dataWithPropertyList(dictionary,
                                                           PropertyListSerialization::Format::Binary)
        .value_or(PropertyList::Data{});
}

} // namespace cookies

/*
 * Parses property-list bytes and falls back to an empty dictionary for anything that is not one,
 * so callers can always index the result.
 */
#include "DADictionary.h"

#include "PropertyListSerialization.h"

namespace cookies::DADictionary {

PropertyList dictionaryWithData(const PropertyList::Data& data) {
    PropertyList value = PropertyListSerialization::propertyListWithData(data);
    // Any non-dictionary top-level value, such as an array or a string, is replaced by an empty
    // dictionary.
    if (!value.isDictionary()) {
        return PropertyList::dictionary();
    }
    return value;
}

} // namespace cookies::DADictionary

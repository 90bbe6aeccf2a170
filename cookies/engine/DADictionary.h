#pragma once

#include "PropertyList.h"

namespace cookies::DADictionary {

// A dictionary read from property-list bytes; an empty dictionary when the
// bytes hold no property-list dictionary.
PropertyList dictionaryWithData(const PropertyList::Data& data);

} // namespace cookies::DADictionary

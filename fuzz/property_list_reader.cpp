// Feeds arbitrary bytes to the property-list reader and writes back whatever
// it accepted: reading must never crash, and an accepted value must survive
// a round trip through the binary format.
#include "Log.h"
#include "PropertyListSerialization.h"

#include <cstdint>
#include <cstdlib>

using cookies::PropertyList;
using cookies::PropertyListSerialization;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        cookies::Log::setStandardErrorEnabled(false);
        return true;
    }();
    (void)quiet;
    const PropertyList value =
        PropertyListSerialization::propertyListWithData(PropertyList::Data(data, data + size));
    if (value.isNone()) {
        return 0;
    }
    // The binary form holds every value: writing what was read back again
    // must give the same bytes.
    const auto binary =
        PropertyListSerialization::dataWithPropertyList(value, PropertyListSerialization::Format::Binary);
    if (binary) {
        const PropertyList again = PropertyListSerialization::propertyListWithData(*binary);
        const auto rewritten =
            PropertyListSerialization::dataWithPropertyList(again, PropertyListSerialization::Format::Binary);
        if (!rewritten || *rewritten != *binary) {
            std::abort();
        }
    }
    // XML cannot hold every text (control characters), so only reading it back is exercised.
    if (const auto xml =
            PropertyListSerialization::dataWithPropertyList(value, PropertyListSerialization::Format::XML)) {
        (void)PropertyListSerialization::propertyListWithData(*xml);
    }
    return 0;
}

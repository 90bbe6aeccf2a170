// Feeds arbitrary bytes to the property-list interchange readers (the current
// form and the older "sif" one): they must never crash, and contents they
// answer survive being written and read again.
#include "DAInterchangePropertyList.h"
#include "Log.h"
#include "PropertyListSerialization.h"

#include <cstdint>
#include <cstdlib>

using namespace quillmoor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        cookies::Log::setStandardErrorEnabled(false);
        return true;
    }();
    (void)quiet;
    const DAInterchangePropertyList::Data bytes(data, data + size);
    (void)DAInterchangePropertyList::readOlderForm(bytes);
    const auto contents = DAInterchangePropertyList::read(bytes);
    if (!contents) {
        return 0;
    }
    const auto written = cookies::PropertyListSerialization::dataWithPropertyList(
        DAInterchangePropertyList::dictionary(*contents, "2.0.0",
                                              cookies::Date::fromTimeIntervalSince1970(0)),
        cookies::PropertyListSerialization::Format::Binary);
    if (!written) {
        std::abort();
    }
    const auto again = DAInterchangePropertyList::read(*written);
    if (!again || again->keeplist != contents->keeplist || again->blacklist != contents->blacklist ||
        again->rules.size() != contents->rules.size() ||
        again->searches.size() != contents->searches.size() ||
        again->cookies.size() != contents->cookies.size()) {
        std::abort();
    }
    return 0;
}

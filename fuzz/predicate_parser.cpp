// Feeds arbitrary text to the predicate parser, as stored rules, searches and
// imported files are read back: parsing must never crash, and whatever
// parses must evaluate on a domain group without crashing.
#include "DAPredicate.h"
#include "DASourceTabItemValues.h"
#include "Log.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const quillmoor::DASourceTabItem item = [] {
        cookies::Log::setStandardErrorEnabled(false);
        return *quillmoor::DASourceTabItem::initWithDomain(
            "example.com",
            {*cookies::DAHTTPCookie::createCookieWithURL("example.com", "__utma", 1800000000, "v", 3, true)});
    }();
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto predicate =
        quillmoor::DAPredicate::predicateWithFormat(text, {quillmoor::DAPredicateValue("argument"), 4});
    if (predicate) {
        (void)predicate->evaluateWithObject(quillmoor::DASourceTabItemValues::make(item));
    }
    return 0;
}

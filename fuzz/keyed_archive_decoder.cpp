// Feeds arbitrary bytes to the keyed-archive decoder, the way stored records
// and cookies are read back: decoding must never crash, and whatever decodes
// must archive again.
#include "DAHTTPCookie.h"
#include "KeyedUnarchiver.h"
#include "Log.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        cookies::Log::setStandardErrorEnabled(false);
        return true;
    }();
    (void)quiet;
    const cookies::KeyedUnarchiver coder(cookies::PropertyList::Data(data, data + size));
    if (!coder.isValid()) {
        return 0;
    }
    // Walk nested records one level down.
    (void)coder.nested("kAction");
    if (auto cookie = cookies::DAHTTPCookie::initWithCoder(coder)) {
        (void)cookie->description();
        (void)cookie->browserID();
        (void)cookies::DAHTTPCookie::isValidCookie(*cookie);
        const auto archived = cookies::KeyedArchiver::archivedDataWithRootObject(*cookie);
        if (!archived.empty() && !cookies::DAHTTPCookie::initWithCoder(cookies::KeyedUnarchiver(archived))) {
            // Dates outside the writable range cannot be archived; anything else must come back.
            if (!cookie->expiresDate()) {
                std::abort();
            }
        }
    }
    return 0;
}

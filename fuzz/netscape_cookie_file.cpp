// Feeds arbitrary bytes to the reader of cookies.txt files: reading must
// never crash, and the cookies of a file it accepts, written again, read
// back as the same cookies.
#include "DANetscapeCookieFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace quillmoor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto cookies = DANetscapeCookieFile::read(text, 2);
    if (!cookies) {
        return 0;
    }
    const auto again = DANetscapeCookieFile::read(DANetscapeCookieFile::write(*cookies), 2);
    if (!again || again->size() != cookies->size()) {
        std::abort();
    }
    for (std::size_t i = 0; i < cookies->size(); ++i) {
        const auto& a = (*cookies)[i];
        const auto& b = (*again)[i];
        if (a.domain() != b.domain() || a.name() != b.name() || a.value() != b.value() ||
            a.path() != b.path() || a.isSecure() != b.isSecure() || a.isHTTPOnly() != b.isHTTPOnly() ||
            a.isSessionOnly() != b.isSessionOnly()) {
            std::abort();
        }
    }
    return 0;
}

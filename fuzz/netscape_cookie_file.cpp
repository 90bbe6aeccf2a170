// Feeds arbitrary bytes to the reader of cookies.txt files: reading must
// never crash, and the cookies of a file it accepts, written again, read
// back as the same cookies; the import's rules sort them soundly.
#include "DANetscapeCookieFile.h"

#include "FuzzCookieCheck.h"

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
    if (!screensSoundly(*cookies)) {
        std::abort();
    }
    const auto again = DANetscapeCookieFile::read(DANetscapeCookieFile::write(*cookies), 2);
    if (!again || !sameCookies(*cookies, *again)) {
        std::abort();
    }
    return 0;
}

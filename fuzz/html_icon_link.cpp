// Feeds arbitrary bytes to the HTML layer as a page: parsing and the search
// for an icon link must never crash, recurse without bound or loop, and the
// address found is always one line.
#include "DAFaviconFetcher.h"
#include "HTMLParser.h"
#include "Log.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace cookies;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        Log::setStandardErrorEnabled(false);
        return true;
    }();
    (void)quiet;
    static DAFaviconFetcher fetcher(DAFaviconFetcher::Settings{});
    const std::string text(reinterpret_cast<const char*>(data), size);
    const HTMLParser strict(std::vector<std::uint8_t>(data, data + size));
    if (const auto head = strict.head()) {
        (void)head->findChildWithAttribute("rel", "icon", false);
    }
    const std::string address = fetcher.iconAddress("fuzz.example", text);
    if (address.empty() || address.find_first_of("\r\n") != std::string::npos) {
        std::abort();
    }
    return 0;
}

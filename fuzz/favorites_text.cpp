// Feeds arbitrary bytes to the cookie favourites reader and the cookies.txt
// reader: neither may crash or loop; favourites are distinct, non-empty,
// one-line domains of a text beginning with "##"; cookies read from a file
// read back the same after being written.
#include "DACookieFavoritesFile.h"
#include "DANetscapeCookieFile.h"
#include "Log.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

using namespace quillmoor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        cookies::Log::setStandardErrorEnabled(false);
        return true;
    }();
    (void)quiet;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto domains = DACookieFavoritesFile::domains(text)) {
        if (!text.starts_with("##")) {
            std::abort();
        }
        std::set<std::string> seen;
        for (const auto& domain : *domains) {
            if (domain.empty() || domain.find_first_of("\r\n") != std::string::npos ||
                !seen.insert(domain).second) {
                std::abort();
            }
        }
    }
    if (const auto cookies = DANetscapeCookieFile::read(text, 7)) {
        const auto again = DANetscapeCookieFile::read(DANetscapeCookieFile::write(*cookies), 7);
        if (!again || again->size() != cookies->size()) {
            std::abort();
        }
        for (std::size_t i = 0; i < cookies->size(); ++i) {
            const auto& a = (*cookies)[i];
            const auto& b = (*again)[i];
            if (a.name() != b.name() || a.value() != b.value() || a.domain() != b.domain() ||
                a.isSecure() != b.isSecure() || a.isHTTPOnly() != b.isHTTPOnly() ||
                a.isSessionOnly() != b.isSessionOnly()) {
                std::abort();
            }
        }
    }
    return 0;
}

// Feeds arbitrary bytes to the reader of KDE's cookie jar file: reading must
// never crash, a file it accepts is written back byte for byte (when it
// ended its last line), and every cookie line it writes reads back as the
// same cookie.
#include "DAKCookieJarFile.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace cookies;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto jar = DAKCookieJarFile::parse(text);
    if (!jar) {
        return 0;
    }
    if (text.ends_with('\n') && jar->text() != text) {
        std::abort();
    }
    for (const auto& cookie : jar->cookies()) {
        const auto again = DAKCookieJarFile::cookieOfLine(DAKCookieJarFile::lineOf(cookie));
        // A host or name with a quote or blank cannot be written in the file's columns.
        const bool writable =
            cookie.host.find_first_of(" \t\"") == std::string::npos && !cookie.host.empty() &&
            cookie.name.find_first_of(" \t\"") == std::string::npos && !cookie.name.empty() &&
            cookie.domain.find('"') == std::string::npos && cookie.path.find('"') == std::string::npos &&
            cookie.value.find_first_of("\r\n") == std::string::npos &&
            (cookie.value.empty() || (cookie.value.front() != ' ' && cookie.value.front() != '\t')) &&
            (cookie.flags & DAKCookieJarFile::kValueOnly) == 0;
        if (writable &&
            (!again || again->host != cookie.host || again->domain != cookie.domain ||
             again->path != cookie.path || again->expires != cookie.expires || again->name != cookie.name ||
             again->flags != cookie.flags || again->value != cookie.value)) {
            std::abort();
        }
    }
    return 0;
}

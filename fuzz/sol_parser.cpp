// Feeds arbitrary bytes to the shared-object (SOL) header parser: it must
// never crash or read past the bytes, and a name it answers must be the
// bytes the header's 16-bit length names.
#include "DASOLParser.h"
#include "Log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        cookies::Log::setStandardErrorEnabled(false);
        return true;
    }();
    (void)quiet;
    cookies::DASOLParser parser(std::vector<std::uint8_t>(data, data + size));
    const auto name = parser.name();
    if (name) {
        const std::size_t length = (std::size_t{data[16]} << 8) | data[17];
        if (name->size() != length || size < 18 + length ||
            std::memcmp(name->data(), data + 18, length) != 0) {
            std::abort();
        }
        if (!parser.dictionaryRepresentation()) {
            std::abort();
        }
    }
    for (const int format : {0, 3, 7}) {
        parser.setSOLFormat(format);
        for (int type = -1; type < 20; ++type) {
            (void)parser.localizedDescriptionForValueType(type);
        }
    }
    return 0;
}

// Feeds arbitrary bytes to the binary interchange reader: it must never crash
// or read past the bytes; lists it answers are UTF-8 and survive being
// written and read again unchanged.
#include "DABinaryInterchangeFile.h"
#include "Log.h"
#include "TextComparison.h"

#include <cstdint>
#include <cstdlib>

using namespace quillmoor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        cookies::Log::setStandardErrorEnabled(false);
        return true;
    }();
    (void)quiet;
    const DABinaryInterchangeFile::Data bytes(data, data + size);
    const auto lists = DABinaryInterchangeFile::read(bytes);
    if (!lists) {
        return 0;
    }
    if (!DABinaryInterchangeFile::hasMagic(bytes)) {
        std::abort();
    }
    for (const auto* list : {&lists->keeplist, &lists->blacklist}) {
        for (const auto& entry : *list) {
            if (!cookies::TextComparison::isValidUTF8(entry) || entry.find('\0') != std::string::npos) {
                std::abort();
            }
        }
    }
    const auto written = DABinaryInterchangeFile::write(*lists);
    if (written) {
        const auto again = DABinaryInterchangeFile::read(*written);
        if (!again || again->keeplist != lists->keeplist || again->blacklist != lists->blacklist) {
            std::abort();
        }
    }
    return 0;
}

#include "TerminalText.h"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace cookies::TerminalText {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

// U+2400 + code ("␀" … "␟"), U+2421 for DEL.
void appendPicture(std::string& out, UChar32 control) {
    const UChar32 picture = control == 0x7F ? 0x2421 : 0x2400 + control;
    char bytes[U8_MAX_LENGTH];
    std::size_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, picture);
    out.append(bytes, length);
}

// Bidirectional controls (they reorder the rest of the line: a value
// "v\u202Egnp.exe" prints as "vexe.png") and zero-width characters (they hide
// a difference between two names).
bool isInvisibleFormatting(UChar32 code) {
    return u_hasBinaryProperty(code, UCHAR_BIDI_CONTROL) || (code >= 0x200B && code <= 0x200D) ||
           code == 0xFEFF;
}

// A zero-width joiner between two pictographs joins them into one emoji
// ("👨‍👩‍👧"): it is part of the text, not hidden in it.
bool joinsEmoji(UChar32 before, UChar32 after) {
    const auto pictograph = [](UChar32 code) {
        return u_hasBinaryProperty(code, UCHAR_EXTENDED_PICTOGRAPHIC);
    };
    const bool endsEmoji =
        pictograph(before) || before == 0xFE0F || u_hasBinaryProperty(before, UCHAR_EMOJI_MODIFIER);
    return endsEmoji && pictograph(after);
}

} // namespace

std::string printable(std::string_view text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t length = text.size();
    UChar32 previous = -1;
    for (std::size_t i = 0; i < length;) {
        const std::size_t start = i;
        UChar32 code = 0;
        U8_NEXT(bytes, i, length, code);
        UChar32 next = -1;
        if (code == 0x200D && i < length) {
            std::size_t after = i;
            U8_NEXT(bytes, after, length, next);
        }
        const UChar32 before = std::exchange(previous, code);
        if (code < 0) {
            // Each byte of a sequence that is no UTF-8 (a lone 0x9B starts a
            // control sequence on some terminals) is replaced.
            for (std::size_t byte = start; byte < i; ++byte) {
                out += kReplacement;
            }
        } else if (code < 0x20 || code == 0x7F) {
            if (keepLineBreaks && code == '\n') {
                out += '\n';
            } else {
                appendPicture(out, code);
            }
        } else if (code >= 0x80 && code < 0xA0) {
            // The C1 controls; U+009B is CSI on terminals that read them.
            out += kReplacement;
        } else if (isInvisibleFormatting(code) && !(code == 0x200D && joinsEmoji(before, next))) {
            out += fmt::format("<U+{:04X}>", static_cast<std::uint32_t>(code));
        } else {
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

} // namespace cookies::TerminalText

/*
 * Makes text safe to show on a terminal. ASCII control bytes become their visible picture symbols,
 * and line feeds can optionally be kept. Malformed UTF-8 and the C1 controls become U+FFFD, and
 * every other well-formed sequence is copied unchanged. printable walks the bytes once and hands
 * each non-ASCII lead byte to sequenceLength, which checks the whole sequence before anything is
 * copied.
 */
#include "TerminalText.h"

#include <cstdint>

namespace cookies::TerminalText {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD"; // U+FFFD

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 sequence of two or more bytes at the
// start of `text`, 0 when there is none (overlong forms and surrogates are
// not well-formed).
std::size_t sequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    // low and high bound the second byte. E0 needs A0…BF to reject overlong forms, ED needs 80…9F
    // to reject surrogates, and F4 needs 80…8F to stay at or below U+10FFFF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    // The size test comes first, so byte(1) and the loop below never read past the end.
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(byte(i))) {
            return 0;
        }
    }
    return length;
}

// U+2400 + code ("␀" … "␟"), U+2421 for DEL.
void appendPicture(std::string& out, unsigned char control) {
    // Every picture lies in U+2400…U+2421 and so takes three bytes. For example, ESC (0x1B) gives
    // U+241B, written as E2 90 9B.
    const std::uint32_t picture = control == 0x7F ? 0x2421 : 0x2400 + control;
    out += static_cast<char>(0xE0 | (picture >> 12));
    out += static_cast<char>(0x80 | ((picture >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (picture & 0x3F));
}

} // namespace

std::string printable(std::string_view text, bool keepLineBreaks) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if ((byte < 0x20 && !(keepLineBreaks && byte == '\n')) || byte == 0x7F) {
                appendPicture(out, byte);
            } else {
                out += static_cast<char>(byte);
            }
            ++i;
            continue;
        }
        const std::size_t length = sequenceLength(text.substr(i));
        // U+0080 … U+009F, the C1 controls, are C2 80 … C2 9F.
        if (length == 0 || (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0)) {
            out += kReplacement;
            // A bad lead byte skips only itself, so the bytes after it are examined again.
            i += length == 0 ? 1 : length;
            continue;
        }
        out.append(text.substr(i, length));
        i += length;
    }
    return out;
}

} // namespace cookies::TerminalText

#include "URLEncode.h"

#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <utility>

namespace cookies {
namespace {

// HTML 4's named entities for ISO 8859-1, in code point order from U+00A0.
constexpr std::array<std::string_view, 96> kLatin1Entities = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
    "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
    "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
    "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
    "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
    "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};

constexpr char32_t kLatin1EntitiesStart = 0xA0;

// Reserved characters a first escaping pass leaves alone, and their escapes,
// applied in this order.
constexpr std::array<std::pair<char, std::string_view>, 19> kReservedEscapes = {{
    {' ', "%20"}, {'*', "%2A"}, {')', "%29"}, {'(', "%28"}, {'\'', "%27"}, {'!', "%21"}, {'#', "%23"},
    {']', "%5D"}, {'[', "%5B"}, {',', "%2C"}, {'$', "%24"}, {'+', "%2B"},  {'=', "%3D"}, {'&', "%26"},
    {'@', "%40"}, {';', "%3B"}, {'/', "%2F"}, {'?', "%3F"}, {':', "%3A"},
}};

bool isLegalInURL(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return c != '\0' &&
           std::string_view("-._~:/?#[]@!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string replaceAll(std::string_view s, std::string_view what, std::string_view with) {
    std::string out;
    std::size_t from = 0;
    for (auto at = s.find(what); at != std::string_view::npos; at = s.find(what, from)) {
        out.append(s.substr(from, at - from)).append(with);
        from = at + what.size();
    }
    out.append(s.substr(from));
    return out;
}

void appendUTF8(std::string& out, char32_t codePoint) {
    std::uint8_t buffer[U8_MAX_LENGTH];
    int32_t length = 0;
    U8_APPEND_UNSAFE(buffer, length, static_cast<UChar32>(codePoint));
    out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(length));
}

int digitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    return value < base ? value : -1;
}

// The character named by the text between "&#" and ";": decimal digits, or
// "x" (either case, as in HTML) and hexadecimal digits. Nothing when the text
// is not such a number or names no Unicode scalar value. Gives up at the
// first bad digit or once past U+10FFFF, so long junk is not read through.
std::optional<char32_t> parseReference(std::string_view body) {
    int base = 10;
    if (!body.empty() && (body.front() == 'x' || body.front() == 'X')) {
        base = 16;
        body.remove_prefix(1);
    }
    if (body.empty()) {
        return std::nullopt;
    }
    char32_t value = 0;
    for (char c : body) {
        const int digit = digitValue(c, base);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * static_cast<char32_t>(base) + static_cast<char32_t>(digit);
        if (value > 0x10FFFF) {
            return std::nullopt;
        }
    }
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) {
        return std::nullopt;
    }
    return value;
}

std::string decodeNumericReferences(const std::string& in) {
    std::string out;
    std::size_t copied = 0;
    std::size_t searchFrom = 0;
    std::size_t semicolon = std::string::npos;
    while (true) {
        const auto ampersand = in.find("&#", searchFrom);
        if (ampersand == std::string::npos) {
            break;
        }
        // The first ";" after an earlier reference is still the first one
        // after this one when it lies beyond it.
        if (semicolon == std::string::npos || semicolon < ampersand + 2) {
            semicolon = in.find(';', ampersand + 2);
            if (semicolon == std::string::npos) {
                break;
            }
        }
        const auto codePoint =
            parseReference(std::string_view(in).substr(ampersand + 2, semicolon - ampersand - 2));
        if (!codePoint) {
            // Left as it is; a reference may still start inside it.
            searchFrom = ampersand + 2;
            continue;
        }
        out.append(in, copied, ampersand - copied);
        appendUTF8(out, *codePoint);
        copied = semicolon + 1;
        searchFrom = copied;
        semicolon = std::string::npos;
    }
    out.append(in, copied);
    return out;
}

} // namespace

std::string URLEncode::urlencode(std::string_view string) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // First the escaping of characters that may not stand in a URL at all...
    std::string escaped;
    escaped.reserve(string.size());
    for (char c : string) {
        const auto byte = static_cast<unsigned char>(c);
        if (isLegalInURL(byte)) {
            escaped.push_back(c);
        } else {
            escaped.push_back('%');
            escaped.push_back(kHex[byte >> 4]);
            escaped.push_back(kHex[byte & 0x0F]);
        }
    }
    // ...then the reserved ones, which have a meaning in a query.
    for (const auto& [character, escape] : kReservedEscapes) {
        escaped = replaceAll(escaped, std::string_view(&character, 1), escape);
    }
    return escaped;
}

std::optional<std::string> URLEncode::encodeHTMLEntities(std::optional<std::string_view> string) {
    if (!string) {
        return std::nullopt;
    }
    std::string out = replaceAll(*string, "&", "&amp;");
    out = replaceAll(out, "<", "&lt;");
    return replaceAll(out, ">", "&gt;");
}

std::optional<std::string> URLEncode::decodeHTMLEntities(std::optional<std::string_view> string) {
    if (!string) {
        return std::nullopt;
    }
    if (string->find('&') == std::string_view::npos) {
        return std::string(*string);
    }
    // Each entity is replaced everywhere before the next one is looked at, so
    // "&amp;lt;" ends up as "<".
    std::string out = replaceAll(*string, "&amp;", "&");
    out = replaceAll(out, "&lt;", "<");
    out = replaceAll(out, "&gt;", ">");
    out = replaceAll(out, "&quot;", "\"");
    for (std::size_t i = 0; i < kLatin1Entities.size(); ++i) {
        std::string name = "&";
        name.append(kLatin1Entities[i]).push_back(';');
        if (out.find(name) != std::string::npos) {
            std::string character;
            appendUTF8(character, kLatin1EntitiesStart + static_cast<char32_t>(i));
            out = replaceAll(out, name, character);
        }
    }
    return decodeNumericReferences(out);
}

void URLEncode::appendValueForName(std::string& target, std::string_view value, std::string_view name) {
    if (!target.empty()) {
        target.push_back('&');
    }
    target.append(name).push_back('=');
    target.append(urlencode(value));
}

} // namespace cookies

#include "DomainTools.h"

#include "CountryNames.h"
#include "Log.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>

namespace cookies {
namespace {

// Characters, not bytes, of a UTF-8 string: every byte that does not continue a sequence.
std::size_t characterCount(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string lowercase(std::string_view s) {
    if (std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(s);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
    text.toLower(icu::Locale::getRoot());
    std::string out;
    text.toUTF8String(out);
    return out;
}

bool isSchemeCharacter(char c, bool first) {
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first) {
        return alpha;
    }
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

bool isForbiddenInHost(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) {
        return true;
    }
    return std::string_view("\"<>\\^`{|}[]@/?#").find(c) != std::string_view::npos;
}

// The host part of "scheme://[userinfo@]host[:port][/path][?query]".
//
// A deliberately small parser rather than a general URL library: only strings
// of that shape have a host part. A string without "://" (a bare domain, a
// folder name such as "example.com_0.localstorage") has none, nor has one
// with an invalid scheme, an empty host ("file:///..."), a non-numeric port
// or characters that cannot stand in a host name. Non-ASCII letters are
// accepted so that internationalised host names pass through. A bracketed
// IPv6 literal answers the text between the brackets. Only the authority is
// examined; whatever follows it is not validated.
std::optional<std::string_view> urlHost(std::string_view s) {
    const auto separator = s.find("://");
    if (separator == std::string_view::npos || separator == 0) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < separator; ++i) {
        if (!isSchemeCharacter(s[i], i == 0)) {
            return std::nullopt;
        }
    }
    std::string_view authority = s.substr(separator + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }

    std::string_view hostPart;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos) {
            return std::nullopt;
        }
        hostPart = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':') {
                return std::nullopt;
            }
            port = after.substr(1);
        }
        if (hostPart.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos) {
            return std::nullopt;
        }
    } else {
        const auto colon = authority.find(':');
        hostPart = authority.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = authority.substr(colon + 1);
        }
        if (std::any_of(hostPart.begin(), hostPart.end(), isForbiddenInHost)) {
            return std::nullopt;
        }
    }
    if (hostPart.empty() || port.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return hostPart;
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

} // namespace

bool DomainTools::isIP(std::string_view string) {
    // The allowed set includes ":" so that an address with a port
    // ("192.168.0.1:8080") counts as an address too.
    if (string.empty() || string.find_first_not_of("0123456789.:") != std::string_view::npos) {
        return false;
    }
    return std::count(string.begin(), string.end(), '.') == 3;
}

std::optional<std::string> DomainTools::host(std::string_view string) {
    if (characterCount(string) < 3 || string.find('#') != std::string_view::npos) {
        return std::nullopt;
    }
    if (isIP(string)) {
        return std::string(string);
    }

    const std::string spaceFree = replaceAll(string, " ", "");
    std::string candidate(urlHost(spaceFree).value_or(spaceFree));
    if (!candidate.empty() && candidate.front() == '.') {
        candidate.erase(0, 1);
    }
    if (characterCount(candidate) < 4) {
        Log::message("DomainTools", "'" + candidate + "' was improperly formatted, ignoring.");
        return std::nullopt;
    }
    if (candidate.starts_with("www.")) {
        candidate = replaceAll(candidate, "www.", "");
    }

    const auto last = candidate.rfind('.');
    if (last == std::string::npos || last == 0) {
        return lowercase(candidate);
    }
    const auto previous = candidate.rfind('.', last - 1);
    if (previous == std::string::npos) {
        return lowercase(candidate);
    }

    const std::string_view view(candidate);
    const std::size_t lastLabel = characterCount(view.substr(last + 1));
    const std::size_t middleLabel = characterCount(view.substr(previous + 1, last - previous - 1));
    if (lastLabel == 2 && (middleLabel == 2 || middleLabel == 3) && !candidate.ends_with(".se")) {
        // A country second-level domain ("bbc.co.uk"): keep three labels.
        const auto third = previous == 0 ? std::string::npos : candidate.rfind('.', previous - 1);
        return lowercase(third == std::string::npos ? view : view.substr(third + 1));
    }
    return lowercase(view.substr(previous + 1));
}

std::string DomainTools::TLD(std::string_view string) {
    const auto dot = string.rfind('.');
    const std::string_view last = dot == std::string_view::npos ? string : string.substr(dot + 1);
    if (last == "uk") {
        return "gb";
    }
    if (last == "com") {
        return "us";
    }
    if (last == "net" || last == "info") {
        return "N/A";
    }
    return std::string(last);
}

std::string DomainTools::country(std::string_view string) {
    return CountryNames::displayName(TLD(string)).value_or("N/A");
}

} // namespace cookies

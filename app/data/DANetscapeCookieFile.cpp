/*
 * Writes and reads cookies in the Netscape cookie-file layout: one line per cookie of seven
 * tab-separated fields (domain, subdomain flag, path, secure flag, expiry seconds, name, value),
 * with kHttpOnlyPrefix marking HTTP-only cookies. write strips control characters so that each
 * cookie stays one line. read takes a file only whole, answering nothing for text that is not
 * valid UTF-8 or for any malformed cookie line.
 */
#include "DANetscapeCookieFile.h"

#include "TextComparison.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

namespace quillmoor {

namespace {

constexpr std::string_view kHttpOnlyPrefix = "#HttpOnly_";

// Splits at every tab and keeps empty fields: "a\t\tb" gives three fields, and a line with no tab
// gives one.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (true) {
        const auto tab = line.find('\t', start);
        result.push_back(
            line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos) {
            return result;
        }
        start = tab + 1;
    }
}

// Only upper-case TRUE and FALSE count; "true" gives nothing and so fails the line.
std::optional<bool> flag(std::string_view text) {
    if (text == "TRUE") {
        return true;
    }
    if (text == "FALSE") {
        return false;
    }
    return std::nullopt;
}

// Control characters (tabs and line breaks among them) never belong in a
// cookie's fields and would break the line.
bool isControl(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// A text is written without control characters.
std::string clean(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        if (!isControl(c)) {
            result.push_back(c);
        }
    }
    return result;
}

bool hasControl(std::string_view field) {
    return std::any_of(field.begin(), field.end(), isControl);
}

std::optional<cookies::DAHTTPCookie> cookieOfLine(std::string_view line, long browserID) {
    bool httpOnly = false;
    // The prefix is removed before splitting, so the first field holds the bare domain.
    if (line.starts_with(kHttpOnlyPrefix)) {
        httpOnly = true;
        line.remove_prefix(kHttpOnlyPrefix.size());
    }
    auto parts = fields(line);
    // A cookie with an empty value may be written without its last tab.
    if (parts.size() == 6) {
        parts.push_back({});
    }
    // After the padding, any field count other than seven fails the line (one more tab, for
    // instance), as does a control character in any field.
    if (parts.size() != 7 || std::any_of(parts.begin(), parts.end(), hasControl)) {
        return std::nullopt;
    }
    const auto subdomains = flag(parts[1]);
    const auto secure = flag(parts[3]);
    std::int64_t expiry = 0;
    const auto* end = parts[4].data() + parts[4].size();
    // The expiry must be decimal digits filling the whole field and must not be negative: "12x"
    // and "-5" both fail. The domain and name must not be empty.
    const auto parsed = std::from_chars(parts[4].data(), end, expiry);
    if (!subdomains || !secure || parsed.ec != std::errc() || parsed.ptr != end || expiry < 0 ||
        parts[0].empty() || parts[5].empty()) {
        return std::nullopt;
    }
    cookies::DAHTTPCookie::Values values;
    values.domain = std::string(parts[0]);
    // A TRUE subdomain flag adds a leading dot, so "example.com" becomes ".example.com"; FALSE
    // leaves the domain as written.
    if (*subdomains && !values.domain.starts_with('.')) {
        values.domain.insert(0, ".");
    }
    // An empty path stands for "/".
    values.path = parts[2].empty() ? "/" : std::string(parts[2]);
    values.secure = *secure;
    values.httpOnly = httpOnly;
    // An expiry of 0 leaves no expiry date, which makes a session cookie.
    if (expiry != 0) {
        values.expires = cookies::Date::fromTimeIntervalSince1970(static_cast<double>(expiry));
    }
    values.name = std::string(parts[5]);
    values.value = std::string(parts[6]);
    // The browser id is kept as decimal text in the cookie's comment.
    values.comment = std::to_string(browserID);
    return cookies::DAHTTPCookie::cookieWithValues(std::move(values));
}

} // namespace

std::string DANetscapeCookieFile::write(const std::vector<cookies::DAHTTPCookie>& cookies) {
    std::string text = std::string(kHeader) + "\n# Written by Quillmoor.\n\n";
    for (const auto& cookie : cookies) {
        const auto& expires = cookie.expiresDate();
        // Session cookies and cookies without an expiry write 0. Other expiries round to whole
        // seconds with a floor of 1, so that an expiry at or before the epoch is not read back as
        // a session cookie: an expiry of 0.4 seconds writes 1, not 0.
        const long long expiry =
            cookie.isSessionOnly() || !expires
                ? 0
                : static_cast<long long>(std::llround(std::max(1.0, expires->timeIntervalSince1970())));
        const std::string domain = clean(cookie.domain());
        // The subdomain flag comes from the leading dot of the cleaned domain, matching read,
        // which adds the dot back for TRUE.
        text += fmt::format("{}{}\t{}\t{}\t{}\t{}\t{}\t{}\n", cookie.isHTTPOnly() ? kHttpOnlyPrefix : "",
                            domain, domain.starts_with('.') ? "TRUE" : "FALSE", clean(cookie.path()),
                            cookie.isSecure() ? "TRUE" : "FALSE", expiry, clean(cookie.name()),
                            clean(cookie.value()));
    }
    return text;
}

std::optional<std::vector<cookies::DAHTTPCookie>> DANetscapeCookieFile::read(std::string_view text,
                                                                             long browserID) {
    if (!cookies::TextComparison::isValidUTF8(text)) {
        return std::nullopt;
    }
    std::vector<cookies::DAHTTPCookie> result;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Dropping a trailing carriage return accepts files with CRLF line endings.
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        // Lines that hold only spaces and tabs, and lines starting with '#' other than the
        // HTTP-only prefix, are skipped.
        const bool comment = line.starts_with('#') && !line.starts_with(kHttpOnlyPrefix);
        if (line.find_first_not_of(" \t") == std::string_view::npos || comment) {
            continue;
        }
        auto cookie = cookieOfLine(line, browserID);
        if (!cookie) {
            // One bad cookie line discards the whole file rather than only that cookie.
            return std::nullopt;
        }
        result.push_back(std::move(*cookie));
    }
    return result;
}

} // namespace quillmoor

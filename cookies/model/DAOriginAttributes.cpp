#include "DAOriginAttributes.h"

#include <charconv>
#include <vector>

namespace cookies {
namespace {

// Answers -1 for a non-hex character so that callers can reject the escape.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// "+" becomes a space, and "%XX" becomes one byte only when two hex digits follow. Otherwise the
// "%" stays literal: "%28a" gives "(a", while a trailing "%2" stays "%2".
std::string percentDecoded(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexDigit(text[i + 1]);
            const int low = hexDigit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                result += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        result += text[i] == '+' ? ' ' : text[i];
    }
    return result;
}

// As Firefox's URL parameters encode a value: letters, digits and "*-._"
// stay, a space is "+", everything else "%XX".
std::string percentEncoded(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string result;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            c == '*' || c == '-' || c == '.' || c == '_') {
            result += c;
        } else if (c == ' ') {
            result += '+';
        } else {
            result += '%';
            result += kHex[byte >> 4];
            result += kHex[byte & 0xf];
        }
    }
    return result;
}

// The whole text must be one base-10 integer that fits in int64. "", "12x" and " 5" give nothing,
// and a leading "-" is accepted.
std::optional<std::int64_t> number(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Always answers at least one part: "" gives one empty part, and "a,,b" gives three with an empty
// middle.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(at + 1);
    }
}

// Without the parentheses or at least scheme and site, the attributes stay untouched. Extra parts
// set the flag ("f") or the port (a number), and anything else is ignored. For example,
// "(https,site.example,8443,f)" gives scheme https, site site.example, port 8443 and the flag set.
void parsePartitionKey(DAOriginAttributes& attributes, std::string_view key) {
    if (key.size() < 2 || key.front() != '(' || key.back() != ')') {
        return;
    }
    const auto parts = split(key.substr(1, key.size() - 2), ',');
    if (parts.size() < 2) {
        return;
    }
    attributes.partitionScheme = std::string(parts[0]);
    attributes.partitionSite = std::string(parts[1]);
    for (std::size_t i = 2; i < parts.size(); ++i) {
        if (parts[i] == "f") {
            attributes.partitionForeignAncestor = true;
        } else if (auto port = number(parts[i])) {
            attributes.partitionPort = *port;
        }
    }
}

} // namespace

// Text not starting with "^" gives all defaults, and an unreadable id gives 0. Unknown pairs are
// appended undecoded, so they are written back exactly as read.
DAOriginAttributes DAOriginAttributes::parse(std::string_view suffix) {
    DAOriginAttributes attributes;
    if (suffix.empty() || suffix.front() != '^') {
        return attributes;
    }
    for (const auto pair : split(suffix.substr(1), '&')) {
        const auto equals = pair.find('=');
        const std::string_view name = pair.substr(0, equals);
        const std::string value =
            equals == std::string_view::npos ? std::string() : percentDecoded(pair.substr(equals + 1));
        if (name == "userContextId") {
            attributes.userContextId = number(value).value_or(0);
        } else if (name == "privateBrowsingId") {
            attributes.privateBrowsingId = number(value).value_or(0);
        } else if (name == "firstPartyDomain") {
            attributes.firstPartyDomain = value;
        } else if (name == "partitionKey") {
            parsePartitionKey(attributes, value);
        } else if (!pair.empty()) {
            attributes.others += (attributes.others.empty() ? "" : "&") + std::string(pair);
        }
    }
    return attributes;
}

// Order: userContextId, privateBrowsingId, firstPartyDomain, others, then partitionKey. The key is
// written only when a site is set; "(https,site.example)" becomes
// "partitionKey=%28https%2Csite.example%29".
std::string DAOriginAttributes::suffix() const {
    std::string pairs;
    const auto add = [&](std::string_view name, const std::string& value) {
        pairs += pairs.empty() ? "" : "&";
        pairs += name;
        pairs += '=';
        pairs += percentEncoded(value);
    };
    if (userContextId != 0) {
        add("userContextId", std::to_string(userContextId));
    }
    if (privateBrowsingId != 0) {
        add("privateBrowsingId", std::to_string(privateBrowsingId));
    }
    if (!firstPartyDomain.empty()) {
        add("firstPartyDomain", firstPartyDomain);
    }
    if (!others.empty()) {
        pairs += (pairs.empty() ? "" : "&") + others;
    }
    if (!partitionSite.empty()) {
        std::string key = "(" + partitionScheme + "," + partitionSite;
        if (partitionPort) {
            key += "," + std::to_string(*partitionPort);
        }
        if (partitionForeignAncestor) {
            key += ",f";
        }
        add("partitionKey", key + ")");
    }
    return pairs.empty() ? std::string() : "^" + pairs;
}

std::string DAOriginAttributes::partitionTopLevelSite() const {
    if (partitionSite.empty()) {
        return {};
    }
    // An empty scheme is shown as https.
    return (partitionScheme.empty() ? std::string("https") : partitionScheme) + "://" + partitionSite;
}

bool DAOriginAttributes::setPartitionTopLevelSite(std::string_view site, bool foreignAncestor) {
    const auto separator = site.find("://");
    // Needs a non-empty scheme before "://" and some text after it; on false, no field changes.
    if (separator == std::string_view::npos || separator == 0 || separator + 3 >= site.size()) {
        return false;
    }
    std::string_view host = site.substr(separator + 3);
    // These characters would break the "(scheme,site,...)" key when it is written.
    if (host.find_first_of("/,()") != std::string_view::npos) {
        return false;
    }
    partitionScheme = std::string(site.substr(0, separator));
    // Cleared first so that a port from an earlier key does not survive a site without one.
    partitionPort.reset();
    if (const auto colon = host.rfind(':'); colon != std::string_view::npos) {
        if (auto port = number(host.substr(colon + 1))) {
            partitionPort = *port;
        }
        host = host.substr(0, colon);
    }
    partitionSite = std::string(host);
    partitionForeignAncestor = foreignAncestor;
    return true;
}

} // namespace cookies

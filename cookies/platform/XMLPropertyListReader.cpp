/*
 * Turns a libxml2 tree into a PropertyList by recursive descent. read parses the bytes with
 * network access and diagnostics off, unwraps an optional plist root that must hold exactly one
 * element, and passes the value element to valueOf. valueOf dispatches on the element name to
 * small converters for scalars and recurses for arrays and dictionaries, with a depth counter that
 * bounds the recursion. Any broken rule throws Malformed; only read catches it, turning it into an
 * empty result and an optional reason string.
 */
#include "XMLPropertyListReader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

namespace cookies {
namespace {

// Depth counts from 0 at the top value, so values at depths 0 through 512 are accepted; this
// bounds recursion on the native stack.
constexpr int kMaximumDepth = 512;

// Thrown by every helper; carries a short reason for the caller of read.
struct Malformed {
    std::string reason;
};

// The comparison is exact and case-sensitive, so <String> is an unknown element.
bool named(const xmlNode* node, const char* name) {
    return std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

// The element children of a node; anything but whitespace text and comments is an error.
std::vector<const xmlNode*> elementChildren(const xmlNode* node) {
    std::vector<const xmlNode*> children;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        switch (child->type) {
        case XML_ELEMENT_NODE:
            children.push_back(child);
            break;
        case XML_TEXT_NODE: {
            // Only space, tab, LF and CR count as whitespace; any other character, e.g. "a"
            // between two dictionary entries, makes the whole document malformed.
            for (const xmlChar* c = child->content; c != nullptr && *c != 0; ++c) {
                if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') {
                    throw Malformed{"text between elements"};
                }
            }
            break;
        }
        // Comments and processing instructions are skipped. CDATA sections fall to the default
        // branch, so they are refused between elements.
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            break;
        default:
            throw Malformed{"unexpected node"};
        }
    }
    return children;
}

// The text of an element: its text and CDATA children joined.
std::string textOf(const xmlNode* node) {
    // Comments are skipped, so "ab<!--x-->cd" reads as "abcd", and a child element is refused.
    // String contents are kept untrimmed.
    std::string text;
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (child->content != nullptr) {
                text += reinterpret_cast<const char*>(child->content);
            }
        } else if (child->type != XML_COMMENT_NODE) {
            throw Malformed{"markup inside a value"};
        }
    }
    return text;
}

// Text that is all whitespace gives the empty string; e.g. " 42\n" gives "42".
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

PropertyList integerOf(const std::string& raw) {
    const std::string text = trimmed(raw);
    if (text.empty()) {
        throw Malformed{"empty integer"};
    }
    char* end = nullptr;
    errno = 0;
    // A leading minus goes through strtoll, which covers the full signed range; an overflow sets
    // errno and is refused.
    if (text[0] == '-') {
        const long long value = std::strtoll(text.c_str(), &end, 10);
        if (errno != 0 || *end != '\0') {
            throw Malformed{"bad integer"};
        }
        return PropertyList(value);
    }
    // Values up to 2^64-1 are allowed; they keep their 64-bit pattern.
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // strtoull would accept a leading plus, so it is refused here; "+5" fails, and "5x" fails on
    // its trailing character.
    if (errno != 0 || *end != '\0' || text[0] == '+') {
        throw Malformed{"bad integer"};
    }
    // The conversion to signed wraps modulo 2^64, so "18446744073709551615" is stored as -1.
    return PropertyList(static_cast<long long>(value));
}

PropertyList realOf(const std::string& raw) {
    const std::string text = trimmed(raw);
    char* end = nullptr;
    // strtod also accepts forms such as "1e3" (1000), "inf" and "nan"; only text after the number
    // is refused.
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0') {
        throw Malformed{"bad real"};
    }
    return PropertyList(value);
}

PropertyList dateOf(const std::string& raw) {
    const std::string text = trimmed(raw);
    std::tm tm{};
    int consumed = 0;
    // %n records how many characters matched, so trailing text after the Z is refused. The range
    // checks are coarse: day 31 passes in any month, and second 60 allows a leap second.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                    &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &consumed) != 6 ||
        static_cast<std::size_t>(consumed) != text.size() || tm.tm_mon < 1 || tm.tm_mon > 12 ||
        tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60) {
        throw Malformed{"bad date"};
    }
    // struct tm counts years from 1900 and months from 0. timegm reads the fields as UTC, so
    // 1970-01-01T00:00:01Z gives 1 second.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return PropertyList(Date::fromTimeIntervalSince1970(static_cast<double>(::timegm(&tm))));
}

PropertyList dataOf(const std::string& raw) {
    std::string compact;
    compact.reserve(raw.size());
    for (const char c : raw) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            compact += c;
        }
    }
    // Whitespace is removed before the length check. A length that is not a multiple of four is
    // refused, and the INT_MAX bound keeps the int passed to EVP_DecodeBlock exact.
    if (compact.size() % 4 != 0 || compact.size() > INT_MAX) {
        throw Malformed{"bad base64 data"};
    }
    // Every four characters decode to at most three bytes, so this buffer is large enough; "AQI="
    // gets three bytes.
    PropertyList::Data out(compact.size() / 4 * 3);
    const int length = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(compact.data()),
                                       static_cast<int>(compact.size()));
    if (length < 0) {
        throw Malformed{"bad base64 data"};
    }
    // EVP_DecodeBlock counts padding bytes as data; drop them.
    std::size_t size = static_cast<std::size_t>(length);
    // Each trailing '=' removes one byte: "AQI=" decodes to length 3, and its one '=' brings the
    // result to 2 bytes.
    for (std::size_t i = compact.size(); i > 0 && compact[i - 1] == '=' && size > 0; --i) {
        --size;
    }
    out.resize(size);
    return PropertyList(std::move(out));
}

PropertyList valueOf(const xmlNode* node, int depth) {
    if (depth > kMaximumDepth) {
        throw Malformed{"nested too deeply"};
    }
    // Empty elements reach the converters: <string/> gives "", while an empty <integer/> or
    // <real/> is refused.
    if (named(node, "string")) {
        return PropertyList(textOf(node));
    }
    if (named(node, "integer")) {
        return integerOf(textOf(node));
    }
    if (named(node, "real")) {
        return realOf(textOf(node));
    }
    // <true/> and <true> </true> are accepted; <true>1</true> or a child element is refused.
    if (named(node, "true") || named(node, "false")) {
        if (!elementChildren(node).empty() || !trimmed(textOf(node)).empty()) {
            throw Malformed{"boolean with contents"};
        }
        return PropertyList(named(node, "true"));
    }
    if (named(node, "date")) {
        return dateOf(textOf(node));
    }
    if (named(node, "data")) {
        return dataOf(textOf(node));
    }
    if (named(node, "array")) {
        PropertyList::Array items;
        for (const xmlNode* child : elementChildren(node)) {
            items.push_back(valueOf(child, depth + 1));
        }
        return PropertyList(std::move(items));
    }
    // Children must alternate key and value; e.g. <key>a</key><integer>1</integer><key>b</key> is
    // refused for its odd count. A repeated key keeps the later value, and keys are used
    // untrimmed.
    if (named(node, "dict")) {
        PropertyList::Dictionary entries;
        const auto children = elementChildren(node);
        if (children.size() % 2 != 0) {
            throw Malformed{"dictionary key without value"};
        }
        for (std::size_t i = 0; i < children.size(); i += 2) {
            if (!named(children[i], "key")) {
                throw Malformed{"dictionary entry without key"};
            }
            entries[textOf(children[i])] = valueOf(children[i + 1], depth + 1);
        }
        return PropertyList(std::move(entries));
    }
    throw Malformed{"unknown element"};
}

// Installed as libxml2's error callbacks so that parse failures print nothing.
void silentGenericError(void*, const char*, ...) {}
void silentStructuredError(void*, xmlErrorPtr) {}

// Lets unique_ptr free the document on every exit, including a thrown Malformed.
struct DocumentDeleter {
    void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

} // namespace

std::optional<PropertyList> XMLPropertyListReader::read(std::span<const std::uint8_t> data,
                                                        std::string* error) {
    try {
        // The INT_MAX bound keeps the int size given to xmlReadMemory exact.
        if (data.empty() || data.size() > INT_MAX) {
            throw Malformed{"empty or too large"};
        }
        // xmlInitParser runs once across all threads. The error handlers are set on every call
        // because libxml2 keeps them per thread.
        static std::once_flag initialised;
        std::call_once(initialised, [] { xmlInitParser(); });
        // libxml2 reports through per-thread handlers; keep its messages off standard error.
        xmlSetGenericErrorFunc(nullptr, silentGenericError);
        xmlSetStructuredErrorFunc(nullptr, silentStructuredError);
        // No network, no DTD loading, no entity substitution, no error output.
        const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
        // No base address or encoding is passed, so libxml2 takes the encoding from the document
        // itself.
        std::unique_ptr<xmlDoc, DocumentDeleter> doc(xmlReadMemory(reinterpret_cast<const char*>(data.data()),
                                                                   static_cast<int>(data.size()), nullptr,
                                                                   nullptr, options));
        if (!doc) {
            throw Malformed{"not well-formed XML"};
        }
        const xmlNode* root = xmlDocGetRootElement(doc.get());
        if (root == nullptr) {
            throw Malformed{"no root element"};
        }
        // A bare value element without the plist wrapper is also accepted as the root.
        if (named(root, "plist")) {
            const auto children = elementChildren(root);
            if (children.size() != 1) {
                throw Malformed{"plist must hold one value"};
            }
            root = children.front();
        }
        return valueOf(root, 0);
    } catch (const Malformed& failure) {
        // error is left untouched on success.
        if (error != nullptr) {
            *error = failure.reason;
        }
        return std::nullopt;
    }
}

} // namespace cookies

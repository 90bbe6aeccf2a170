#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cookies {

// The "Cookies.binarycookies" file of the platform's shared cookie storage:
// a header ("cook", page count and page sizes, big-endian), pages of cookie
// records (little-endian), a checksum over the pages and a trailer (a
// signature, the length of a binary property list, and that list).
//
// Reading is all or nothing: bytes that do not hold a whole, consistent
// file (wrong sizes, offsets outside their page, strings without their end,
// a checksum that does not match) give nothing, so that a damaged file is
// never rewritten. Records are kept with their original bytes; writing a
// file copies those of unchanged records as they were, so fields this
// reader does not interpret (ports, comment URLs, unknown flags) survive.
class BinaryCookiesFile {
  public:
    using Bytes = std::vector<std::uint8_t>;

    static constexpr std::uint32_t kSecureFlag = 1;
    static constexpr std::uint32_t kHTTPOnlyFlag = 4;

    struct Record {
        std::string domain;
        std::string name;
        std::string path;
        std::string value;
        std::optional<std::string> comment;
        std::uint32_t flags = 0;
        // Seconds since 2001-01-01 00:00 UTC.
        double expiry = 0;
        double creation = 0;
        // Whether the strings are valid UTF-8 text; a record that is not is
        // kept in the file but cannot be shown as a cookie.
        bool isText = true;
        // The record's bytes as read; empty for a record made here.
        Bytes raw;

        bool isSecure() const { return (flags & kSecureFlag) != 0; }
        bool isHTTPOnly() const { return (flags & kHTTPOnlyFlag) != 0; }
        // The bytes of the record: the original ones, or a new encoding.
        Bytes encoded() const;
    };

    struct Page {
        std::vector<Record> records;
    };

    std::vector<Page> pages;
    // Everything after the checksum: signature, property-list length and list.
    Bytes trailer = defaultTrailer();

    // Parses a whole file; nothing, with the reason in `problem`, when the
    // bytes are not one.
    static std::optional<BinaryCookiesFile> read(const Bytes& bytes, std::string* problem = nullptr);
    // The file's bytes, checksum included.
    Bytes data() const;

    // The checksum of the pages of a file: the sum of every fourth byte of each page.
    static std::uint32_t checksum(const std::vector<Bytes>& pages);
    // The trailer of a new file: the acceptance policy "only from main document domain".
    static Bytes defaultTrailer();
};

} // namespace cookies

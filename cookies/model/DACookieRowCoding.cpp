/*
 * Packs a list of cookies into one compact byte string and reads it back. encoded() writes the
 * header, the row count, then one row per cookie: a flags byte, the four required texts, the
 * optional texts and expiry its flags announce, the three store texts, a bitmask of the known
 * store numbers followed by those numbers, and the extras as an embedded property list. Writer and
 * Reader hold the variable-length integer, zig-zag, length-prefixed text and little-endian double
 * formats. decoded() mirrors encoded() field for field, so the two must change together.
 */
#include "DACookieRowCoding.h"

#include "PropertyListSerialization.h"

#include <array>
#include <bit>
#include <cstdint>

namespace cookies {

namespace {

// The first bytes of a list: the coding and its version.
constexpr std::string_view kMagic = "QMCR\x01";

using Columns = DACookieStoreColumns;
// The position in this array is both a field's bit in the row's "known" mask and its place in the
// row. Encoder and decoder walk the same array, so reordering or inserting entries changes the
// layout of every list already written. Twelve entries fit easily in the 64-bit mask.
constexpr std::array<std::int64_t Columns::*, 12> kNumbers{
    &Columns::crossSiteAncestor, &Columns::sourceScheme,         &Columns::sourcePort,
    &Columns::creation,          &Columns::lastAccess,           &Columns::lastUpdate,
    &Columns::priority,          &Columns::sourceType,           &Columns::valueEncryption,
    &Columns::schemeMap,         &Columns::partitionedAttribute, &Columns::inBrowserElement,
};

// One bit per boolean and per optional field, packed into the row's first byte. For example,
// secure, HTTP-only and an expiry give 1 + 2 + 64 = 67. All eight bits are in use, so another flag
// needs a second byte.
enum Flag : std::uint8_t {
    kSecure = 1,
    kHTTPOnly = 2,
    kDiscard = 4,
    kComment = 8,
    kSameSite = 16,
    kOriginURL = 32,
    kExpires = 64,
    kExtras = 128,
};

// Appends to the caller's buffer through a reference, so a Writer must not outlive that buffer.
class Writer {
  public:
    explicit Writer(PropertyList::Data& out) : out_(out) {}
    // Seven bits per byte, lowest bits first, with the high bit meaning more bytes follow. For
    // example, 300 becomes 0xAC 0x02. Values below 128 take one byte; a full 64-bit value takes
    // ten.
    void number(std::uint64_t value) {
        while (value >= 0x80) {
            out_.push_back(static_cast<std::uint8_t>((value & 0x7f) | 0x80));
            value >>= 7;
        }
        out_.push_back(static_cast<std::uint8_t>(value));
    }
    // Zig-zag, so that small negative numbers stay short.
    void signedNumber(std::int64_t value) {
        // The arithmetic shift gives all ones for a negative value, so 0, -1, 1 and -2 map to 0,
        // 1, 2 and 3.
        number((static_cast<std::uint64_t>(value) << 1) ^ static_cast<std::uint64_t>(value >> 63));
    }
    void text(std::string_view value) {
        // A length prefix and no terminator, so a text may hold any byte, including zero.
        number(value.size());
        out_.insert(out_.end(), value.begin(), value.end());
    }
    void byte(std::uint8_t value) { out_.push_back(value); }
    void real(double value) {
        // Stored as eight bytes, least significant first, whatever the host's byte order, so the
        // exact bit pattern comes back.
        auto bits = std::bit_cast<std::uint64_t>(value);
        for (int i = 0; i < 8; ++i, bits >>= 8) {
            out_.push_back(static_cast<std::uint8_t>(bits & 0xff));
        }
    }

  private:
    PropertyList::Data& out_;
};

class Reader {
  public:
    explicit Reader(std::string_view in) : in_(in) {}
    // Once a read fails, ok_ stays false and later reads yield zero or empty values, so callers
    // need to check it only once, at the end.
    bool ok() const { return ok_; }
    bool atEnd() const { return in_.empty(); }
    std::uint64_t number() {
        std::uint64_t value = 0;
        // Reads at most ten bytes. Input that runs out, or ten bytes that all carry the
        // continuation bit, marks the reader failed.
        for (int shift = 0; shift < 64; shift += 7) {
            if (in_.empty()) {
                break;
            }
            const auto part = static_cast<std::uint8_t>(in_.front());
            in_.remove_prefix(1);
            value |= static_cast<std::uint64_t>(part & 0x7f) << shift;
            if ((part & 0x80) == 0) {
                return value;
            }
        }
        ok_ = false;
        return 0;
    }
    std::int64_t signedNumber() {
        const auto value = number();
        // Undoes the zig-zag: 3 gives (3 >> 1) ^ -1 = -2.
        return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
    }
    std::string_view bytes(std::uint64_t size) {
        // A size beyond what remains fails without consuming anything. A successful result is a
        // view into the caller's data.
        if (size > in_.size()) {
            ok_ = false;
            return {};
        }
        const auto part = in_.substr(0, size);
        in_.remove_prefix(size);
        return part;
    }
    // The text is copied because the decoded cookies must own their strings after the input is
    // gone.
    std::string text() { return std::string(bytes(number())); }
    std::uint8_t byte() {
        const auto part = bytes(1);
        return part.empty() ? 0 : static_cast<std::uint8_t>(part.front());
    }
    double real() {
        const auto part = bytes(8);
        std::uint64_t bits = 0;
        // Rebuilds the bits from the last byte backward, matching Writer::real. On short input the
        // part is empty, so the result is 0.0 and the reader is already failed.
        for (std::size_t i = part.size(); i-- > 0;) {
            bits = (bits << 8) | static_cast<std::uint8_t>(part[i]);
        }
        return std::bit_cast<double>(bits);
    }

  private:
    std::string_view in_;
    bool ok_ = true;
};

} // namespace

PropertyList::Data DACookieRowCoding::encoded(const std::vector<DAHTTPCookie>& cookies) {
    // The texts and at most the numbers of every row, so that megabytes of
    // rows are not copied again each time the buffer grows.
    std::size_t estimate = kMagic.size() + 10;
    for (const auto& cookie : cookies) {
        const auto& f = *cookie.fields_;
        const auto size = [](const std::optional<std::string>& text) { return text ? text->size() : 0; };
        estimate += 64 + f.name.size() + f.value.size() + f.domain.size() + f.path.size() + size(f.comment) +
                    size(f.sameSite) + size(f.originURL) + f.store.host.size() + f.store.partition.size() +
                    f.store.originAttributes.size();
    }
    PropertyList::Data out;
    out.reserve(estimate);
    out.assign(kMagic.begin(), kMagic.end());
    Writer writer(out);
    // The count comes first so the decoder can bound it and reserve space before reading any rows.
    writer.number(cookies.size());
    for (const auto& cookie : cookies) {
        const auto& f = *cookie.fields_;
        std::uint8_t flags = 0;
        for (const auto& [set, flag] : std::array<std::pair<bool, Flag>, 8>{{
                 {f.secure, kSecure},
                 {f.httpOnly, kHTTPOnly},
                 {f.discard, kDiscard},
                 {f.comment.has_value(), kComment},
                 {f.sameSite.has_value(), kSameSite},
                 {f.originURL.has_value(), kOriginURL},
                 {f.expires.has_value(), kExpires},
                 {!f.extras.empty(), kExtras},
             }}) {
            // Each present optional field sets its bit, which the decoder uses to know whether
            // that field's bytes follow.
            flags |= set ? flag : 0;
        }
        writer.byte(flags);
        for (const auto* field : {&f.name, &f.value, &f.domain, &f.path}) {
            writer.text(*field);
        }
        for (const auto* field : {&f.comment, &f.sameSite, &f.originURL}) {
            // An absent optional text writes nothing at all; its cleared flag bit is the only
            // trace.
            if (*field) {
                writer.text(**field);
            }
        }
        if (f.expires) {
            // Expiry travels as seconds since 1970 in a double, so fractional seconds survive.
            writer.real(f.expires->timeIntervalSince1970());
        }
        for (const auto* field : {&f.store.host, &f.store.partition, &f.store.originAttributes}) {
            writer.text(*field);
        }
        // Which numbers the store knows, then those numbers.
        std::uint64_t known = 0;
        for (std::size_t i = 0; i < kNumbers.size(); ++i) {
            // kUnknown values are left out of the mask and never written, so the decoder leaves
            // them at their default. For example, if only creation and priority are known, the
            // mask is bits 3 and 6, which is 72.
            known |= Columns::known(f.store.*kNumbers[i]) ? (1ULL << i) : 0;
        }
        writer.number(known);
        for (std::size_t i = 0; i < kNumbers.size(); ++i) {
            if ((known & (1ULL << i)) != 0) {
                writer.signedNumber(f.store.*kNumbers[i]);
            }
        }
        if (!f.extras.empty()) {
            const auto data = PropertyListSerialization::dataWithPropertyList(
                PropertyList(f.extras), PropertyListSerialization::Format::Binary);
            writer.text(data ? std::string_view(reinterpret_cast<const char*>(data->data()), data->size())
                             : std::string_view());
        }
    }
    return out;
}

// Reads fields in exactly the order encoded() wrote them.
std::optional<std::vector<DAHTTPCookie>> DACookieRowCoding::decoded(std::string_view data) {
    if (!data.starts_with(kMagic)) {
        return std::nullopt;
    }
    Reader reader(data.substr(kMagic.size()));
    const auto count = reader.number();
    std::vector<DAHTTPCookie> cookies;
    // Every row takes more than 8 bytes: a count beyond that is no list of ours.
    if (!reader.ok() || count > data.size() / 8) {
        return std::nullopt;
    }
    // Safe to reserve because the count was bounded by the input size just above.
    cookies.reserve(count);
    // Stops early once a read fails; the check after the loop then rejects the whole list.
    for (std::uint64_t n = 0; n < count && reader.ok(); ++n) {
        DAHTTPCookie::Fields f;
        const auto flags = reader.byte();
        f.secure = (flags & kSecure) != 0;
        f.httpOnly = (flags & kHTTPOnly) != 0;
        f.discard = (flags & kDiscard) != 0;
        for (auto* field : {&f.name, &f.value, &f.domain, &f.path}) {
            *field = reader.text();
        }
        for (const auto& [field, flag] : {std::pair{&f.comment, kComment}, std::pair{&f.sameSite, kSameSite},
                                          std::pair{&f.originURL, kOriginURL}}) {
            if ((flags & flag) != 0) {
                *field = reader.text();
            }
        }
        if ((flags & kExpires) != 0) {
            f.expires = Date::fromTimeIntervalSince1970(reader.real());
        }
        for (auto* field : {&f.store.host, &f.store.partition, &f.store.originAttributes}) {
            *field = reader.text();
        }
        const auto known = reader.number();
        for (std::size_t i = 0; i < kNumbers.size(); ++i) {
            if ((known & (1ULL << i)) != 0) {
                f.store.*kNumbers[i] = reader.signedNumber();
            }
        }
        if ((flags & kExtras) != 0) {
            const auto extras = PropertyListSerialization::propertyListWithData(reader.text());
            const auto* dictionary = extras.asDictionary();
            if (dictionary == nullptr) {
                // Extras that do not parse to a dictionary reject the whole list rather than just
                // dropping that one cookie's extras.
                return std::nullopt;
            }
            f.extras = *dictionary;
        }
        // The browser ID and hash are not stored in the row; fromFields derives them again from
        // the decoded fields.
        cookies.push_back(DAHTTPCookie::fromFields(std::move(f)));
    }
    // Leftover bytes after the last row also reject the list, as does a failure in any read.
    if (!reader.ok() || !reader.atEnd()) {
        return std::nullopt;
    }
    return cookies;
}

} // namespace cookies

/*
 * Parses a binary property list held in a byte span into a PropertyList tree, all or nothing.
 * `read` checks the header, then a Parser takes the widths, object count, top object and
 * offset-table position from the 32-byte trailer and walks the objects recursively from the top
 * one. Every failure throws Malformed, which `read` turns into nothing plus the reason, so no
 * partial tree is ever returned. During the walk the parser keeps two kinds of shared state: a
 * flag for each object on the current path, used to refuse cycles, and a budget that each object
 * and payload byte uses up.
 */
#include "BinaryPropertyListReader.h"

#include "TextComparison.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstring>
#include <vector>

namespace cookies {
namespace {

// The trailer is the last 32 bytes: six bytes the parser skips, the offset width, the reference
// width, then three 8-byte big-endian numbers (object count, top object, offset table position).
constexpr std::size_t kTrailerSize = 32;
// Bounds the recursion of `object`, so deeply nested input is refused and does not exhaust the
// stack.
constexpr int kMaximumDepth = 512;

struct Malformed {
    const char* reason;
};

class Parser {
  public:
    explicit Parser(std::span<const std::uint8_t> data) : data_(data) {}

    PropertyList parse() {
        // The minimum is the 8-byte header plus the trailer; anything shorter cannot hold even one
        // object.
        if (data_.size() < 8 + kTrailerSize) {
            throw Malformed{"too short"};
        }
        const std::uint8_t* trailer = data_.data() + data_.size() - kTrailerSize;
        offsetSize_ = trailer[6];
        refSize_ = trailer[7];
        objectCount_ = bigEndian(trailer + 8, 8);
        const std::uint64_t top = bigEndian(trailer + 16, 8);
        offsetTable_ = bigEndian(trailer + 24, 8);
        // Widths must fit the 64-bit accumulator of bigEndian; a width of zero would make every
        // reference read as 0.
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) {
            throw Malformed{"bad integer sizes in trailer"};
        }
        const std::uint64_t objectArea = data_.size() - kTrailerSize;
        // The table must fit between its start and the trailer. `offsetTable_ > objectArea` is
        // tested first, so the subtraction cannot wrap, and the count is compared after dividing,
        // so nothing overflows. Example: an area of 100 bytes, a table at 90 and 2-byte offsets
        // allow at most 5 objects.
        if (objectCount_ == 0 || top >= objectCount_ || offsetTable_ < 8 || offsetTable_ > objectArea ||
            objectCount_ > (objectArea - offsetTable_) / offsetSize_) {
            throw Malformed{"bad offset table"};
        }
        // Objects must lie before the offset table; `bytes` measures against this end, so no
        // object can read table or trailer bytes as its content.
        objectAreaEnd_ = offsetTable_;
        onPath_.assign(objectCount_, false);
        // A generous budget: shared references may repeat objects, but not
        // blow a small file up into gigabytes.
        budget_ = 1000000 + 64 * static_cast<std::uint64_t>(data_.size());
        // Only the object named as top in the trailer is the root; objects it never reaches are
        // not read at all.
        return object(top, 0);
    }

  private:
    std::uint64_t bigEndian(const std::uint8_t* p, std::size_t n) const {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < n; ++i) {
            value = (value << 8) | p[i];
        }
        return value;
    }

    // Bytes [offset, offset + length) of the object area.
    const std::uint8_t* bytes(std::uint64_t offset, std::uint64_t length) const {
        // Written as two comparisons so `offset + length` is never computed and cannot wrap.
        if (offset > objectAreaEnd_ || length > objectAreaEnd_ - offset) {
            throw Malformed{"object runs past the object area"};
        }
        return data_.data() + offset;
    }

    std::uint64_t offsetOf(std::uint64_t ref) const {
        if (ref >= objectCount_) {
            throw Malformed{"reference out of range"};
        }
        // This read stays in bounds because `ref < objectCount_` and parse checked that
        // objectCount_ entries of offsetSize_ bytes fit after offsetTable_.
        const std::uint64_t at = offsetTable_ + ref * offsetSize_;
        const std::uint64_t offset = bigEndian(data_.data() + at, offsetSize_);
        // An offset below 8 would point into the header; one at or past the end would leave no
        // marker byte.
        if (offset < 8 || offset >= objectAreaEnd_) {
            throw Malformed{"object offset out of range"};
        }
        return offset;
    }

    // A shared object is parsed again at each reference, so every occurrence is charged again;
    // this is what stops a small file from expanding without limit.
    void spend(std::uint64_t amount) {
        if (amount > budget_) {
            throw Malformed{"document expands too far"};
        }
        budget_ -= amount;
    }

    // The count that follows a marker: its low nibble, or an integer object after it.
    std::uint64_t count(std::uint8_t marker, std::uint64_t& cursor) {
        // Marker 0x53, for example, gives 3 directly. A low nibble of 0xf means an integer object
        // follows, with marker 0x10 to 0x13 for widths of 1, 2, 4 or 8 bytes, and cursor moves
        // past it.
        const std::uint8_t low = marker & 0x0f;
        if (low != 0x0f) {
            return low;
        }
        const std::uint8_t intMarker = *bytes(cursor, 1);
        if ((intMarker & 0xf0) != 0x10 || (intMarker & 0x0f) > 3) {
            throw Malformed{"bad length field"};
        }
        const std::size_t width = std::size_t{1} << (intMarker & 0x0f);
        const std::uint64_t value = bigEndian(bytes(cursor + 1, width), width);
        cursor += 1 + width;
        return value;
    }

    // Reads big-endian UTF-16 units. A lead unit followed by a trail unit becomes one code point:
    // D83D DE00 gives U+1F600, which is written as four UTF-8 bytes. A lone lead or lone trail
    // stays a surrogate and is refused.
    std::string utf8FromUTF16(const std::uint8_t* p, std::uint64_t units) {
        std::string out;
        out.reserve(units);
        for (std::uint64_t i = 0; i < units;) {
            UChar32 c = static_cast<UChar32>((p[2 * i] << 8) | p[2 * i + 1]);
            ++i;
            if (U16_IS_LEAD(c) && i < units) {
                const UChar32 trail = static_cast<UChar32>((p[2 * i] << 8) | p[2 * i + 1]);
                if (U16_IS_TRAIL(trail)) {
                    c = U16_GET_SUPPLEMENTARY(c, trail);
                    ++i;
                }
            }
            if (U_IS_SURROGATE(c)) {
                throw Malformed{"unpaired surrogate in text"};
            }
            char buffer[4];
            int32_t length = 0;
            // Four bytes are always enough here, because c is never a surrogate and never above
            // U+10FFFF.
            U8_APPEND_UNSAFE(buffer, length, c);
            out.append(buffer, static_cast<std::size_t>(length));
        }
        return out;
    }

    static void requireUTF8(const std::string& text) {
        if (!TextComparison::isValidUTF8(text)) {
            throw Malformed{"text is not valid UTF-8"};
        }
    }

    std::uint64_t reference(std::uint64_t at) { return bigEndian(bytes(at, refSize_), refSize_); }

    // Parses object number `ref` and, for containers, all of its descendants; `depth` counts the
    // containers above it.
    PropertyList object(std::uint64_t ref, int depth) {
        if (depth > kMaximumDepth) {
            throw Malformed{"nested too deeply"};
        }
        // offsetOf rejects an out-of-range ref before onPath_ is indexed with it.
        const std::uint64_t offset = offsetOf(ref);
        // Only containers still being parsed are flagged, so an object that two siblings both
        // share is accepted, while a container that reaches itself is refused.
        if (onPath_[ref]) {
            throw Malformed{"reference cycle"};
        }
        spend(1);
        const std::uint8_t marker = *bytes(offset, 1);
        std::uint64_t cursor = offset + 1;
        const std::uint8_t low = marker & 0x0f;
        switch (marker >> 4) {
        case 0x0:
            // 0x08 is false and 0x09 is true; 0x00 and 0x0f both give an empty (None) value.
            if (marker == 0x08 || marker == 0x09) {
                return PropertyList(marker == 0x09);
            }
            if (marker == 0x00 || marker == 0x0f) {
                return {};
            }
            break;
        case 0x1: {
            // A low nibble of 0 to 4 gives widths of 1, 2, 4, 8 and 16 bytes; anything larger
            // falls through to "unknown object type".
            if (low > 4) {
                break;
            }
            const std::size_t width = std::size_t{1} << low;
            const std::uint8_t* p = bytes(cursor, width);
            // 16-byte integers hold values beyond the signed range; keep their low 64 bits.
            const std::uint64_t value = width == 16 ? bigEndian(p + 8, 8) : bigEndian(p, width);
            // Values of 1, 2 and 4 bytes are zero-extended, so they stay non-negative; an 8-byte
            // value keeps its two's-complement sign through the cast.
            return PropertyList(static_cast<long long>(value));
        }
        case 0x2: {
            if (low == 2) {
                // The bytes are assembled big-endian and then copied bit for bit into the float,
                // so the host byte order does not matter.
                const std::uint32_t bits = static_cast<std::uint32_t>(bigEndian(bytes(cursor, 4), 4));
                float f = 0;
                std::memcpy(&f, &bits, 4);
                return PropertyList(static_cast<double>(f));
            }
            if (low == 3) {
                const std::uint64_t bits = bigEndian(bytes(cursor, 8), 8);
                double d = 0;
                std::memcpy(&d, &bits, 8);
                return PropertyList(d);
            }
            break;
        }
        case 0x3: {
            if (marker != 0x33) {
                break;
            }
            // The 8 bytes are a double counting seconds from the reference date that Date's
            // factory expects.
            const std::uint64_t bits = bigEndian(bytes(cursor, 8), 8);
            double d = 0;
            std::memcpy(&d, &bits, 8);
            return PropertyList(Date::fromTimeIntervalSinceReferenceDate(d));
        }
        case 0x4: {
            const std::uint64_t length = count(marker, cursor);
            // bytes() is checked before spend(), so a length that is too long fails as out of
            // range, not as an exhausted budget.
            const std::uint8_t* p = bytes(cursor, length);
            spend(length);
            return PropertyList(PropertyList::Data(p, p + length));
        }
        case 0x5: {
            const std::uint64_t length = count(marker, cursor);
            const std::uint8_t* p = bytes(cursor, length);
            spend(length);
            for (std::uint64_t i = 0; i < length; ++i) {
                if (p[i] >= 0x80) {
                    throw Malformed{"ASCII text with a non-ASCII byte"};
                }
            }
            return PropertyList(std::string(reinterpret_cast<const char*>(p), length));
        }
        case 0x6: {
            const std::uint64_t units = count(marker, cursor);
            // Testing the unit count against half the area before doubling it keeps `units * 2`
            // from wrapping.
            if (units > objectAreaEnd_ / 2) {
                throw Malformed{"text runs past the object area"};
            }
            const std::uint8_t* p = bytes(cursor, units * 2);
            spend(units * 2);
            return PropertyList(utf8FromUTF16(p, units));
        }
        case 0x7: {
            const std::uint64_t length = count(marker, cursor);
            const std::uint8_t* p = bytes(cursor, length);
            spend(length);
            std::string text(reinterpret_cast<const char*>(p), length);
            requireUTF8(text);
            return PropertyList(std::move(text));
        }
        case 0x8: {
            // The low nibble 0 to 15 gives a width of 1 to 16 bytes; the value comes back as a
            // plain integer.
            const std::size_t width = low + 1u;
            return PropertyList(static_cast<long long>(bigEndian(bytes(cursor, width), width)));
        }
        // Markers 0xA, 0xB and 0xC are all read as a plain array of references.
        case 0xA:
        case 0xB:
        case 0xC: {
            const std::uint64_t n = count(marker, cursor);
            // This bound is checked before the multiplication, so `n * refSize_` cannot wrap.
            if (n > objectAreaEnd_ / refSize_) {
                throw Malformed{"array runs past the object area"};
            }
            // Called only for its bounds check: a truncated reference list fails before any child
            // is parsed or any memory is reserved.
            bytes(cursor, n * refSize_);
            // Charging n before `reserve` keeps the reserved capacity within the budget.
            spend(n);
            onPath_[ref] = true;
            PropertyList::Array items;
            items.reserve(n);
            for (std::uint64_t i = 0; i < n; ++i) {
                items.push_back(object(reference(cursor + i * refSize_), depth + 1));
            }
            // The flag is cleared after all children are parsed, so later siblings may refer to
            // this container again. On a throw the flags stay set, but the parser is then
            // discarded.
            onPath_[ref] = false;
            return PropertyList(std::move(items));
        }
        case 0xD: {
            const std::uint64_t n = count(marker, cursor);
            if (n > objectAreaEnd_ / (2 * refSize_)) {
                throw Malformed{"dictionary runs past the object area"};
            }
            // A dictionary holds n key references followed by n value references; all 2n are
            // bounds-checked at once.
            bytes(cursor, 2 * n * refSize_);
            spend(n);
            onPath_[ref] = true;
            PropertyList::Dictionary entries;
            for (std::uint64_t i = 0; i < n; ++i) {
                const PropertyList key = object(reference(cursor + i * refSize_), depth + 1);
                const auto* text = key.asString();
                if (text == nullptr) {
                    throw Malformed{"dictionary key is no text"};
                }
                // If a key appears twice, the later value replaces the earlier one.
                entries[*text] = object(reference(cursor + (n + i) * refSize_), depth + 1);
            }
            onPath_[ref] = false;
            return PropertyList(std::move(entries));
        }
        default:
            break;
        }
        throw Malformed{"unknown object type"};
    }

    std::span<const std::uint8_t> data_;
    std::uint8_t offsetSize_ = 0;
    std::uint8_t refSize_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t offsetTable_ = 0;
    std::uint64_t objectAreaEnd_ = 0;
    std::uint64_t budget_ = 0;
    std::vector<bool> onPath_;
};

} // namespace

bool BinaryPropertyListReader::looksBinary(std::span<const std::uint8_t> data) {
    // Only the seven bytes "bplist0" are compared; the eighth, the version digit, is not checked,
    // but it must be present.
    return data.size() >= 8 && std::memcmp(data.data(), "bplist0", 7) == 0;
}

// Each call uses a new Parser, so no state carries over between calls; the reason goes to `error`
// only when one was passed.
std::optional<PropertyList> BinaryPropertyListReader::read(std::span<const std::uint8_t> data,
                                                           std::string* error) {
    try {
        if (!looksBinary(data)) {
            throw Malformed{"no binary property-list header"};
        }
        return Parser(data).parse();
    } catch (const Malformed& failure) {
        if (error != nullptr) {
            *error = failure.reason;
        }
        return std::nullopt;
    }
}

} // namespace cookies

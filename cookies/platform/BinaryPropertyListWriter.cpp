/*
 * Serializes a PropertyList tree into binary property-list bytes in two passes. `count` walks the
 * tree first to total the objects and payload bytes; these fix the reference width and the buffer
 * size. `emit` then writes each object depth-first, records its offset and fills each container's
 * reference slots once its children have been written. `write` appends the offset table and the
 * 32-byte trailer, with object 0 as the top. A None value anywhere throws Unwritable, and the
 * public write then gives nothing.
 */
#include "BinaryPropertyListWriter.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <cstring>
#include <vector>

namespace cookies {
namespace {

using Bytes = PropertyList::Data;

struct Unwritable {};

// Most significant byte first: 0x1234 with a width of 2 gives 12 34.
void appendBigEndian(Bytes& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = width; i > 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * (i - 1))));
    }
}

// The smallest of 1, 2, 4 or 8 bytes that holds the value; 300, for example, needs 2.
std::size_t widthFor(std::uint64_t value) {
    if (value <= 0xff) {
        return 1;
    }
    if (value <= 0xffff) {
        return 2;
    }
    if (value <= 0xffffffffULL) {
        return 4;
    }
    return 8;
}

// A negative number always takes 8 bytes (marker 0x13), since its high bits are set; -1 gives 13
// followed by eight FF bytes. A non-negative one uses the narrowest width: 200 gives 10 C8.
void appendInteger(Bytes& out, std::int64_t value) {
    if (value < 0) {
        out.push_back(0x13);
        appendBigEndian(out, static_cast<std::uint64_t>(value), 8);
        return;
    }
    const auto unsignedValue = static_cast<std::uint64_t>(value);
    const std::size_t width = widthFor(unsignedValue);
    // The power is log2 of the width, which the marker's low nibble carries.
    const std::uint8_t power = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
    out.push_back(static_cast<std::uint8_t>(0x10 | power));
    appendBigEndian(out, unsignedValue, width);
}

// Counts of 15 or more do not fit in the nibble, so 0xf marks that an integer object follows: a
// 20-element array starts A F 10 14. The reader's `count` decodes this form.
void appendMarker(Bytes& out, std::uint8_t type, std::uint64_t count) {
    if (count < 15) {
        out.push_back(static_cast<std::uint8_t>(type | count));
    } else {
        out.push_back(static_cast<std::uint8_t>(type | 0x0f));
        appendInteger(out, static_cast<std::int64_t>(count));
    }
}

void appendDouble(Bytes& out, std::uint8_t marker, double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    out.push_back(marker);
    appendBigEndian(out, bits, 8);
}

// Pure ASCII is written as type 0x5 with its byte count; any other text is written as big-endian
// UTF-16 with its unit count. Each invalid UTF-8 sequence, for which U8_NEXT gives a negative
// value, becomes U+FFFD.
void appendText(Bytes& out, const std::string& text) {
    bool ascii = true;
    for (const unsigned char c : text) {
        ascii = ascii && c < 0x80;
    }
    if (ascii) {
        appendMarker(out, 0x50, text.size());
        out.insert(out.end(), text.begin(), text.end());
        return;
    }
    std::vector<std::uint16_t> units;
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            c = 0xfffd;
        }
        // Characters beyond the BMP take a surrogate pair: U+1F600 gives D83D DE00.
        if (U_IS_BMP(c)) {
            units.push_back(static_cast<std::uint16_t>(c));
        } else {
            units.push_back(static_cast<std::uint16_t>(U16_LEAD(c)));
            units.push_back(static_cast<std::uint16_t>(U16_TRAIL(c)));
        }
    }
    appendMarker(out, 0x60, units.size());
    for (const auto unit : units) {
        appendBigEndian(out, unit, 2);
    }
}

class Writer {
  public:
    Bytes write(const PropertyList& root) {
        count(root);
        // References must reach the highest object number, objectCount_ - 1: 256 objects fit in
        // 1-byte references, 257 need 2. The width must be known before `emit`, because `emit`
        // reserves slots of this width.
        refSize_ = widthFor(objectCount_ == 0 ? 0 : objectCount_ - 1);
        Bytes out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
        // Room for everything at once: a large record (megabytes of data)
        // is then never held twice while the buffer grows.
        out.reserve(payload_ + objectCount_ * (2 * refSize_ + 8 + 9) + 64);
        offsets_.reserve(objectCount_);
        next_ = 0;
        // The root is emitted first, so it is object 0, which the trailer names as the top.
        emit(out, root);
        const std::uint64_t tableOffset = out.size();
        // Every recorded offset is below tableOffset, so a width that fits tableOffset fits all of
        // them.
        const std::size_t offsetSize = widthFor(tableOffset);
        for (const auto offset : offsets_) {
            appendBigEndian(out, offset, offsetSize);
        }
        // The trailer is six zero bytes, two widths, the object count, top object 0 and the table
        // offset: 32 bytes, as the reader expects.
        out.insert(out.end(), 6, 0);
        out.push_back(static_cast<std::uint8_t>(offsetSize));
        out.push_back(static_cast<std::uint8_t>(refSize_));
        appendBigEndian(out, objectCount_, 8);
        appendBigEndian(out, 0, 8);
        appendBigEndian(out, tableOffset, 8);
        return out;
    }

  private:
    // Objects are numbered in the order `emit` writes them: a container, then
    // (for dictionaries) its keys, then its values, each subtree in turn.
    void count(const PropertyList& value) {
        ++objectCount_;
        if (const auto* items = value.asArray()) {
            for (const auto& item : *items) {
                count(item);
            }
        } else if (const auto* entries = value.asDictionary()) {
            // Each dictionary key is written as its own string object, so it counts as one object
            // for each entry.
            objectCount_ += entries->size();
            for (const auto& entry : *entries) {
                count(entry.second);
            }
        } else if (const auto* data = value.asData()) {
            payload_ += data->size();
        } else if (const auto* text = value.asString()) {
            payload_ += text->size();
        } else if (value.isNone()) {
            // Refusing here, before any output, means a None found anywhere in the tree makes the
            // whole write fail.
            throw Unwritable{};
        }
    }

    // Writes `value` and its descendants; answers its object number.
    std::uint64_t emit(Bytes& out, const PropertyList& value) {
        // The number and offset are taken before any child is written, so a container's number
        // always comes before its descendants' numbers.
        const std::uint64_t index = next_++;
        offsets_.push_back(out.size());
        switch (value.type()) {
        case PropertyList::Type::None:
            throw Unwritable{};
        case PropertyList::Type::Boolean:
            out.push_back(value.boolValue() ? 0x09 : 0x08);
            break;
        case PropertyList::Type::Integer:
            appendInteger(out, value.integerValue());
            break;
        case PropertyList::Type::Real:
            appendDouble(out, 0x23, value.doubleValue());
            break;
        case PropertyList::Type::Date:
            appendDouble(out, 0x33, value.asDate()->timeIntervalSinceReferenceDate());
            break;
        case PropertyList::Type::Data:
            appendMarker(out, 0x40, value.asData()->size());
            out.insert(out.end(), value.asData()->begin(), value.asData()->end());
            break;
        case PropertyList::Type::String:
            appendText(out, *value.asString());
            break;
        case PropertyList::Type::Array: {
            const auto& items = *value.asArray();
            appendMarker(out, 0xA0, items.size());
            // The slots are zero-filled now because a child's number is known only when its `emit`
            // returns. They are held by index, not pointer, because `out` may reallocate while the
            // children are written.
            const std::size_t refsAt = out.size();
            out.insert(out.end(), items.size() * refSize_, 0);
            std::size_t i = 0;
            for (const auto& item : items) {
                patch(out, refsAt + i++ * refSize_, emit(out, item));
            }
            break;
        }
        case PropertyList::Type::Dictionary: {
            const auto& entries = *value.asDictionary();
            appendMarker(out, 0xD0, entries.size());
            const std::size_t refsAt = out.size();
            out.insert(out.end(), 2 * entries.size() * refSize_, 0);
            std::size_t i = 0;
            for (const auto& entry : entries) {
                // All keys are written first and then all values, matching the layout of n key
                // references followed by n value references. Each key becomes a new string object,
                // even when the same text occurs elsewhere.
                patch(out, refsAt + i++ * refSize_, emit(out, PropertyList(entry.first)));
            }
            i = 0;
            for (const auto& entry : entries) {
                patch(out, refsAt + (entries.size() + i++) * refSize_, emit(out, entry.second));
            }
            break;
        }
        }
        return index;
    }

    // Writes `ref` big-endian into the refSize_ bytes that start at `at`.
    void patch(Bytes& out, std::size_t at, std::uint64_t ref) const {
        for (std::size_t i = 0; i < refSize_; ++i) {
            out[at + i] = static_cast<std::uint8_t>(ref >> (8 * (refSize_ - 1 - i)));
        }
    }

    std::uint64_t objectCount_ = 0;
    // The bytes of the data and texts, the bulk of a large list.
    std::size_t payload_ = 0;
    std::size_t refSize_ = 1;
    std::uint64_t next_ = 0;
    std::vector<std::uint64_t> offsets_;
};

} // namespace

// A new Writer is made for each call, because its counters and offsets build up during a write.
std::optional<PropertyList::Data> BinaryPropertyListWriter::write(const PropertyList& value) {
    try {
        return Writer().write(value);
    } catch (const Unwritable&) {
        return std::nullopt;
    }
}

} // namespace cookies

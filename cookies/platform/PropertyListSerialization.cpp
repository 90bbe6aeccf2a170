/*
 * Reads property-list bytes with the binary reader or the XML reader, picked by sniffing the data.
 * Binary output goes straight to BinaryPropertyListWriter. XML output first converts the value
 * tree into libplist nodes with toNode and then lets libplist print them. Text bound for XML is
 * repaired by replacing bad UTF-8, but a control character in any string or key makes the whole
 * XML conversion fail. writeToFile chains that serialisation with an atomic file write.
 */
#include "PropertyListSerialization.h"

#include "BinaryPropertyListReader.h"
#include "BinaryPropertyListWriter.h"
#include "FileSystem.h"
#include "Log.h"
#include "XMLPropertyListReader.h"

#include <plist/plist.h>
#include <unicode/utf8.h>

#include <cmath>
#include <limits>
#include <memory>

namespace cookies {
namespace {

constexpr const char* kClassName = "PropertyListSerialization";

// Lets a unique_ptr free the whole root node tree with plist_free.
struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

// Texts that are no valid UTF-8 cannot be stored in a property list; their
// bad bytes become U+FFFD.
std::string validUTF8(const std::string& text) {
    // U8_NEXT moves i past one code point or one malformed sequence, and it sets c negative for a
    // malformed one. Each bad sequence becomes a single U+FFFD, so "a\xFFb" becomes "a", U+FFFD,
    // "b".
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    std::string out;
    bool changed = false;
    for (int32_t i = 0; i < length;) {
        const int32_t start = i;
        UChar32 c = 0;
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            out += "\xEF\xBF\xBD";
            changed = true;
        } else {
            out.append(text, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
        }
    }
    return changed ? out : text;
}

// XML 1.0 has no way to write control characters other than tab, line feed
// and carriage return, not even as character references.
bool representableInXML(const std::string& text) {
    // Only bytes below 0x20 are rejected. Bytes of 0x7F and above pass, and multi-byte sequences
    // are left to validUTF8.
    for (const unsigned char c : text) {
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            return false;
        }
    }
    return true;
}

// Returns a new node that the caller owns, or nullptr when this value or any nested value cannot
// be written. A None value at any depth fails the whole tree. Containers free their partial tree
// before failing, so nothing is left allocated.
plist_t toNode(const PropertyList& value) {
    switch (value.type()) {
    case PropertyList::Type::None:
        return nullptr;
    case PropertyList::Type::Boolean:
        return plist_new_bool(value.boolValue() ? 1 : 0);
    case PropertyList::Type::Integer:
        // The cast keeps the bit pattern, so a negative integer such as -1 reaches libplist as
        // 0xFFFFFFFFFFFFFFFF.
        return plist_new_uint(static_cast<uint64_t>(value.integerValue()));
    case PropertyList::Type::Real:
        return plist_new_real(value.doubleValue());
    case PropertyList::Type::String:
        if (!representableInXML(*value.asString())) {
            return nullptr;
        }
        return plist_new_string(validUTF8(*value.asString()).c_str());
    case PropertyList::Type::Data: {
        const auto& data = *value.asData();
        return plist_new_data(reinterpret_cast<const char*>(data.data()), data.size());
    }
    case PropertyList::Type::Date: {
        // floor keeps the fraction non-negative for dates before the reference date. For example,
        // -1.25 gives whole -2 and 750000 microseconds. The range test also rejects NaN, because
        // every comparison with NaN is false.
        const double since = value.asDate()->timeIntervalSinceReferenceDate();
        const double whole = std::floor(since);
        if (!(whole >= std::numeric_limits<int32_t>::min() && whole <= std::numeric_limits<int32_t>::max())) {
            return nullptr;
        }
        const auto usec = static_cast<int32_t>(std::lround((since - whole) * 1e6));
        // lround can turn a fraction such as 0.9999996 into 1000000 microseconds, so the value is
        // clamped to 999999 to stay within one second.
        return plist_new_date(static_cast<int32_t>(whole), usec >= 1000000 ? 999999 : usec);
    }
    case PropertyList::Type::Array: {
        plist_t node = plist_new_array();
        for (const auto& item : *value.asArray()) {
            plist_t child = toNode(item);
            if (child == nullptr) {
                plist_free(node);
                return nullptr;
            }
            plist_array_append_item(node, child);
        }
        return node;
    }
    case PropertyList::Type::Dictionary: {
        plist_t node = plist_new_dict();
        for (const auto& [key, item] : *value.asDictionary()) {
            plist_t child = toNode(item);
            if (child == nullptr) {
                plist_free(node);
                return nullptr;
            }
            // The child is not yet in the dictionary at this point, so it has to be freed on its
            // own as well as the node.
            if (!representableInXML(key)) {
                plist_free(child);
                plist_free(node);
                return nullptr;
            }
            plist_dict_set_item(node, validUTF8(key).c_str(), child);
        }
        return node;
    }
    }
    return nullptr;
}

} // namespace

// When reading fails or the result is None, the message is logged and a None value is returned. If
// the reader gave no error text, the message says "no value".
PropertyList PropertyListSerialization::propertyListWithData(const PropertyList::Data& data) {
    std::string error;
    std::optional<PropertyList> value;
    if (BinaryPropertyListReader::looksBinary(data)) {
        value = BinaryPropertyListReader::read(data, &error);
    } else {
        value = XMLPropertyListReader::read(data, &error);
    }
    if (!value || value->isNone()) {
        Log::message(kClassName, "The data could not be read as a property list: " +
                                     (error.empty() ? std::string("no value") : error) + ".");
        return {};
    }
    return *value;
}

PropertyList PropertyListSerialization::propertyListWithData(const std::string& data) {
    return propertyListWithData(PropertyList::Data(data.begin(), data.end()));
}

// A missing or unreadable file gives None here without a message of its own.
PropertyList PropertyListSerialization::propertyListWithContentsOfFile(const std::filesystem::path& path) {
    auto data = FileSystem::readFile(path);
    if (!data) {
        return {};
    }
    return propertyListWithData(*data);
}

std::optional<PropertyList::Data> PropertyListSerialization::dataWithPropertyList(const PropertyList& value,
                                                                                  Format format) {
    // The binary path never goes through toNode, so its rules on control characters and None
    // values come only from BinaryPropertyListWriter.
    if (format == Format::Binary) {
        return BinaryPropertyListWriter::write(value);
    }
    PlistPtr root(toNode(value));
    if (!root) {
        return std::nullopt;
    }
    char* out = nullptr;
    uint32_t length = 0;
    // libplist allocates the text. It is copied into the result and then released with
    // plist_to_xml_free.
    plist_to_xml(root.get(), &out, &length);
    if (out == nullptr) {
        return std::nullopt;
    }
    PropertyList::Data result(reinterpret_cast<std::uint8_t*>(out),
                              reinterpret_cast<std::uint8_t*>(out) + length);
    plist_to_xml_free(out);
    return result;
}

bool PropertyListSerialization::writeToFile(const PropertyList& value, const std::filesystem::path& path,
                                            Format format, bool ownerOnly) {
    const auto data = dataWithPropertyList(value, format);
    if (!data) {
        Log::message(kClassName, "The value cannot be written as a property list: " + path.string());
        return false;
    }
    // The result of writeAtomically is negated, so a true result from it makes this method return
    // false.
    return !FileSystem::writeAtomically(path, data->data(), data->size(), ownerOnly);
}

} // namespace cookies

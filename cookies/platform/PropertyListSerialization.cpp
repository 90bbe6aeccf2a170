#include "PropertyListSerialization.h"

#include "FileSystem.h"
#include "Log.h"

#include <plist/plist.h>

#include <cmath>
#include <limits>
#include <memory>

namespace cookies {
namespace {

constexpr const char* kClassName = "PropertyListSerialization";
// Nesting deeper than this is refused, so hostile input cannot exhaust the stack.
constexpr int kMaximumDepth = 512;

struct PlistDeleter {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

bool fromNode(plist_t node, int depth, PropertyList& out) {
    if (depth > kMaximumDepth) {
        return false;
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        out = PropertyList(value != 0);
        return true;
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        out = PropertyList(static_cast<long long>(value));
        return true;
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        out = PropertyList(value);
        return true;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* value = nullptr;
        if (plist_get_node_type(node) == PLIST_STRING) {
            plist_get_string_val(node, &value);
        } else {
            plist_get_key_val(node, &value);
        }
        out = PropertyList(std::string(value != nullptr ? value : ""));
        std::free(value);
        return true;
    }
    case PLIST_DATA: {
        char* value = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &value, &length);
        const auto* begin = reinterpret_cast<const std::uint8_t*>(value);
        out = PropertyList(PropertyList::Data(begin, begin + (value != nullptr ? length : 0)));
        std::free(value);
        return true;
    }
    case PLIST_DATE: {
        int32_t sec = 0;
        int32_t usec = 0;
        plist_get_date_val(node, &sec, &usec);
        out = PropertyList(Date::fromTimeIntervalSinceReferenceDate(static_cast<double>(sec) +
                                                                    static_cast<double>(usec) / 1e6));
        return true;
    }
    case PLIST_UID: {
        // Only archives of the platform's own archiver hold these; keep the number.
        uint64_t value = 0;
        plist_get_uid_val(node, &value);
        out = PropertyList(static_cast<long long>(value));
        return true;
    }
    case PLIST_ARRAY: {
        PropertyList::Array items;
        const uint32_t size = plist_array_get_size(node);
        items.reserve(size);
        for (uint32_t i = 0; i < size; ++i) {
            PropertyList item;
            if (!fromNode(plist_array_get_item(node, i), depth + 1, item)) {
                return false;
            }
            items.push_back(std::move(item));
        }
        out = PropertyList(std::move(items));
        return true;
    }
    case PLIST_DICT: {
        PropertyList::Dictionary entries;
        plist_dict_iter iter = nullptr;
        plist_dict_new_iter(node, &iter);
        bool ok = true;
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, iter, &key, &value);
            if (value == nullptr) {
                std::free(key);
                break;
            }
            PropertyList item;
            if (!fromNode(value, depth + 1, item)) {
                std::free(key);
                ok = false;
                break;
            }
            entries[key != nullptr ? key : ""] = std::move(item);
            std::free(key);
        }
        std::free(iter);
        if (!ok) {
            return false;
        }
        out = PropertyList(std::move(entries));
        return true;
    }
    default:
        return false;
    }
}

plist_t toNode(const PropertyList& value) {
    switch (value.type()) {
    case PropertyList::Type::None:
        return nullptr;
    case PropertyList::Type::Boolean:
        return plist_new_bool(value.boolValue() ? 1 : 0);
    case PropertyList::Type::Integer:
        return plist_new_uint(static_cast<uint64_t>(value.integerValue()));
    case PropertyList::Type::Real:
        return plist_new_real(value.doubleValue());
    case PropertyList::Type::String:
        return plist_new_string(value.asString()->c_str());
    case PropertyList::Type::Data: {
        const auto& data = *value.asData();
        return plist_new_data(reinterpret_cast<const char*>(data.data()), data.size());
    }
    case PropertyList::Type::Date: {
        const double since = value.asDate()->timeIntervalSinceReferenceDate();
        const double whole = std::floor(since);
        if (!(whole >= std::numeric_limits<int32_t>::min() && whole <= std::numeric_limits<int32_t>::max())) {
            return nullptr;
        }
        const auto usec = static_cast<int32_t>(std::lround((since - whole) * 1e6));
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
            plist_dict_set_item(node, key.c_str(), child);
        }
        return node;
    }
    }
    return nullptr;
}

} // namespace

PropertyList PropertyListSerialization::propertyListWithData(const PropertyList::Data& data) {
    if (data.empty() || data.size() > std::numeric_limits<uint32_t>::max()) {
        Log::message(kClassName, "The data is not a property list (empty or too large).");
        return {};
    }
    plist_t root = nullptr;
    const auto* bytes = reinterpret_cast<const char*>(data.data());
    const auto length = static_cast<uint32_t>(data.size());
    if (plist_is_binary(bytes, length) != 0) {
        plist_from_bin(bytes, length, &root);
    } else {
        // The XML reader wants to see the document start; anything else is no property list.
        const std::string_view text(bytes, length);
        if (text.find('<') != std::string_view::npos) {
            plist_from_xml(bytes, length, &root);
        }
    }
    PlistPtr holder(root);
    PropertyList result;
    if (root == nullptr || !fromNode(root, 0, result)) {
        Log::message(kClassName, "The data could not be read as a property list.");
        return {};
    }
    return result;
}

PropertyList PropertyListSerialization::propertyListWithData(const std::string& data) {
    return propertyListWithData(PropertyList::Data(data.begin(), data.end()));
}

PropertyList PropertyListSerialization::propertyListWithContentsOfFile(const std::filesystem::path& path) {
    auto data = FileSystem::readFile(path);
    if (!data) {
        return {};
    }
    return propertyListWithData(*data);
}

std::optional<PropertyList::Data> PropertyListSerialization::dataWithPropertyList(const PropertyList& value,
                                                                                  Format format) {
    PlistPtr root(toNode(value));
    if (!root) {
        return std::nullopt;
    }
    char* out = nullptr;
    uint32_t length = 0;
    if (format == Format::XML) {
        plist_to_xml(root.get(), &out, &length);
    } else {
        plist_to_bin(root.get(), &out, &length);
    }
    if (out == nullptr) {
        return std::nullopt;
    }
    PropertyList::Data result(reinterpret_cast<std::uint8_t*>(out),
                              reinterpret_cast<std::uint8_t*>(out) + length);
    if (format == Format::XML) {
        plist_to_xml_free(out);
    } else {
        plist_to_bin_free(out);
    }
    return result;
}

bool PropertyListSerialization::writeToFile(const PropertyList& value, const std::filesystem::path& path,
                                            Format format) {
    const auto data = dataWithPropertyList(value, format);
    if (!data) {
        Log::message(kClassName, "The value cannot be written as a property list: " + path.string());
        return false;
    }
    return FileSystem::writeAtomically(path, data->data(), data->size());
}

} // namespace cookies

#pragma once

#include "PropertyList.h"

#include <filesystem>
#include <optional>
#include <string>

namespace cookies {

// Reads and writes property lists in the XML and binary formats.
class PropertyListSerialization {
  public:
    enum class Format { XML, Binary };

    // Reads XML or binary property-list bytes. Bytes that are no property
    // list are logged and give nothing (a value of type None).
    static PropertyList propertyListWithData(const PropertyList::Data& data);
    static PropertyList propertyListWithData(const std::string& data);
    // Reads a file; a missing or unreadable file gives nothing (logged unless missing).
    static PropertyList propertyListWithContentsOfFile(const std::filesystem::path& path);

    // Serialises a value; nothing when it holds a None value, or (XML only) a
    // text with control characters that XML cannot carry.
    static std::optional<PropertyList::Data> dataWithPropertyList(const PropertyList& value, Format format);

    // Writes a value to a file atomically: a temporary file in the same
    // folder, flushed to disk, then renamed over the target. With
    // `ownerOnly` (files holding cookie values) the file is 0600 afterwards.
    static bool writeToFile(const PropertyList& value, const std::filesystem::path& path, Format format,
                            bool ownerOnly = false);
};

} // namespace cookies

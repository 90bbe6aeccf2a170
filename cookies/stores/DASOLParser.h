#pragma once

#include "PropertyList.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cookies {

// Reads the header of a Flash local shared object (".sol" file): bytes 6 to
// 9 hold "TCSO", bytes 16 and 17 the length of the object's name (big
// endian) and the name (UTF-8) follows from byte 18. The values inside the
// object are not decoded.
class DASOLParser {
  public:
    // Only the header is ever needed: the largest one the format allows.
    static constexpr std::size_t kMaximumHeaderSize = 18 + 0xFFFF;

    // Holds the start of the file (a missing file gives no bytes, and every
    // read then fails).
    explicit DASOLParser(const std::filesystem::path& file);
    explicit DASOLParser(std::vector<std::uint8_t> bytes);

    // The shared object's name; nothing (logged) for an invalid file.
    std::optional<std::string> name() const;
    // {"SOLName": name}; nothing for an invalid file.
    std::optional<PropertyList> dictionaryRepresentation() const;

    // The value encoding: 0 (AMF0) or 3 (AMF3); 0 unless set.
    int SOLFormat() const { return format_; }
    void setSOLFormat(int format) { format_ = format; }
    // What a value-type code of the format stands for; nothing for a code the
    // format does not have, or another format.
    std::optional<std::string> localizedDescriptionForValueType(int type) const;

  private:
    std::vector<std::uint8_t> bytes_;
    int format_ = 0;
};

} // namespace cookies

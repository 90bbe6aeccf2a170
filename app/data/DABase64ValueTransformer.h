#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

// Text stored as Base64: forward gives the UTF-8 bytes of the Base64 text of
// the value's UTF-8 bytes, with a line feed after every four characters;
// reverse skips every character outside the Base64 alphabet and "=".
class DABase64ValueTransformer {
  public:
    using Bytes = std::vector<std::uint8_t>;
    static constexpr const char* kName = "DABase64ValueTransformer";

    static bool allowsReverseTransformation() { return true; }
    static std::optional<Bytes> transformedValue(const std::optional<std::string>& value);
    static std::optional<std::string> reverseTransformedValue(const std::optional<Bytes>& value);
};

} // namespace quillmoor

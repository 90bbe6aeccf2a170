#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

// Text stored encrypted with the encrypted data file's cipher. The password
// is the setting "kEncryptionTransformerPassword" (its factory value comes
// with the program's defaults).
class DAEncryptionTransformer {
  public:
    using Bytes = std::vector<std::uint8_t>;
    static constexpr const char* kName = "DAEncryptionTransformer";
    static constexpr const char* kPasswordKey = "kEncryptionTransformerPassword";

    static bool allowsReverseTransformation() { return true; }
    // Nothing for a missing input or when the cipher fails.
    static std::optional<Bytes> transformedValue(const std::optional<std::string>& value);
    static std::optional<std::string> reverseTransformedValue(const std::optional<Bytes>& value);

  private:
    static std::optional<std::string> password();
};

} // namespace quillmoor

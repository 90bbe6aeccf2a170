/*
 * Converts between text and Base64 bytes with OpenSSL's whole-block encoder and decoder. The
 * forward direction splits the output into four-character groups, each followed by a line feed.
 * The reverse direction strips those breaks and any other foreign bytes, restores the padding,
 * then trims the bytes the decoder produced for it.
 */
#include "DABase64ValueTransformer.h"

#include <openssl/evp.h>

#include <cctype>

namespace quillmoor {

std::optional<DABase64ValueTransformer::Bytes>
DABase64ValueTransformer::transformedValue(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    // Four output characters are needed for each started three-byte group, plus one for the
    // terminating zero that EVP_EncodeBlock writes; 5 input bytes give 8 characters and a 9-byte
    // buffer.
    std::string encoded(4 * ((value->size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                       reinterpret_cast<const unsigned char*>(value->data()),
                                       static_cast<int>(value->size()));
    encoded.resize(static_cast<std::size_t>(length));
    Bytes out;
    out.reserve(encoded.size() + encoded.size() / 4);
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        out.push_back(static_cast<std::uint8_t>(encoded[i]));
        // Indexes 3, 7, 11 and so on close a group, so 8 characters become 10 bytes.
        if (i % 4 == 3) {
            out.push_back('\n');
        }
    }
    return out;
}

std::optional<std::string>
DABase64ValueTransformer::reverseTransformedValue(const std::optional<Bytes>& value) {
    if (!value) {
        return std::nullopt;
    }
    std::string compact;
    for (const auto byte : *value) {
        const char c = static_cast<char>(byte);
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=') {
            compact += c;
        }
    }
    // Padding is restored so that a group cut short still decodes: 6 kept characters become 8.
    while (compact.size() % 4 != 0) {
        compact += '=';
    }
    std::string decoded(compact.size() / 4 * 3, '\0');
    const int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                                       reinterpret_cast<const unsigned char*>(compact.data()),
                                       static_cast<int>(compact.size()));
    if (length < 0) {
        return std::nullopt;
    }
    // The decoder counts padding as data; drop one byte per "=".
    std::size_t size = static_cast<std::size_t>(length);
    for (auto it = compact.rbegin(); it != compact.rend() && *it == '=' && size > 0; ++it) {
        --size;
    }
    decoded.resize(size);
    return decoded;
}

} // namespace quillmoor

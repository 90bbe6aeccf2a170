#pragma once

#include "Crypto.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace cookies {

// Bytes sealed with AES-256-GCM under a 32-byte key, for data kept at rest:
//
//   "QMSEAL" | version (1) | nonce (12) | ciphertext | tag (16)
//
// The associated data is the magic, the version and the blob's purpose
// ("trash", "last change", …): a blob opens only for the purpose it was
// sealed for, so blobs cannot be swapped between uses. Bytes without the
// magic are no sealed blob (data written before sealing existed).
class SealedBlob {
  public:
    using Bytes = Crypto::Bytes;

    static constexpr std::string_view kMagic = "QMSEAL";
    static constexpr std::uint8_t kVersion = 1;
    // Magic, version, nonce and tag: what a blob holds besides its ciphertext.
    static constexpr std::size_t kOverhead = kMagic.size() + 1 + Crypto::kGCMNonceSize + Crypto::kGCMTagSize;

    // Whether the bytes begin like a sealed blob.
    static bool isSealed(std::span<const std::uint8_t> data);

    // The sealed blob of the bytes, with a fresh random nonce. Throws only
    // for a key of the wrong size.
    static Bytes seal(std::span<const std::uint8_t> key, std::string_view purpose,
                      std::span<const std::uint8_t> plain);

    // What opening a blob gives: the bytes, or why they could not be had.
    struct Opened {
        std::optional<Bytes> bytes;
        std::string problem;
    };
    // Opens a sealed blob. A blob of another version, one cut short, one
    // altered, sealed for another purpose or under another key does not
    // open: the problem says so.
    static Opened open(std::span<const std::uint8_t> key, std::string_view purpose,
                       std::span<const std::uint8_t> data);
};

} // namespace cookies

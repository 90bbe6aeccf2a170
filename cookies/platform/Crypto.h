#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cookies {

// Symmetric ciphers, key derivation and digests on top of OpenSSL's EVP layer.
//
// Cipher and key-derivation results carry a status whose numbers are those of
// the CommonCrypto library, so callers can report "the cipher library's status"
// with the values the rest of the system (and its logs) expect.
class Crypto {
  public:
    using Bytes = std::vector<std::uint8_t>;

    enum Status : int {
        kSuccess = 0,
        kParamError = -4300,     // wrong key or IV size, zero iterations or length
        kBufferTooSmall = -4301, // kept for the numbering; outputs here always grow to fit
        kMemoryFailure = -4302,  // the library could not allocate its context
        kAlignmentError = -4303, // input not a multiple of the block size where one is required
        kDecodeError = -4304,    // bad padding on decryption (typically a wrong key)
    };

    enum class Padding { PKCS7, None };

    static constexpr std::size_t kAESBlockSize = 16;
    static constexpr std::size_t kAES128KeySize = 16;
    static constexpr std::size_t kAES256KeySize = 32;

    struct Result {
        int status = kSuccess;
        Bytes bytes; // empty unless status is kSuccess
        bool ok() const { return status == kSuccess; }
    };

    // AES in CBC mode. The key must have the cipher's size and the IV 16 bytes,
    // otherwise the result is kParamError.
    static Result encryptAES256CBC(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                   std::span<const std::uint8_t> input, Padding padding = Padding::PKCS7);
    static Result decryptAES256CBC(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                   std::span<const std::uint8_t> input, Padding padding = Padding::PKCS7);
    static Result encryptAES128CBC(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                   std::span<const std::uint8_t> input, Padding padding = Padding::PKCS7);
    static Result decryptAES128CBC(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                   std::span<const std::uint8_t> input, Padding padding = Padding::PKCS7);

    // AES-256 in GCM mode: a 12-byte nonce, a 16-byte tag and associated
    // data (authenticated, not encrypted). Encryption answers the ciphertext
    // followed by the tag; decryption takes that and answers kDecodeError
    // when the tag does not match (a wrong key, altered bytes or associated
    // data), kAlignmentError when the input is shorter than a tag, and
    // kParamError for a key or nonce of the wrong size. A nonce must never be
    // used twice with one key: take it from randomBytes().
    static constexpr std::size_t kGCMNonceSize = 12;
    static constexpr std::size_t kGCMTagSize = 16;
    // `headroom` zero bytes come before the ciphertext in the result, for a
    // header the caller writes there (a large input is then held only twice).
    static Result encryptAES256GCM(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                                   std::span<const std::uint8_t> associatedData,
                                   std::span<const std::uint8_t> input, std::size_t headroom = 0);
    static Result decryptAES256GCM(std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                                   std::span<const std::uint8_t> associatedData,
                                   std::span<const std::uint8_t> input);

    // Bytes from the system's cryptographic random source; throws when it
    // cannot give them (never answers predictable bytes).
    static Bytes randomBytes(std::size_t count);

    // PBKDF2 with HMAC-SHA1. Zero iterations or a zero key length is kParamError.
    static Result pbkdf2HMACSHA1(std::string_view password, std::span<const std::uint8_t> salt,
                                 unsigned iterations, std::size_t keyLength);

    static Bytes md5(std::span<const std::uint8_t> input);    // 16 bytes
    static Bytes sha256(std::span<const std::uint8_t> input); // 32 bytes

    // Lower-case hexadecimal text of the bytes, two digits per byte.
    static std::string hex(std::span<const std::uint8_t> bytes);
    // The bytes of a text, unchanged (for passing strings to the functions above).
    static Bytes bytes(std::string_view text);

    // Overwrites a secret (a password, a derived key) with zeros in a way the
    // compiler cannot leave out, then empties it: freed memory keeps no copy.
    static void cleanse(std::string& secret);
    static void cleanse(Bytes& secret);
    // Overwrites a buffer holding a secret with zeros.
    static void cleanseBuffer(void* buffer, std::size_t length);
};

} // namespace cookies

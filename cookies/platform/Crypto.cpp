/*
 * Wraps OpenSSL's EVP interface for AES-CBC, AES-256-GCM, PBKDF2, digests and random bytes,
 * turning library failures into the Status numbers of Crypto.h. The public cipher methods are thin
 * calls into runAESCBC and runAESGCM, which check sizes first, create a CipherContext freed on
 * every return, and feed input in kChunk pieces because EVP lengths are int. Cipher and digest
 * algorithms are fetched once into function-local statics and fall back to the legacy constants
 * when fetching fails. Helpers for hex text and for wiping secrets with OPENSSL_cleanse complete
 * the set.
 */
#include "Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>

namespace cookies {
namespace {

// Lets CipherContext free the EVP context on every early return in the cipher paths.
struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// EVP takes lengths as int; large inputs go through in pieces of this size
// (a multiple of the block size, so padding only ever applies at the end).
constexpr std::size_t kChunk = std::size_t{1} << 30;

// Builds a failed Result with empty bytes so no partial output reaches the caller.
Crypto::Result failure(int status) {
    return Crypto::Result{status, {}};
}

// Checks key and IV size and block alignment, sets padding, then feeds input through
// EVP_CipherUpdate in kChunk pieces and finishes with EVP_CipherFinal_ex. Encrypting 20 bytes with
// PKCS7 gives 32 bytes; 16 bytes give 32 too, as a full padding block is added; decrypting 20
// bytes fails with kAlignmentError before any context is made.
Crypto::Result runAESCBC(const EVP_CIPHER* cipher, std::size_t keySize, bool encrypt,
                         std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                         std::span<const std::uint8_t> input, Crypto::Padding padding) {
    if (key.size() != keySize || iv.size() != Crypto::kAESBlockSize) {
        return failure(Crypto::kParamError);
    }
    const bool padded = padding == Crypto::Padding::PKCS7;
    // Without padding both directions need whole blocks; with padding only the
    // ciphertext does. Checked up front so the status is the alignment one.
    if ((!encrypt || !padded) && input.size() % Crypto::kAESBlockSize != 0) {
        return failure(Crypto::kAlignmentError);
    }

    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        return failure(Crypto::kMemoryFailure);
    }
    // Any failure while setting up the context, including a key the library rejects, is reported
    // as kParamError.
    if (EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), padded ? 1 : 0) != 1) {
        return failure(Crypto::kParamError);
    }

    // One spare block covers the most PKCS7 padding can add; the vector is shrunk to what was
    // produced at the end.
    Crypto::Bytes out(input.size() + Crypto::kAESBlockSize);
    std::size_t produced = 0;
    for (std::size_t offset = 0; offset < input.size(); offset += kChunk) {
        const std::size_t length = std::min(kChunk, input.size() - offset);
        int written = 0;
        // The cast to int stays in range because length never exceeds kChunk, 2^30.
        if (EVP_CipherUpdate(ctx.get(), out.data() + produced, &written, input.data() + offset,
                             static_cast<int>(length)) != 1) {
            return failure(Crypto::kParamError);
        }
        produced += static_cast<std::size_t>(written);
    }
    int written = 0;
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + produced, &written) != 1) {
        // On decryption with padding this is a bad final block: almost always a wrong key.
        return failure(!encrypt && padded ? Crypto::kDecodeError : Crypto::kAlignmentError);
    }
    produced += static_cast<std::size_t>(written);
    out.resize(produced);
    return Crypto::Result{Crypto::kSuccess, std::move(out)};
}

// The output is sized from the algorithm's digest length and trimmed to the length EVP_Digest
// reports; an empty input still yields a full digest.
Crypto::Bytes digest(const EVP_MD* md, std::span<const std::uint8_t> input) {
    Crypto::Bytes out(static_cast<std::size_t>(EVP_MD_get_size(md)));
    unsigned length = 0;
    if (EVP_Digest(input.data(), input.size(), out.data(), &length, md, nullptr) != 1) {
        // Only an allocation failure inside the library gets here.
        throw std::runtime_error("message digest failed");
    }
    out.resize(length);
    return out;
}

// OpenSSL 3 looks the legacy constants (EVP_aes_128_cbc() …) up by name,
// under a lock, on every use; each algorithm is fetched once instead.
const EVP_CIPHER* aes128CBC() {
    // Function-local statics are initialised once, thread-safely, and never freed; a null fetch
    // falls back to the legacy constant.
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CBC", nullptr);
    return cipher != nullptr ? cipher : EVP_aes_128_cbc();
}

const EVP_CIPHER* aes256CBC() {
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    return cipher != nullptr ? cipher : EVP_aes_256_cbc();
}

const EVP_CIPHER* aes256GCM() {
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "AES-256-GCM", nullptr);
    return cipher != nullptr ? cipher : EVP_aes_256_gcm();
}

// GCM is a stream mode: the output has the input's length, and the tag
// follows (encryption) or ends (decryption) the ciphertext.
Crypto::Result runAESGCM(bool encrypt, std::span<const std::uint8_t> key, std::span<const std::uint8_t> nonce,
                         std::span<const std::uint8_t> associatedData, std::span<const std::uint8_t> input,
                         std::size_t headroom = 0) {
    // The key must be exactly 32 bytes and the nonce 12; other sizes are rejected before a context
    // is made.
    if (key.size() != Crypto::kAES256KeySize || nonce.size() != Crypto::kGCMNonceSize) {
        return failure(Crypto::kParamError);
    }
    // A ciphertext needs at least its 16-byte tag; exactly 16 bytes decrypts to an empty plaintext
    // when the tag checks.
    if (!encrypt && input.size() < Crypto::kGCMTagSize) {
        return failure(Crypto::kAlignmentError);
    }
    // For decryption the trailing tag is split off; body is what EVP_CipherUpdate sees.
    const auto body = encrypt ? input : input.first(input.size() - Crypto::kGCMTagSize);
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx) {
        return failure(Crypto::kMemoryFailure);
    }
    // The cipher is chosen first without key or nonce so the nonce length can be set, then a
    // second init supplies key and nonce.
    if (EVP_CipherInit_ex(ctx.get(), aes256GCM(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonce.size()), nullptr) !=
            1 ||
        EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data(), encrypt ? 1 : 0) != 1) {
        return failure(Crypto::kParamError);
    }
    int written = 0;
    // Associated data goes in with a null output before any body bytes, as GCM requires; it is
    // authenticated, not written out.
    for (std::size_t offset = 0; offset < associatedData.size(); offset += kChunk) {
        const std::size_t length = std::min(kChunk, associatedData.size() - offset);
        if (EVP_CipherUpdate(ctx.get(), nullptr, &written, associatedData.data() + offset,
                             static_cast<int>(length)) != 1) {
            return failure(Crypto::kParamError);
        }
    }
    // Sized for headroom, body and, when encrypting, the tag; headroom 8 and 100 input bytes give
    // 124: 8 zeros, 100 ciphertext bytes, 16 tag bytes.
    Crypto::Bytes out(headroom + body.size() + (encrypt ? Crypto::kGCMTagSize : 0));
    // Writing starts after the headroom, which stays zero for the caller.
    std::size_t produced = headroom;
    for (std::size_t offset = 0; offset < body.size(); offset += kChunk) {
        const std::size_t length = std::min(kChunk, body.size() - offset);
        if (EVP_CipherUpdate(ctx.get(), out.data() + produced, &written, body.data() + offset,
                             static_cast<int>(length)) != 1) {
            return failure(Crypto::kParamError);
        }
        produced += static_cast<std::size_t>(written);
    }
    if (!encrypt) {
        // The expected tag is set before the final step, which checks it.
        Crypto::Bytes tag(input.end() - static_cast<std::ptrdiff_t>(Crypto::kGCMTagSize), input.end());
        if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tag.size()), tag.data()) !=
            1) {
            return failure(Crypto::kParamError);
        }
    }
    // Decrypted bytes written so far are wiped, since they failed authentication and must not be
    // kept.
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + produced, &written) != 1) {
        // Only decryption fails here: the tag did not match.
        Crypto::cleanse(out);
        return failure(Crypto::kDecodeError);
    }
    produced += static_cast<std::size_t>(written);
    // The tag is written right after the ciphertext, into the space reserved at allocation.
    if (encrypt && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(Crypto::kGCMTagSize),
                                       out.data() + produced) != 1) {
        return failure(Crypto::kParamError);
    }
    return Crypto::Result{Crypto::kSuccess, std::move(out)};
}

const EVP_MD* sha256Digest() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    return md != nullptr ? md : EVP_sha256();
}

const EVP_MD* md5Digest() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "MD5", nullptr);
    return md != nullptr ? md : EVP_md5();
}

} // namespace

Crypto::Result Crypto::encryptAES256CBC(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                        std::span<const std::uint8_t> input, Padding padding) {
    return runAESCBC(aes256CBC(), kAES256KeySize, true, key, iv, input, padding);
}

Crypto::Result Crypto::decryptAES256CBC(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                        std::span<const std::uint8_t> input, Padding padding) {
    return runAESCBC(aes256CBC(), kAES256KeySize, false, key, iv, input, padding);
}

Crypto::Result Crypto::encryptAES128CBC(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                        std::span<const std::uint8_t> input, Padding padding) {
    return runAESCBC(aes128CBC(), kAES128KeySize, true, key, iv, input, padding);
}

Crypto::Result Crypto::decryptAES128CBC(std::span<const std::uint8_t> key, std::span<const std::uint8_t> iv,
                                        std::span<const std::uint8_t> input, Padding padding) {
    return runAESCBC(aes128CBC(), kAES128KeySize, false, key, iv, input, padding);
}

Crypto::Result Crypto::encryptAES256GCM(std::span<const std::uint8_t> key,
                                        std::span<const std::uint8_t> nonce,
                                        std::span<const std::uint8_t> associatedData,
                                        std::span<const std::uint8_t> input, std::size_t headroom) {
    return runAESGCM(true, key, nonce, associatedData, input, headroom);
}

Crypto::Result Crypto::decryptAES256GCM(std::span<const std::uint8_t> key,
                                        std::span<const std::uint8_t> nonce,
                                        std::span<const std::uint8_t> associatedData,
                                        std::span<const std::uint8_t> input) {
    return runAESGCM(false, key, nonce, associatedData, input);
}

Crypto::Bytes Crypto::randomBytes(std::size_t count) {
    Bytes out(count);
    // RAND_bytes takes an int length, so requests above INT_MAX are filled in pieces; count 0
    // returns an empty vector without calling it.
    for (std::size_t offset = 0; offset < count; offset += INT_MAX) {
        const std::size_t length = std::min<std::size_t>(INT_MAX, count - offset);
        if (RAND_bytes(out.data() + offset, static_cast<int>(length)) != 1) {
            throw std::runtime_error("the system's random source gave no bytes");
        }
    }
    return out;
}

Crypto::Result Crypto::pbkdf2HMACSHA1(std::string_view password, std::span<const std::uint8_t> salt,
                                      unsigned iterations, std::size_t keyLength) {
    // All sizes are checked against INT_MAX before the int casts below; iterations and key length
    // must also be non-zero.
    if (iterations == 0 || keyLength == 0 || iterations > INT_MAX || keyLength > INT_MAX ||
        password.size() > INT_MAX || salt.size() > INT_MAX) {
        return failure(kParamError);
    }
    Bytes out(keyLength);
    if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()), salt.data(),
                               static_cast<int>(salt.size()), static_cast<int>(iterations),
                               static_cast<int>(keyLength), out.data()) != 1) {
        // Any failure of the derivation itself is reported as kMemoryFailure.
        return failure(kMemoryFailure);
    }
    return Result{kSuccess, std::move(out)};
}

Crypto::Bytes Crypto::md5(std::span<const std::uint8_t> input) {
    return digest(md5Digest(), input);
}

Crypto::Bytes Crypto::sha256(std::span<const std::uint8_t> input) {
    return digest(sha256Digest(), input);
}

std::string Crypto::hex(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t byte : bytes) {
        // High nibble first: byte 0xA7 becomes "a7".
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

Crypto::Bytes Crypto::bytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

void Crypto::cleanse(std::string& secret) {
    // Only size() bytes are overwritten; clear() then sets the length to zero.
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

void Crypto::cleanse(Bytes& secret) {
    OPENSSL_cleanse(secret.data(), secret.size());
    secret.clear();
}

void Crypto::cleanseBuffer(void* buffer, std::size_t length) {
    // Unlike cleanse, the buffer keeps its size; only its contents are zeroed.
    OPENSSL_cleanse(buffer, length);
}

} // namespace cookies

/*
 * Checks the Crypto helpers against published answers for AES-CBC with and without PKCS#7 padding,
 * AES-256-GCM, PBKDF2-HMAC-SHA1, MD5 and SHA-256, and checks hex output and random bytes. Inputs
 * are written as hex and turned into bytes by fromHex, and results are compared through
 * Crypto::hex, so both must agree on lowercase two-digit pairs. Each operation returns a Result
 * whose status is kSuccess or one of kParamError, kAlignmentError and kDecodeError. Several tests
 * also require a failed Result to carry no bytes.
 */
#include "Crypto.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using cookies::Crypto;
using Bytes = Crypto::Bytes;

Bytes fromHex(std::string_view hex) {
    Bytes out;
    // Reads two characters at a time, so a trailing odd character is dropped; a pair starting with
    // a non-hex character makes std::stoi throw.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    }
    return out;
}

// NIST SP 800-38A, F.2.1 / F.2.5 (CBC, four blocks, no padding).
constexpr std::string_view kNistIV = "000102030405060708090a0b0c0d0e0f";
constexpr std::string_view kNistPlain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                                        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

// Pairs a key size with its encrypt and decrypt functions, so one loop runs the same NIST check
// for AES-128 and AES-256.
struct AesVector {
    const char* name;
    Crypto::Result (*encrypt)(std::span<const std::uint8_t>, std::span<const std::uint8_t>,
                              std::span<const std::uint8_t>, Crypto::Padding);
    Crypto::Result (*decrypt)(std::span<const std::uint8_t>, std::span<const std::uint8_t>,
                              std::span<const std::uint8_t>, Crypto::Padding);
    std::string_view key;
    std::string_view cipher;
};

const AesVector kNistVectors[] = {
    {"AES-128", &Crypto::encryptAES128CBC, &Crypto::decryptAES128CBC, "2b7e151628aed2a6abf7158809cf4f3c",
     "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
     "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7"},
    {"AES-256", &Crypto::encryptAES256CBC, &Crypto::decryptAES256CBC,
     "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
     "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"
     "39f23369a9d9bacfa530e26304231461b2eb05e2c39be9fcda6c19078c6a9d1b"},
};

TEST(CryptoAES, NistVectorsWithoutPadding) {
    for (const auto& v : kNistVectors) {
        SCOPED_TRACE(v.name);
        const Bytes key = fromHex(v.key), iv = fromHex(kNistIV);
        // Padding::None is needed because the published ciphertext is exactly the four plaintext
        // blocks with nothing added.
        auto enc = v.encrypt(key, iv, fromHex(kNistPlain), Crypto::Padding::None);
        ASSERT_EQ(enc.status, Crypto::kSuccess);
        EXPECT_EQ(Crypto::hex(enc.bytes), v.cipher);

        auto dec = v.decrypt(key, iv, fromHex(v.cipher), Crypto::Padding::None);
        ASSERT_EQ(dec.status, Crypto::kSuccess);
        EXPECT_EQ(Crypto::hex(dec.bytes), kNistPlain);
    }
}

TEST(CryptoAES, PaddedCiphertextIsNistCiphertextPlusOneFullPaddingBlock) {
    // With PKCS#7 a whole-block plaintext gains a block of sixteen 0x10 bytes;
    // CBC chaining means the first four blocks equal the unpadded result.
    const auto& v = kNistVectors[1];
    // This call uses the default padding: 64 bytes of plaintext become 80, and the first 128 hex
    // digits cover the first 64 bytes.
    auto enc = Crypto::encryptAES256CBC(fromHex(v.key), fromHex(kNistIV), fromHex(kNistPlain));
    ASSERT_TRUE(enc.ok());
    ASSERT_EQ(enc.bytes.size(), 80u);
    EXPECT_EQ(Crypto::hex(enc.bytes).substr(0, 128), v.cipher);

    // Decrypting without padding exposes the added block instead of stripping it.
    auto raw = Crypto::decryptAES256CBC(fromHex(v.key), fromHex(kNistIV), enc.bytes, Crypto::Padding::None);
    ASSERT_TRUE(raw.ok());
    EXPECT_EQ(Bytes(raw.bytes.end() - 16, raw.bytes.end()), Bytes(16, 0x10));
}

TEST(CryptoAES, PaddedRoundTripForEveryLengthAroundTheBlockSize) {
    const Bytes key(32, 0x42), iv(16, 0);
    // Lengths 0 to 33 cross two block edges, and the expected size traces as 15 -> 16, 16 -> 32
    // and 33 -> 48, so a 16-byte plaintext gains a whole padding block.
    for (std::size_t length = 0; length <= 33; ++length) {
        SCOPED_TRACE(length);
        Bytes plain(length);
        for (std::size_t i = 0; i < length; ++i) {
            plain[i] = static_cast<std::uint8_t>(i * 7 + 1);
        }
        auto enc = Crypto::encryptAES256CBC(key, iv, plain);
        ASSERT_TRUE(enc.ok());
        EXPECT_EQ(enc.bytes.size(), (length / 16 + 1) * 16);
        auto dec = Crypto::decryptAES256CBC(key, iv, enc.bytes);
        ASSERT_TRUE(dec.ok());
        EXPECT_EQ(dec.bytes, plain);
    }
}

TEST(CryptoAES, StatusCodesForBadInput) {
    const Bytes key256(32, 1), key128(16, 1), iv(16, 0), block(16, 7), oddLength(15, 7);
    struct Case {
        const char* name;
        Crypto::Result result;
        int status;
    };
    // Each call runs while the array is built, so every Result already exists before the checks.
    // Empty input counts as a decode error under padding, while the next test shows empty input
    // without padding succeeds.
    const Case cases[] = {
        {"short 256 key", Crypto::encryptAES256CBC(key128, iv, block), Crypto::kParamError},
        {"long 128 key", Crypto::decryptAES128CBC(key256, iv, block), Crypto::kParamError},
        {"short IV", Crypto::encryptAES256CBC(key256, Bytes(8, 0), block), Crypto::kParamError},
        {"decrypt partial block", Crypto::decryptAES256CBC(key256, iv, oddLength), Crypto::kAlignmentError},
        {"encrypt partial block, no padding",
         Crypto::encryptAES128CBC(key128, iv, oddLength, Crypto::Padding::None), Crypto::kAlignmentError},
        {"decrypt partial block, no padding",
         Crypto::decryptAES128CBC(key128, iv, oddLength, Crypto::Padding::None), Crypto::kAlignmentError},
        {"decrypt nothing with padding", Crypto::decryptAES256CBC(key256, iv, {}), Crypto::kDecodeError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result.status, c.status);
        EXPECT_FALSE(c.result.ok());
        EXPECT_TRUE(c.result.bytes.empty());
    }
}

TEST(CryptoAES, EmptyInputWithoutPaddingIsEmptyOutput) {
    auto r = Crypto::encryptAES128CBC(Bytes(16, 1), Bytes(16, 0), {}, Crypto::Padding::None);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.bytes.empty());
}

// A final block whose plaintext tail is not valid PKCS#7 must be a decode error.
TEST(CryptoAES, MalformedPaddingIsDecodeError) {
    const Bytes key(32, 9), iv(16, 3);
    struct Case {
        const char* name;
        std::string_view lastBlock;
    };
    // The last byte gives the pad length: 00 and 11 (17) fall outside 1 to 16, and the third case
    // ends in 02 while the byte before it is ff.
    const Case cases[] = {
        {"pad byte zero", "00000000000000000000000000000000"},
        {"pad byte above block size", "11111111111111111111111111111111"},
        {"pad bytes disagree", "0000000000000000000000000000ff02"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Encrypting the crafted block without padding makes it the final plaintext block, which
        // padded decryption then inspects.
        auto crafted = Crypto::encryptAES256CBC(key, iv, fromHex(c.lastBlock), Crypto::Padding::None);
        ASSERT_TRUE(crafted.ok());
        EXPECT_EQ(Crypto::decryptAES256CBC(key, iv, crafted.bytes).status, Crypto::kDecodeError);
    }
    // Control: a well-formed tail decrypts.
    auto good = Crypto::encryptAES256CBC(key, iv,
                                         fromHex("0000000000000000000000000000"
                                                 "0202"),
                                         Crypto::Padding::None);
    // Here the tail 02 02 is valid, so two bytes are removed and 14 zero bytes remain.
    auto dec = Crypto::decryptAES256CBC(key, iv, good.bytes);
    ASSERT_TRUE(dec.ok());
    EXPECT_EQ(dec.bytes, Bytes(14, 0));
}

TEST(CryptoAES, WrongKeyIsDecodeError) {
    const Bytes iv(16, 0);
    auto enc = Crypto::encryptAES256CBC(Bytes(32, 'a'), iv, Crypto::bytes("some secret text"));
    ASSERT_TRUE(enc.ok());
    // The test expects a wrong key to show up as kDecodeError rather than as a successful
    // decryption to other bytes.
    EXPECT_EQ(Crypto::decryptAES256CBC(Bytes(32, 'b'), iv, enc.bytes).status, Crypto::kDecodeError);
}

// RFC 6070 test vectors.
TEST(CryptoPBKDF2, Rfc6070Vectors) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view password, salt;
        unsigned iterations;
        std::size_t length;
        std::string_view expected;
    };
    // The fourth case asks for 25 bytes, more than one 20-byte SHA-1 output, and the last case
    // embeds NUL bytes through string_view literals so that their lengths count them.
    const Case cases[] = {
        {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {"pass\0word"sv, "sa\0lt"sv, 4096, 16, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        auto r = Crypto::pbkdf2HMACSHA1(c.password, Crypto::bytes(c.salt), c.iterations, c.length);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(Crypto::hex(r.bytes), c.expected);
    }
}

TEST(CryptoPBKDF2, ZeroIterationsOrLengthIsParamError) {
    EXPECT_EQ(Crypto::pbkdf2HMACSHA1("p", Crypto::bytes("s"), 0, 16).status, Crypto::kParamError);
    EXPECT_EQ(Crypto::pbkdf2HMACSHA1("p", Crypto::bytes("s"), 1, 0).status, Crypto::kParamError);
}

TEST(CryptoDigest, KnownAnswers) {
    EXPECT_EQ(Crypto::hex(Crypto::md5(Crypto::bytes("abc"))), "900150983cd24fb0d6963f7d28e17f72");
    // An empty span must still hash to the digest of no input.
    EXPECT_EQ(Crypto::hex(Crypto::md5({})), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Crypto::hex(Crypto::sha256(Crypto::bytes("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Crypto::hex(Crypto::sha256({})),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(CryptoHex, LowerCaseTwoDigitsPerByte) {
    EXPECT_EQ(Crypto::hex(Bytes{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
    EXPECT_EQ(Crypto::hex({}), "");
}

} // namespace

// The AES-256 cases of the paper defining GCM (McGrew and Viega, test
// cases 13, 14 and 16): zero key, no data; zero key, one zero block; and
// a full key with associated data and a plaintext ending mid-block.
struct GcmVector {
    const char* name;
    std::string_view key;
    std::string_view nonce;
    std::string_view associated;
    std::string_view plain;
    std::string_view cipher;
    // cipher and tag are kept apart here; encryption returns them joined with the 16-byte tag
    // last, and decryption takes that same joined form.
    std::string_view tag;
};

const GcmVector kGcmVectors[] = {
    {"empty", "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
     "", "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
    {"one block", "0000000000000000000000000000000000000000000000000000000000000000",
     "000000000000000000000000", "", "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18",
     "d0d1c8a799996bf0265b98b5d48ab919"},
    {"associated data", "feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
     "cafebabefacedbaddecaf888", "feedfacedeadbeeffeedfacedeadbeefabaddad2",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf"
     "5aa0de6"
     "57ba637b39",
     "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6"
     "393ba7a"
     "0abcc9f662",
     "76fc6ece0f4e1768cddf8853bb2d551b"},
};

TEST(CryptoGCM, PublishedVectorsEncryptAndDecrypt) {
    for (const auto& v : kGcmVectors) {
        SCOPED_TRACE(v.name);
        const auto key = fromHex(v.key);
        const auto nonce = fromHex(v.nonce);
        const auto associated = fromHex(v.associated);
        // For the empty vector the sealed output is the tag alone.
        const auto sealed = Crypto::encryptAES256GCM(key, nonce, associated, fromHex(v.plain));
        ASSERT_TRUE(sealed.ok());
        EXPECT_EQ(Crypto::hex(sealed.bytes), std::string(v.cipher) + std::string(v.tag));
        const auto opened = Crypto::decryptAES256GCM(key, nonce, associated, sealed.bytes);
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(Crypto::hex(opened.bytes), v.plain);
    }
}

// Any change to what the tag covers fails to decrypt, and yields no bytes.
TEST(CryptoGCM, AnAlteredByteKeyNonceOrAssociatedDataIsDecodeError) {
    const auto& v = kGcmVectors[2];
    const auto key = fromHex(v.key);
    const auto nonce = fromHex(v.nonce);
    const auto associated = fromHex(v.associated);
    const auto sealed = Crypto::encryptAES256GCM(key, nonce, associated, fromHex(v.plain)).bytes;
    // Takes the bytes by value, so each case alters its own copy and sealed stays intact.
    const auto flipped = [](Bytes bytes, std::size_t at) {
        bytes[at] ^= 0x01;
        return bytes;
    };
    // The plaintext is 60 bytes, so sealed is 76; cutting one byte leaves 75, still long enough to
    // hold a tag, so the failure is a decode error rather than an alignment error.
    const struct {
        const char* what;
        Bytes key, nonce, associated, input;
    } cases[] = {
        {"first ciphertext byte", key, nonce, associated, flipped(sealed, 0)},
        {"last tag byte", key, nonce, associated, flipped(sealed, sealed.size() - 1)},
        {"key", flipped(key, 31), nonce, associated, sealed},
        {"nonce", key, flipped(nonce, 0), associated, sealed},
        {"associated data", key, nonce, flipped(associated, 5), sealed},
        {"associated data left out", key, nonce, {}, sealed},
        {"a byte cut off", key, nonce, associated, Bytes(sealed.begin(), sealed.end() - 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto opened = Crypto::decryptAES256GCM(c.key, c.nonce, c.associated, c.input);
        EXPECT_EQ(opened.status, Crypto::kDecodeError);
        EXPECT_TRUE(opened.bytes.empty());
    }
}

TEST(CryptoGCM, StatusCodesForBadSizes) {
    const Bytes key(32, 1);
    const Bytes nonce(12, 2);
    // A 16-byte key and a 16-byte nonce are both refused with kParamError; the sizes that succeed
    // elsewhere are 32 and 12.
    EXPECT_EQ(Crypto::encryptAES256GCM(Bytes(16, 1), nonce, {}, Bytes(4)).status, Crypto::kParamError);
    EXPECT_EQ(Crypto::encryptAES256GCM(key, Bytes(16, 2), {}, Bytes(4)).status, Crypto::kParamError);
    // Fifteen bytes are too few to hold the 16-byte tag, and this is reported as an alignment
    // error.
    EXPECT_EQ(Crypto::decryptAES256GCM(key, nonce, {}, Bytes(15)).status, Crypto::kAlignmentError);
}

TEST(CryptoRandom, BytesHaveTheLengthAskedAndDifferEachTime) {
    EXPECT_TRUE(Crypto::randomBytes(0).empty());
    const auto first = Crypto::randomBytes(32);
    const auto second = Crypto::randomBytes(32);
    EXPECT_EQ(first.size(), 32u);
    // Two 32-byte random draws match only with negligible chance, so this check almost never fails
    // by accident.
    EXPECT_NE(first, second);
}

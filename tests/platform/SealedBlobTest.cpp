#include "SealedBlob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using cookies::Crypto;
using cookies::SealedBlob;
using Bytes = Crypto::Bytes;

const Bytes kKey(32, 0x5a);

Bytes text(std::string_view value) {
    return Bytes(value.begin(), value.end());
}

bool contains(const Bytes& haystack, std::string_view needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

TEST(SealedBlob, RoundTripHidesThePlainBytesAndUsesAFreshNonceEachTime) {
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{17}, std::size_t{70000}}) {
        SCOPED_TRACE(size);
        Bytes plain(size);
        for (std::size_t i = 0; i < size; ++i) {
            plain[i] = static_cast<std::uint8_t>(i * 7);
        }
        const auto sealed = SealedBlob::seal(kKey, "trash", plain);
        EXPECT_TRUE(SealedBlob::isSealed(sealed));
        EXPECT_EQ(sealed.size(), plain.size() + SealedBlob::kOverhead);
        const auto opened = SealedBlob::open(kKey, "trash", sealed);
        ASSERT_TRUE(opened.bytes) << opened.problem;
        EXPECT_EQ(*opened.bytes, plain);
        EXPECT_NE(SealedBlob::seal(kKey, "trash", plain), sealed);
    }
    const auto sealed = SealedBlob::seal(kKey, "trash", text("session=SECRET-COOKIE-VALUE"));
    EXPECT_FALSE(contains(sealed, "SECRET-COOKIE-VALUE"));
}

TEST(SealedBlob, DataWithoutTheMagicIsNotSealed) {
    EXPECT_FALSE(SealedBlob::isSealed(text("bplist00")));
    EXPECT_FALSE(SealedBlob::isSealed(text("SQLite format 3")));
    EXPECT_FALSE(SealedBlob::isSealed(text("QMSEA")));
    EXPECT_FALSE(SealedBlob::isSealed({}));
    EXPECT_FALSE(SealedBlob::open(kKey, "trash", text("bplist00")).bytes);
}

// A blob that does not open says so and gives no bytes, never empty ones.
TEST(SealedBlob, WrongKeyPurposeVersionAlteredOrCutBlobsDoNotOpen) {
    const auto sealed = SealedBlob::seal(kKey, "trash", text("a cookie value"));
    const auto altered = [&](std::size_t at) {
        auto bytes = sealed;
        bytes[at] ^= 0x80;
        return bytes;
    };
    Bytes otherKey = kKey;
    otherKey[0] ^= 1;
    const struct {
        const char* what;
        Bytes key;
        std::string purpose;
        Bytes blob;
        std::string problem;
    } cases[] = {
        {"another key", otherKey, "trash", sealed, "does not open"},
        {"another purpose", kKey, "last change", sealed, "does not open"},
        {"a nonce byte", kKey, "trash", altered(SealedBlob::kMagic.size() + 1), "does not open"},
        {"a ciphertext byte", kKey, "trash", altered(SealedBlob::kMagic.size() + 1 + 12), "does not open"},
        {"the last tag byte", kKey, "trash", altered(sealed.size() - 1), "does not open"},
        {"a newer version", kKey, "trash", altered(SealedBlob::kMagic.size()), "newer form"},
        {"cut inside the tag", kKey, "trash", Bytes(sealed.begin(), sealed.end() - 3), "does not open"},
        {"cut to the header", kKey, "trash", Bytes(sealed.begin(), sealed.begin() + 10), "cut short"},
        {"only the magic", kKey, "trash", text(SealedBlob::kMagic), "cut short"},
        {"a key of the wrong size", Bytes(16, 1), "trash", sealed, "wrong size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto opened = SealedBlob::open(c.key, c.purpose, c.blob);
        EXPECT_FALSE(opened.bytes);
        EXPECT_NE(opened.problem.find(c.problem), std::string::npos) << opened.problem;
    }
}

} // namespace

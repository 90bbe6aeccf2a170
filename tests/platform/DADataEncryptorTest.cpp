/*
 * Tests DADataEncryptor, which holds an optional byte buffer and a password. tryLock encrypts the
 * buffer in place, tryUnlock decrypts it, and commitChanges writes it back to the file the
 * encryptor was built from. Each operation returns a bool. A failure keeps the bytes and sets
 * lastError, whose domain, code and fixed description expectError checks, while a success clears
 * it. The code is -1 when the password, bytes or file are missing and is otherwise a Crypto
 * status. The file tests get a fresh temporary folder from the fixture.
 */
#include "DADataEncryptor.h"

#include "Crypto.h"
#include "SecurityAdditions.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using cookies::Crypto;
using cookies::DADataEncryptor;
using Bytes = DADataEncryptor::Bytes;

Bytes bytesOf(std::string_view text) {
    return Crypto::bytes(text);
}

// Builds an encryptor without a file, so only the cipher operations are exercised.
DADataEncryptor withData(std::string_view plain, std::optional<std::string> password) {
    DADataEncryptor encryptor;
    encryptor.setData(bytesOf(plain));
    encryptor.setPassword(std::move(password));
    return encryptor;
}

void expectError(const DADataEncryptor& encryptor, long code) {
    ASSERT_TRUE(encryptor.lastError().has_value());
    EXPECT_EQ(encryptor.lastError()->domain, "DADataEncryptorErrorDomain");
    EXPECT_EQ(encryptor.lastError()->code, code);
    EXPECT_EQ(encryptor.lastError()->localizedDescription(), "The operation could not be completed.");
}

TEST(DADataEncryptorCipher, LockingNothingGivesOneBlockAndUnlockingGivesNothingBack) {
    auto encryptor = withData("", "password");
    ASSERT_TRUE(encryptor.tryLock());
    // PKCS#7 turns zero bytes of plaintext into one full 16-byte block.
    EXPECT_EQ(encryptor.data()->size(), 16u);
    ASSERT_TRUE(encryptor.tryUnlock());
    // data() is an optional; after unlocking it holds an empty vector rather than nothing.
    EXPECT_EQ(encryptor.data(), Bytes{});
    EXPECT_FALSE(encryptor.lastError().has_value());
}

// The file format: AES-256-CBC, zero IV, PKCS#7, key = password bytes padded
// with zeros. Expected bytes computed independently with the openssl tool.
TEST(DADataEncryptorCipher, CiphertextMatchesTheFileFormat) {
    struct Case {
        const char* plain;
        const char* cipherHex;
    };
    const Case cases[] = {
        {"cookie definitions", "4aa4a2a9f4b908a4a6c2c590a3694850a55e13884137f0a710311de910c0b61c"},
        {"", "958eb7278bc6b09f342b6dd4908bfaef"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        // The 18-byte text pads to 32 bytes, which are the 64 expected hex digits; the empty text
        // gives a single block.
        auto encryptor = withData(c.plain, "Quillmoor");
        ASSERT_TRUE(encryptor.tryLock());
        EXPECT_EQ(Crypto::hex(*encryptor.data()), c.cipherHex);
    }
}

TEST(DADataEncryptorCipher, LockThenUnlockRestoresTheBytes) {
    // Covers an empty password, one of exactly 32 bytes, one longer than 32 bytes, one with
    // multi-byte UTF-8 characters and a generated one.
    const std::string passwords[] = {
        "",
        "secret",
        std::string(32, 'k'),
        "0123456789abcdefghijklmnopqrstuvwxyz!", // 37 characters
        "pässwörd – ключ",
        cookies::SecurityAdditions::reliablePasswordUsingComponents(5794, 5795, 1),
    };
    // One byte (15 pad bytes), exactly one block (a full extra block) and 1004 bytes with embedded
    // NULs spanning many blocks.
    const std::string plains[] = {"x", std::string(16, 'a'), std::string(1000, '\0') + "tail"};
    for (const auto& password : passwords) {
        for (const auto& plain : plains) {
            SCOPED_TRACE(password + " / " + std::to_string(plain.size()));
            auto encryptor = withData(plain, password);
            ASSERT_TRUE(encryptor.tryLock());
            // Comparing the optional with Bytes checks both that bytes are held and that they
            // changed.
            EXPECT_NE(encryptor.data(), bytesOf(plain));
            EXPECT_EQ(encryptor.data()->size() % 16, 0u);
            ASSERT_TRUE(encryptor.tryUnlock());
            EXPECT_EQ(encryptor.data(), bytesOf(plain));
        }
    }
}

TEST(DADataEncryptorCipher, LongPasswordsAreKeyedByTheirFirst32Bytes) {
    const std::string longPassword = "0123456789abcdefghijklmnopqrstuvwxyz!";
    auto locked = withData("payload", longPassword);
    ASSERT_TRUE(locked.tryLock());

    DADataEncryptor reader;
    reader.setData(*locked.data());
    // The first 32 bytes of the 37-character password unlock the data, so the bytes after them do
    // not affect the key.
    reader.setPassword(longPassword.substr(0, 32));
    ASSERT_TRUE(reader.tryUnlock());
    EXPECT_EQ(reader.data(), bytesOf("payload"));

    reader.setData(*locked.data());
    reader.setPassword(longPassword.substr(0, 31));
    // With 31 bytes the key differs, and unlocking fails.
    EXPECT_FALSE(reader.tryUnlock());
}

TEST(DADataEncryptorCipher, FailuresKeepTheBytesAndReportACode) {
    auto locked = withData("top secret", "right");
    ASSERT_TRUE(locked.tryLock());
    const Bytes ciphertext = *locked.data();

    struct Case {
        const char* name;
        std::optional<Bytes> data; // nothing: the encryptor holds no bytes
        std::optional<std::string> password;
        bool lock;
        long code;
    };
    const Case cases[] = {
        {"wrong password", ciphertext, "wrong", false, Crypto::kDecodeError},
        {"partial block", Bytes(15, 1), "right", false, Crypto::kAlignmentError},
        {"no password, unlock", ciphertext, std::nullopt, false, -1},
        {"no password, lock", ciphertext, std::nullopt, true, -1},
        {"no bytes, unlock", std::nullopt, "right", false, -1},
        {"no bytes, lock", std::nullopt, "right", true, -1},
    };
    qmtest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases without bytes are built from a file that does not exist, which leaves data()
        // empty; the other cases have no file and receive their bytes by setData.
        DADataEncryptor encryptor = c.data ? DADataEncryptor() : DADataEncryptor(dir.path() / "missing.dat");
        if (c.data) {
            encryptor.setData(*c.data);
        }
        encryptor.setPassword(c.password);
        EXPECT_FALSE(c.lock ? encryptor.tryLock() : encryptor.tryUnlock());
        expectError(encryptor, c.code);
        // After a failure the held bytes, or their absence, stay exactly as they were.
        EXPECT_EQ(encryptor.data(), c.data);
    }
}

TEST(DADataEncryptorCipher, ASuccessfulOperationClearsTheLastError) {
    auto encryptor = withData("text", std::nullopt);
    // With no password yet, locking fails with code -1; setting one then lets the next lock
    // succeed and clear that error.
    EXPECT_FALSE(encryptor.tryLock());
    expectError(encryptor, -1);
    encryptor.setPassword("now");
    EXPECT_TRUE(encryptor.tryLock());
    EXPECT_FALSE(encryptor.lastError().has_value());
}

class DADataEncryptorFile : public ::testing::Test {
  protected:
    qmtest::TempDir dir;
};

TEST_F(DADataEncryptorFile, ReadsLocksCommitsAndReadsBack) {
    const auto path = dir.write("Filter.dat", "plain definitions");
    DADataEncryptor writer(path);
    EXPECT_EQ(writer.file(), path);
    EXPECT_EQ(writer.data(), bytesOf("plain definitions"));
    writer.setPassword("pw");
    ASSERT_TRUE(writer.tryLock());
    ASSERT_TRUE(writer.commitChanges());

    const std::string onDisk = qmtest::readFile(path);
    // The file matching data() shows that commitChanges wrote the encrypted bytes exactly as they
    // were held.
    EXPECT_EQ(Bytes(onDisk.begin(), onDisk.end()), *writer.data());
    // Only the target is left in the folder: no temporary file remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);

    DADataEncryptor reader(path);
    reader.setPassword("pw");
    ASSERT_TRUE(reader.tryUnlock());
    EXPECT_EQ(reader.data(), bytesOf("plain definitions"));
}

TEST_F(DADataEncryptorFile, CommitWritesWhateverIsHeld) {
    const auto path = dir.write("data.bin", "old");
    DADataEncryptor encryptor(path);
    encryptor.setData(bytesOf("new, unencrypted"));
    // Committing does not encrypt; it writes the plain bytes just set.
    ASSERT_TRUE(encryptor.commitChanges());
    EXPECT_EQ(qmtest::readFile(path), "new, unencrypted");
}

TEST_F(DADataEncryptorFile, CommitWithoutFileOrBytesFails) {
    DADataEncryptor fresh;
    fresh.setPassword("pw");
    // With neither a file nor bytes, the default-constructed encryptor fails with -1.
    EXPECT_FALSE(fresh.commitChanges());
    expectError(fresh, -1);

    DADataEncryptor unreadable(dir.path() / "missing.dat");
    EXPECT_EQ(unreadable.data(), std::nullopt);
    EXPECT_FALSE(unreadable.commitChanges());
    expectError(unreadable, -1);
    // The failed commit creates no file.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing.dat"));
}

TEST_F(DADataEncryptorFile, FailedWriteLeavesLastErrorAlone) {
    DADataEncryptor encryptor(dir.path() / "no-such-folder" / "data.bin");
    encryptor.setData(bytesOf("bytes"));
    encryptor.setPassword("pw");
    EXPECT_FALSE(encryptor.commitChanges());
    // A write that fails because its folder is missing returns false without setting lastError.
    EXPECT_FALSE(encryptor.lastError().has_value());

    encryptor.setData(Bytes(3, 0));
    EXPECT_FALSE(encryptor.tryUnlock());
    // The three bytes make unlock fail with kAlignmentError, and the next failed commit leaves
    // that earlier error in place.
    EXPECT_FALSE(encryptor.commitChanges());
    expectError(encryptor, Crypto::kAlignmentError);
}

} // namespace

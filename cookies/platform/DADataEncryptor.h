#pragma once

#include "DAError.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cookies {

inline constexpr const char* DADataEncryptorErrorDomain = "DADataEncryptorErrorDomain";

// A block of bytes kept encrypted on disk. The file is nothing but AES-256-CBC
// ciphertext (zero IV, PKCS#7 padding, no header); the key is the password's
// UTF-8 bytes padded with zeros to 32 bytes. Locking encrypts the held bytes
// in place, unlocking decrypts them, committing writes them back as they are.
class DADataEncryptor {
  public:
    using Bytes = std::vector<std::uint8_t>;

    // Empty bytes and no file.
    DADataEncryptor();
    // The file's whole content, or no bytes at all when it cannot be read
    // (then locking and unlocking fail); commits go back to this path.
    explicit DADataEncryptor(const std::filesystem::path& file);

    const std::optional<std::filesystem::path>& file() const { return file_; }

    // A copy of the held bytes; nothing when the file could not be read.
    std::optional<Bytes> data() const { return data_; }
    void setData(std::span<const std::uint8_t> data);

    const std::optional<std::string>& password() const { return password_; }
    void setPassword(std::optional<std::string> password);

    // Encrypt / decrypt the held bytes in place. On failure the bytes stay as
    // they were and lastError() carries the code: -1 without bytes or
    // password, else the cipher's status (-4304 for a wrong password,
    // -4303 for ciphertext that is not whole blocks).
    bool tryLock();
    bool tryUnlock();

    // Writes the held bytes to file(). Without a file or bytes lastError()
    // gets code -1; a failed write leaves lastError() as it was.
    bool commitChanges();

    // The error of the last failed operation; cleared when locking or unlocking starts.
    const std::optional<DAError>& lastError() const { return lastError_; }

  private:
    bool runCipher(bool encrypt);
    void fail(long code);

    std::optional<std::filesystem::path> file_;
    std::optional<Bytes> data_;
    std::optional<std::string> password_;
    std::optional<DAError> lastError_;
};

} // namespace cookies

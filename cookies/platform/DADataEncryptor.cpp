#include "DADataEncryptor.h"

#include "Crypto.h"
#include "FileSystem.h"

#include <algorithm>
#include <array>

namespace cookies {
namespace {

// The key is the password's UTF-8 bytes followed by zeros up to 32 bytes. A
// longer password contributes its first 32 bytes, so passwords that agree on
// those bytes share a key; locking and unlocking use the same rule.
std::array<std::uint8_t, Crypto::kAES256KeySize> keyForPassword(const std::string& password) {
    std::array<std::uint8_t, Crypto::kAES256KeySize> key{};
    std::copy_n(password.begin(), std::min(password.size(), key.size()), key.begin());
    return key;
}

} // namespace

DADataEncryptor::DADataEncryptor() : data_(Bytes{}) {}

DADataEncryptor::DADataEncryptor(const std::filesystem::path& file)
    : file_(file), data_(FileSystem::readFile(file)) {}

void DADataEncryptor::setData(std::span<const std::uint8_t> data) {
    data_ = Bytes(data.begin(), data.end());
}

void DADataEncryptor::setPassword(std::optional<std::string> password) {
    password_ = std::move(password);
}

bool DADataEncryptor::tryLock() {
    return runCipher(true);
}

bool DADataEncryptor::tryUnlock() {
    return runCipher(false);
}

bool DADataEncryptor::runCipher(bool encrypt) {
    lastError_.reset();
    if (!data_ || !password_) {
        fail(-1);
        return false;
    }
    const auto key = keyForPassword(*password_);
    const std::array<std::uint8_t, Crypto::kAESBlockSize> iv{};
    auto result =
        encrypt ? Crypto::encryptAES256CBC(key, iv, *data_) : Crypto::decryptAES256CBC(key, iv, *data_);
    if (!result.ok()) {
        fail(result.status);
        return false;
    }
    data_ = std::move(result.bytes);
    return true;
}

bool DADataEncryptor::commitChanges() {
    if (!file_ || !data_) {
        fail(-1);
        return false;
    }
    // Written to a temporary file in the same folder, flushed and renamed over
    // the target, so a crash mid-write leaves the old file whole instead of a
    // truncated one that would no longer decrypt.
    return FileSystem::writeAtomically(*file_, data_->data(), data_->size());
}

void DADataEncryptor::fail(long code) {
    DAError error;
    error.domain = DADataEncryptorErrorDomain;
    error.code = code;
    error.userInfo.set(DALocalizedDescriptionKey, "The operation could not be completed.");
    lastError_ = std::move(error);
}

} // namespace cookies

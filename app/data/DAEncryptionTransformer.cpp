/*
 * Turns text into cipher bytes and back through a fresh DADataEncryptor for each call, set with
 * the password setting read anew each time. Either direction answers nothing for a missing input
 * or a failed lock or unlock.
 */
#include "DAEncryptionTransformer.h"

#include "DADataEncryptor.h"
#include "UserDefaults.h"

namespace quillmoor {

std::optional<std::string> DAEncryptionTransformer::password() {
    const auto value = cookies::UserDefaults::standard().objectForKey(kPasswordKey);
    // A password setting that is empty counts as no password, the same as one that is missing or
    // is not text.
    if (const auto* text = value.asString(); text != nullptr && !text->empty()) {
        return *text;
    }
    return std::nullopt;
}

std::optional<DAEncryptionTransformer::Bytes>
DAEncryptionTransformer::transformedValue(const std::optional<std::string>& value) {
    if (!value) {
        return std::nullopt;
    }
    cookies::DADataEncryptor encryptor;
    encryptor.setData(Bytes(value->begin(), value->end()));
    encryptor.setPassword(password());
    if (!encryptor.tryLock()) {
        return std::nullopt;
    }
    return encryptor.data();
}

std::optional<std::string>
DAEncryptionTransformer::reverseTransformedValue(const std::optional<Bytes>& value) {
    if (!value) {
        return std::nullopt;
    }
    cookies::DADataEncryptor encryptor;
    encryptor.setData(*value);
    encryptor.setPassword(password());
    if (!encryptor.tryUnlock()) {
        return std::nullopt;
    }
    const auto data = encryptor.data();
    // The unlocked bytes become the text byte for byte; an unlock that leaves no data gives
    // nothing.
    return data ? std::optional<std::string>(std::string(data->begin(), data->end())) : std::nullopt;
}

} // namespace quillmoor

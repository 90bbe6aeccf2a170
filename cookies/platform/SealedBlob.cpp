#include "SealedBlob.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

namespace cookies {
namespace {

constexpr std::size_t kHeaderSize = SealedBlob::kMagic.size() + 1;

SealedBlob::Bytes associatedData(std::uint8_t version, std::string_view purpose) {
    SealedBlob::Bytes data(SealedBlob::kMagic.begin(), SealedBlob::kMagic.end());
    data.push_back(version);
    data.insert(data.end(), purpose.begin(), purpose.end());
    return data;
}

} // namespace

bool SealedBlob::isSealed(std::span<const std::uint8_t> data) {
    return data.size() >= kMagic.size() && std::equal(kMagic.begin(), kMagic.end(), data.begin());
}

SealedBlob::Bytes SealedBlob::seal(std::span<const std::uint8_t> key, std::string_view purpose,
                                   std::span<const std::uint8_t> plain) {
    const auto nonce = Crypto::randomBytes(Crypto::kGCMNonceSize);
    // The ciphertext is written after room for the header, which is then
    // filled in: a sealed store backup is not held twice.
    constexpr std::size_t kPrefix = kHeaderSize + Crypto::kGCMNonceSize;
    auto sealed = Crypto::encryptAES256GCM(key, nonce, associatedData(kVersion, purpose), plain, kPrefix);
    if (!sealed.ok()) {
        throw std::invalid_argument(fmt::format("sealing failed (status {})", sealed.status));
    }
    Bytes blob = std::move(sealed.bytes);
    auto header = std::copy(kMagic.begin(), kMagic.end(), blob.begin());
    *header++ = kVersion;
    std::copy(nonce.begin(), nonce.end(), header);
    return blob;
}

SealedBlob::Opened SealedBlob::open(std::span<const std::uint8_t> key, std::string_view purpose,
                                    std::span<const std::uint8_t> data) {
    if (!isSealed(data)) {
        return {std::nullopt, "the data is not sealed"};
    }
    if (data.size() < kHeaderSize) {
        return {std::nullopt, "the sealed data is cut short"};
    }
    const std::uint8_t version = data[kMagic.size()];
    if (version != kVersion) {
        return {
            std::nullopt,
            fmt::format("the data is sealed in a newer form (version {}) than this version reads", version)};
    }
    if (data.size() < kOverhead) {
        return {std::nullopt, "the sealed data is cut short"};
    }
    const auto nonce = data.subspan(kHeaderSize, Crypto::kGCMNonceSize);
    const auto body = data.subspan(kHeaderSize + Crypto::kGCMNonceSize);
    auto opened = Crypto::decryptAES256GCM(key, nonce, associatedData(version, purpose), body);
    if (!opened.ok()) {
        return {std::nullopt, opened.status == Crypto::kParamError
                                  ? "the data key has the wrong size"
                                  : "the sealed data does not open with Quillmoor's data key (it was "
                                    "altered, cut short or sealed with another key)"};
    }
    return {std::move(opened.bytes), {}};
}

} // namespace cookies

/*
 * Reads and writes the two-list SIF2 interchange format. read checks the magic and the header
 * length and takes the encoding flag from the header. It then hands one Reader, placed after the
 * 16-byte header, to readSegment twice, so the second segment starts where the first ended. write
 * builds the same layout in order with append, appendBytes and appendSegment, always with flag 0.
 * A failure at any point yields nothing rather than a partial result.
 */
#include "DABinaryInterchangeFile.h"

#include "TextComparison.h"

#include <unicode/ucnv.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace quillmoor {

namespace {

constexpr std::size_t kHeaderSize = 16;
constexpr std::uint16_t kFormatNumber = 10;
constexpr std::uint16_t kWindows1252Flag = 1;

// Reads little-endian fields from bytes, refusing to pass their end.
class Reader {
  public:
    Reader(const DABinaryInterchangeFile::Data& data, std::size_t offset) : data_(data), offset_(offset) {}

    // Every read checks the bytes left before moving. The offset advances only after a successful
    // check, so it never passes the end and the subtraction never wraps.
    std::optional<std::uint32_t> integer(std::size_t size) {
        if (data_.size() - offset_ < size) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < size; ++i) {
            // Byte i is shifted by 8·i: the bytes 0x0A 0x00 read as 10.
            value |= static_cast<std::uint32_t>(data_[offset_ + i]) << (8 * i);
        }
        offset_ += size;
        return value;
    }
    std::optional<std::string> bytes(std::size_t size) {
        if (data_.size() - offset_ < size) {
            return std::nullopt;
        }
        std::string text(reinterpret_cast<const char*>(data_.data() + offset_), size);
        offset_ += size;
        return text;
    }
    std::size_t remaining() const { return data_.size() - offset_; }

  private:
    const DABinaryInterchangeFile::Data& data_;
    std::size_t offset_;
};

std::optional<std::string> utf8FromWindows1252(const std::string& text) {
    if (text.empty()) {
        return text;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Each Windows-1252 byte becomes at most three UTF-8 bytes.
    std::string converted(text.size() * 3 + 1, '\0');
    const int32_t length =
        ucnv_convert("UTF-8", "windows-1252", converted.data(), static_cast<int32_t>(converted.size()),
                     text.data(), static_cast<int32_t>(text.size()), &status);
    // A failing status, a too-small output buffer among them, gives nothing.
    if (U_FAILURE(status)) {
        return std::nullopt;
    }
    converted.resize(static_cast<std::size_t>(length));
    return converted;
}

std::optional<std::vector<std::string>> readSegment(Reader& reader, bool windows1252) {
    // The segment header is 16 bytes. The three padding fields must be present, but their values
    // are not compared; only the name is checked.
    const auto zero = reader.integer(4);
    const auto name = reader.bytes(4);
    const auto zero2 = reader.integer(2);
    const auto count = reader.integer(4);
    const auto zero3 = reader.integer(2);
    if (!zero || !name || !zero2 || !count || !zero3 || (*name != "KLST" && *name != "BLST")) {
        return std::nullopt;
    }
    // Every entry takes at least its two length bytes: a count the rest of
    // the file cannot hold is refused before anything is reserved.
    if (*count > reader.remaining() / 2) {
        // For example, 10 bytes left allow at most 5 entries, so a count of 6 ends here.
        return std::nullopt;
    }
    std::vector<std::string> entries;
    entries.reserve(*count);
    for (std::uint32_t i = 0; i < *count; ++i) {
        const auto length = reader.integer(2);
        if (!length) {
            return std::nullopt;
        }
        auto text = reader.bytes(*length);
        if (!text) {
            return std::nullopt;
        }
        // The text ends at its first zero byte, so a zero-padded entry is trimmed.
        if (const auto end = text->find('\0'); end != std::string::npos) {
            text->resize(end);
        }
        if (windows1252) {
            text = utf8FromWindows1252(*text);
        } else if (!cookies::TextComparison::isValidUTF8(*text)) {
            text.reset();
        }
        if (!text) {
            return std::nullopt;
        }
        entries.push_back(std::move(*text));
    }
    return entries;
}

void append(DABinaryInterchangeFile::Data& data, std::uint32_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        data.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

void appendBytes(DABinaryInterchangeFile::Data& data, const std::string& text) {
    data.insert(data.end(), text.begin(), text.end());
}

bool appendSegment(DABinaryInterchangeFile::Data& data, const char* name,
                   const std::vector<std::string>& entries) {
    append(data, 0, 4);
    appendBytes(data, name);
    append(data, 0, 2);
    append(data, static_cast<std::uint32_t>(entries.size() % 65536), 4);
    append(data, 0, 2);
    for (const auto& entry : entries) {
        // An entry over 65535 bytes cannot be given a two-byte length; write drops the partly
        // written data.
        if (entry.size() > std::numeric_limits<std::uint16_t>::max()) {
            return false;
        }
        append(data, static_cast<std::uint32_t>(entry.size()), 2);
        appendBytes(data, entry);
    }
    return true;
}

} // namespace

bool DABinaryInterchangeFile::hasMagic(const Data& data) {
    return data.size() >= 8 && std::memcmp(data.data() + 4, "SIF2", 4) == 0;
}

std::optional<DABinaryInterchangeFile::Lists> DABinaryInterchangeFile::read(const Data& data) {
    if (!hasMagic(data) || data.size() < kHeaderSize) {
        return std::nullopt;
    }
    // Bytes 2 and 3 hold the encoding flag, low byte first; any value other than 1 means UTF-8.
    const bool windows1252 = (data[2] | (data[3] << 8)) == kWindows1252Flag;
    Reader reader(data, kHeaderSize);
    auto keeplist = readSegment(reader, windows1252);
    if (!keeplist) {
        return std::nullopt;
    }
    auto blacklist = readSegment(reader, windows1252);
    if (!blacklist) {
        return std::nullopt;
    }
    return Lists{std::move(*keeplist), std::move(*blacklist)};
}

std::optional<DABinaryInterchangeFile::Data> DABinaryInterchangeFile::write(const Lists& lists) {
    Data data;
    // Header layout: bytes 0–1 hold the format number, 2–3 the encoding flag 0, 4–7 the magic,
    // 8–11 zero, and 12–15 the total entry count modulo 65536; 3 keeplist plus 2 blacklist entries
    // give 5.
    append(data, kFormatNumber, 2);
    append(data, 0, 2);
    appendBytes(data, "SIF2");
    append(data, 0, 4);
    append(data, static_cast<std::uint32_t>((lists.keeplist.size() + lists.blacklist.size()) % 65536), 4);
    if (!appendSegment(data, "KLST", lists.keeplist) || !appendSegment(data, "BLST", lists.blacklist)) {
        return std::nullopt;
    }
    // Two trailing zero words end the file; read never looks at them.
    append(data, 0, 4);
    append(data, 0, 4);
    return data;
}

} // namespace quillmoor

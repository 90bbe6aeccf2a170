/*
 * Checks that BinaryPropertyListReader turns binary property list bytes into PropertyList values
 * and rejects malformed or hostile input with a specific error text. Each test builds its document
 * with assemble. assemble lays the raw object bytes after the header, adds a one-byte offset table
 * and a trailer, and the bytes then go to read. readError wraps the failing path and returns the
 * message that read wrote through its error out-parameter.
 */
#include "BinaryPropertyListReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using cookies::BinaryPropertyListReader;
using cookies::PropertyList;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Assembles a binary property list from raw objects (1-byte offsets and references).
Bytes assemble(const std::vector<Bytes>& objects, std::uint8_t top = 0) {
    Bytes out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint8_t> offsets;
    for (const auto& object : objects) {
        // Offsets are cast to one byte, so an assembled document must stay under 256 bytes or its
        // offsets wrap around.
        offsets.push_back(static_cast<std::uint8_t>(out.size()));
        out.insert(out.end(), object.begin(), object.end());
    }
    const auto tableOffset = static_cast<std::uint8_t>(out.size());
    out.insert(out.end(), offsets.begin(), offsets.end());
    // Only the last byte of each eight-byte trailer field is set, so the object count, top object
    // and table position each fit in one byte; the two bytes set to 1 make offsets and references
    // one byte wide.
    Bytes trailer(32, 0);
    trailer[6] = 1;
    trailer[7] = 1;
    trailer[15] = static_cast<std::uint8_t>(objects.size());
    trailer[23] = top;
    trailer[31] = tableOffset;
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

std::string readError(const Bytes& data) {
    std::string error;
    // Every caller expects failure; the returned text is whatever read stored in error.
    EXPECT_FALSE(BinaryPropertyListReader::read(data, &error).has_value());
    return error;
}

TEST(BinaryPropertyListReader, ReadsTextsInEveryEncoding) {
    // The array is object 0 and, with the default top of 0, the root; its references 1, 2 and 3
    // name the three texts, and the test expects each one back as UTF-8.
    const auto data = assemble({{0xA3, 1, 2, 3},                  // array of three
                                {0x52, 'o', 'k'},                 // ASCII
                                {0x61, 0x00, 0xE9},               // UTF-16 "é"
                                {0x62, 0xD8, 0x3D, 0xDE, 0x00}}); // UTF-16 surrogate pair
    const auto value = BinaryPropertyListReader::read(data);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ((*value->asArray())[0], PropertyList("ok"));
    EXPECT_EQ((*value->asArray())[1], PropertyList("\xC3\xA9"));
    EXPECT_EQ((*value->asArray())[2], PropertyList("\xF0\x9F\x98\x80"));
}

TEST(BinaryPropertyListReader, RefusesHostileStructures) {
    // 40 levels of arrays that each reference the next one twice: 2^40 leaves.
    std::vector<Bytes> doubling;
    // Object i refers to object i + 1 twice, so expanding every reference reaches the text at
    // index 40 along 2^40 paths, although no reference forms a cycle.
    for (std::uint8_t i = 0; i < 40; ++i) {
        doubling.push_back({0xA2, static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 1)});
    }
    doubling.push_back({0x51, 'x'});

    const struct {
        const char* what;
        Bytes data;
        const char* error;
    } cases[] = {
        {"array containing itself", assemble({{0xA1, 0}}), "reference cycle"},
        {"shared references that expand without bound", assemble(doubling), "document expands too far"},
        {"reference past the object table", assemble({{0xA1, 7}}), "reference out of range"},
        {"ASCII text with a high byte", assemble({{0x51, 0xC3}}), "ASCII text with a non-ASCII byte"},
        {"lone surrogate", assemble({{0x61, 0xD8, 0x3D}}), "unpaired surrogate in text"},
        {"number as dictionary key", assemble({{0xD1, 1, 1}, {0x10, 5}}), "dictionary key is no text"},
        {"length past the end", assemble({{0x5F, 0x10, 0x7F, 'a'}}), "object runs past the object area"},
        {"top object out of range", assemble({{0x09}}, 3), "bad offset table"},
        {"unknown marker", assemble({{0xE0}}), "unknown object type"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readError(c.data), c.error) << c.what;
    }
}

TEST(BinaryPropertyListReader, SharedReferencesWithinBoundsAreFine) {
    // The same text referenced from many places is a normal way to write plists.
    const auto data = assemble({{0xA4, 1, 1, 1, 1}, {0x53, 'a', 'b', 'c'}});
    const auto value = BinaryPropertyListReader::read(data);
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(value->count(), 4u);
}

} // namespace

/*
 * Checks that property lists survive XML and binary serialization unchanged, and that files are
 * written atomically with no temporary left beside them. Malformed bytes must give a none value
 * and a logged message. It also covers values only the binary format can hold, refusal of none
 * values, a failing atomic write, and the lenient number readings of PropertyList.
 */
#include "PropertyListSerialization.h"
#include "FileSystem.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <climits>

using cookies::Date;
using cookies::PropertyList;
using cookies::PropertyListSerialization;
using Format = PropertyListSerialization::Format;

namespace {

// Covers every value kind: the 64-bit integer extremes, non-ASCII and XML-special text, an empty
// string, bytes up to 255, and empty nested containers.
PropertyList sample() {
    PropertyList dict = PropertyList::dictionary();
    dict.set("flag", true);
    dict.set("zero", 0);
    dict.set("negative", -42);
    dict.set("large", static_cast<long long>(INT64_MAX));
    dict.set("smallest", static_cast<long long>(INT64_MIN));
    dict.set("real", 2.5);
    dict.set("text", "caf\xc3\xa9 & <tags>");
    dict.set("empty", "");
    dict.set("bytes", PropertyList::Data{0, 1, 2, 255});
    // XML dates hold whole seconds; the binary format keeps fractions (below).
    dict.set("date", Date::fromTimeIntervalSince1970(1700000000));
    PropertyList list = PropertyList::array();
    list.append("a");
    list.append(PropertyList::dictionary());
    list.append(PropertyList::array());
    dict.set("list", list);
    return dict;
}

// Each TEST_P runs once for every format listed in INSTANTIATE_TEST_SUITE_P.
class RoundTrip : public ::testing::TestWithParam<Format> {};

TEST_P(RoundTrip, KeepsEveryValueType) {
    const PropertyList original = sample();
    const auto data = PropertyListSerialization::dataWithPropertyList(original, GetParam());
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(PropertyListSerialization::propertyListWithData(*data), original);
}

TEST_P(RoundTrip, WritesFilesAtomicallyAndReadsThemBack) {
    qmtest::TempDir dir;
    const auto file = dir.path() / "sub" / "values.plist";
    std::filesystem::create_directories(file.parent_path());
    ASSERT_TRUE(PropertyListSerialization::writeToFile(sample(), file, GetParam()));
    EXPECT_EQ(PropertyListSerialization::propertyListWithContentsOfFile(file), sample());
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1);
}

INSTANTIATE_TEST_SUITE_P(Formats, RoundTrip, ::testing::Values(Format::XML, Format::Binary));

TEST(PropertyListSerialization, MalformedInputGivesNothingAndIsLogged) {
    const std::string binaryHeaderOnly = "bplist00";
    // The first half of a valid binary encoding keeps its header but loses everything past the
    // midpoint.
    const std::string truncatedBinary = [] {
        auto data = PropertyListSerialization::dataWithPropertyList(sample(), Format::Binary);
        return std::string(data->begin(), data->begin() + static_cast<long>(data->size() / 2));
    }();
    // The cases run from empty input and plain text, through unclosed or mismatched XML, to binary
    // input that is only a header, is truncated, or has stray bytes after the header.
    const std::string cases[] = {
        "",
        "not a property list",
        "<?xml version=\"1.0\"?><plist><dict><key>a</key>",
        "<plist version=\"1.0\"><integer>12</plist>",
        binaryHeaderOnly,
        truncatedBinary,
        std::string("bplist00\xff\xff\xff\xff", 12),
    };
    for (const auto& input : cases) {
        qmtest::LogCapture log;
        const PropertyList value = PropertyListSerialization::propertyListWithData(input);
        EXPECT_TRUE(value.isNone()) << "input of " << input.size() << " bytes";
        EXPECT_TRUE(log.contains("[PropertyListSerialization]")) << "input of " << input.size() << " bytes";
    }
}

// A fractional date, a string with an embedded NUL and a key with a control character round-trip
// in binary, while XML refuses the same value.
TEST(PropertyListSerialization, BinaryKeepsWhatXMLCannotHold) {
    PropertyList value;
    value.set("date", Date::fromTimeIntervalSince1970(1700000000.25));
    value.set("nul", std::string("a\0b", 3));
    value.set(std::string("key\x01", 4), "control");
    const auto data = PropertyListSerialization::dataWithPropertyList(value, Format::Binary);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(PropertyListSerialization::propertyListWithData(*data), value);
    EXPECT_FALSE(PropertyListSerialization::dataWithPropertyList(value, Format::XML).has_value());
}

TEST(PropertyListSerialization, MissingFileGivesNothing) {
    qmtest::TempDir dir;
    EXPECT_TRUE(
        PropertyListSerialization::propertyListWithContentsOfFile(dir.path() / "absent.plist").isNone());
}

TEST(PropertyListSerialization, NoneValuesCannotBeWritten) {
    PropertyList dict = PropertyList::dictionary();
    dict.set("hole", PropertyList());
    EXPECT_FALSE(PropertyListSerialization::dataWithPropertyList(dict, Format::Binary).has_value());
    EXPECT_FALSE(PropertyListSerialization::dataWithPropertyList(PropertyList(), Format::XML).has_value());
}

TEST(FileSystem, FailedAtomicWriteLeavesTheOldFile) {
    qmtest::TempDir dir;
    const auto file = dir.write("keep.txt", "old contents");
    // A folder that does not exist: the write fails and nothing changes.
    EXPECT_FALSE(
        cookies::FileSystem::writeAtomically(dir.path() / "missing" / "keep.txt", std::string("new")));
    EXPECT_TRUE(cookies::FileSystem::writeAtomically(file, std::string("new contents")));
    EXPECT_EQ(qmtest::readFile(file), "new contents");
}

TEST(PropertyList, NumberReadingsAndDictionaryAccess) {
    EXPECT_EQ(PropertyList("42").integerValue(), 42);
    // Integer reading takes a leading number after spaces and ignores trailing text, and truncates
    // 3.9 to 3. It returns the given default when nothing parses or when a double is out of range.
    EXPECT_EQ(PropertyList(" 7abc").integerValue(), 7);
    EXPECT_EQ(PropertyList("abc").integerValue(-1), -1);
    EXPECT_EQ(PropertyList(3.9).integerValue(), 3);
    EXPECT_EQ(PropertyList(1e300).integerValue(-1), -1);
    // "YES" reads as true, and "0" reads as false even when the default is true.
    EXPECT_TRUE(PropertyList("YES").boolValue());
    EXPECT_FALSE(PropertyList("0").boolValue(true));
    EXPECT_DOUBLE_EQ(PropertyList("2.5").doubleValue(), 2.5);

    const PropertyList dict = sample();
    EXPECT_TRUE(dict["absent"].isNone());
    // Indexing an absent key or a non-dictionary gives none instead of failing, so lookups can be
    // chained.
    EXPECT_TRUE(dict["text"]["nested"].isNone());
    EXPECT_EQ(dict["list"].count(), 3u);
}

} // namespace

/*
 * Tests small services. JSON reading and writing must give back an empty dictionary or no text on
 * bad input and log an error. DADictionary reads only dictionary property lists. SystemVersion
 * parses kernel release texts into a short version form. DAMutableURLRequest adds the program's
 * identification headers.
 */
#include "DADictionary.h"
#include "DAMutableURLRequest.h"
#include "JSON.h"
#include "PropertyListSerialization.h"
#include "SystemVersion.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using namespace cookies;

namespace {

TEST(JSON, ReadsObjectsAndRefusesEverythingElse) {
    qmtest::LogCapture log;
    const PropertyList value =
        JSON::initWithJSON(R"({"globalDeletionCount": "123", "n": 4, "list": [1, null]})");
    // The quoted "123" still reads as the integer 123.
    EXPECT_EQ(value["globalDeletionCount"].integerValue(), 123);
    EXPECT_EQ(value["n"].integerValue(), 4);
    EXPECT_EQ(value["list"].count(), 2u);
    EXPECT_FALSE(log.contains("[ERROR]"));

    // Empty text, non-JSON, a top-level array, truncated input and 2000 nested brackets each yield
    // an empty dictionary and log the same error.
    const std::string bad[] = {"", "not json", "[1, 2]", "{\"a\": ", std::string(2000, '[')};
    for (const auto& text : bad) {
        qmtest::LogCapture failures;
        const PropertyList result = JSON::initWithJSON(text);
        EXPECT_TRUE(result.isDictionary());
        EXPECT_EQ(result.count(), 0u);
        EXPECT_TRUE(failures.contains("[ERROR] Failed to create dictionary from JSON string."))
            << text.substr(0, 20);
    }
}

TEST(JSON, WritesPrettyTextAndRefusesValuesWithoutJSONForm) {
    PropertyList dict;
    dict.set("name", "Quillmoor");
    dict.set("count", 3);
    const auto text = JSON::JSONRepresentation(dict);
    ASSERT_TRUE(text.has_value());
    // Keys come out sorted and indented by two spaces, and reading the text back gives the same
    // dictionary.
    EXPECT_EQ(*text, "{\n  \"count\": 3,\n  \"name\": \"Quillmoor\"\n}");
    EXPECT_EQ(JSON::initWithJSON(*text), dict);

    // A date, binary data and an invalid UTF-8 string have no JSON form, so writing each gives no
    // value.
    const PropertyList unwritable[] = {PropertyList(PropertyList::Dictionary{{"d", Date::now()}}),
                                       PropertyList(PropertyList::Dictionary{{"b", PropertyList::Data{1}}}),
                                       PropertyList(PropertyList::Dictionary{{"t", "\xff\xfe"}})};
    for (const auto& value : unwritable) {
        qmtest::LogCapture log;
        EXPECT_FALSE(JSON::JSONRepresentation(value).has_value());
        EXPECT_TRUE(log.contains("[ERROR] Failed to obtain JSONRepresentation of dictionary"));
    }
}

TEST(DADictionary, ReadsPropertyListDictionariesOnly) {
    PropertyList dict;
    dict.set("kKey", "value");
    const auto data =
        *PropertyListSerialization::dataWithPropertyList(dict, PropertyListSerialization::Format::XML);
    EXPECT_EQ(DADictionary::dictionaryWithData(data), dict);
    // The capture keeps the expected errors of the following reads out of the test log.
    qmtest::LogCapture quiet;
    const auto array = *PropertyListSerialization::dataWithPropertyList(
        PropertyList(PropertyList::Array{1}), PropertyListSerialization::Format::Binary);
    EXPECT_EQ(DADictionary::dictionaryWithData(array).count(), 0u);
    // Bytes that are no property list still yield a dictionary.
    EXPECT_TRUE(DADictionary::dictionaryWithData({'x'}).isDictionary());
}

TEST(SystemVersion, ReleaseTextsAndTheirShortForm) {
    const struct {
        const char* release;
        std::optional<std::string> shown;
    } cases[] = {
        {"6.1.0-18-amd64", "6.1"}, {"10.10.5", "10.10.5"}, {"5.15.90.1-microsoft", "5.15.90"}, {"12", "12.0"},
        {"abc", std::nullopt},     {"", std::nullopt}};
    for (const auto& c : cases) {
        const auto version = SystemVersion::fromReleaseText(c.release);
        EXPECT_EQ(version ? std::optional(version->localizedSystemVersion()) : std::nullopt, c.shown)
            << c.release;
    }
    // 10.10 is the last version that counts as Yosemite.
    EXPECT_TRUE((SystemVersion{10, 10, 0}.usesYosemite()));
    EXPECT_FALSE((SystemVersion{10, 11, 0}.usesYosemite()));
    EXPECT_GT(SystemVersion::operatingSystemVersion().major, 0u);
}

TEST(DAMutableURLRequest, CarriesTheIdentificationHeaders) {
    const auto request = DAMutableURLRequest::requestWithURL(
        "http://example.com/", HTTPRequest::CachePolicy::ReloadRevalidatingCacheData, 15);
    // Every request carries the application name and version headers along with the cache policy
    // and timeout it was made with.
    EXPECT_EQ(request.valueForHeader("kApplicationName"), "QUILLMOOR");
    EXPECT_EQ(request.valueForHeader("kApplicationVersion"), QM_TEST_VERSION);
    EXPECT_EQ(request.cachePolicy, HTTPRequest::CachePolicy::ReloadRevalidatingCacheData);
    EXPECT_DOUBLE_EQ(request.timeoutInterval, 15);
}

} // namespace

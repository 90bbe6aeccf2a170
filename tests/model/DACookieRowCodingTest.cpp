/*
 * Checks that DACookieRowCoding::encoded turns a list of cookies into bytes that decoded reads
 * back as equal cookies, and that decoded refuses any bytes that are not exactly one whole
 * encoding. shapes supplies the records; the first test round-trips them and the empty list, and
 * the second cuts, extends and replaces the encoding. decoded answers with an optional that is
 * empty on refusal, so the tests check only whether a value is present.
 */
#include "DACookieRowCoding.h"

#include "HTTPCookieProperties.h"

#include <gtest/gtest.h>

#include <climits>

using cookies::DACookieRowCoding;
using cookies::DACookieStoreColumns;
using cookies::DAHTTPCookie;
using cookies::Date;
using cookies::PropertyList;

namespace {

// The four properties every test cookie starts from. cookieWith lays its extras over them.
DAHTTPCookie::Properties base() {
    return {{cookies::NSHTTPCookieName, "sid"},
            {cookies::NSHTTPCookieValue, "v"},
            {cookies::NSHTTPCookieDomain, ".example.com"},
            {cookies::NSHTTPCookiePath, "/"}};
}

// A key in extra replaces the base value. The result of cookieWithProperties is dereferenced
// without a check, so every mix passed here must be one it accepts.
DAHTTPCookie cookieWith(DAHTTPCookie::Properties extra) {
    auto properties = base();
    for (auto& [key, value] : extra) {
        properties[key] = std::move(value);
    }
    return *DAHTTPCookie::cookieWithProperties(std::move(properties));
}

// Every shape a record takes: flags in their usual and unusual forms, the
// optional texts, store columns known and unknown (the extreme numbers too),
// properties of a store's own, text that is not ASCII or holds zero bytes.
std::vector<DAHTTPCookie> shapes() {
    DACookieStoreColumns columns;
    columns.host = "www.example.com";
    columns.partition = "https://top.example";
    columns.originAttributes = "^userContextId=2";
    columns.crossSiteAncestor = 1;
    columns.sourceScheme = 2;
    columns.sourcePort = -1;
    // The extreme values here (INT64_MAX, a port of -1) show that the coding carries the full
    // signed 64-bit range and negative numbers.
    columns.creation = 13'300'000'000'000'000;
    columns.lastAccess = INT64_MAX;
    columns.priority = 0;
    DAHTTPCookie::Values values;
    // The explicit length of 4 keeps the zero byte inside the name; constructing from a plain
    // literal would stop at it.
    values.name = std::string("n\0ul", 4);
    values.value = "wert \xc3\xa4\xe2\x80\xae";
    values.domain = "b\xc3\xbc\x63her.example";
    values.path = "/a b";
    // The fraction of a second checks that the expiry keeps more than whole seconds.
    values.expires = Date::fromTimeIntervalSince1970(1800000000.123456);
    values.secure = true;
    values.httpOnly = true;
    values.comment = "7";
    values.sameSite = "lax";
    values.originURL = "https://example.com/x";
    values.store = columns;
    // Keys outside the known set, holding an integer and a date, must come back as the same types.
    values.extras = {{"kOwnKey", PropertyList(std::int64_t{-5})},
                     {"kOwnDate", Date::fromTimeIntervalSince1970(3)}};
    return {
        cookieWith({}),
        cookieWith({{cookies::NSHTTPCookieSecure, "TRUE"}, {cookies::NSHTTPCookieHTTPOnly, "1"}}),
        cookieWith({{cookies::NSHTTPCookieDiscard, "TRUE"}, {cookies::NSHTTPCookieComment, "12"}}),
        cookieWith({{cookies::NSHTTPCookieExpires, Date::fromTimeIntervalSince1970(-1)},
                    {cookies::NSHTTPCookieMaximumAge, "60"}}),
        cookieWith({{cookies::NSHTTPCookieComment, PropertyList(std::int64_t{4})}}),
        DAHTTPCookie::cookieWithValues(values),
        cookieWith({{cookies::NSHTTPCookieValue, std::string(5000, 'x')}}),
    };
}

TEST(DACookieRowCoding, ARecordReadsBackEqualInEveryProperty) {
    const auto cookies = shapes();
    const auto read = DACookieRowCoding::decoded(DACookieRowCoding::encoded(cookies));
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->size(), cookies.size());
    for (std::size_t i = 0; i < cookies.size(); ++i) {
        SCOPED_TRACE(i);
        // Properties are compared as well as records, because record equality looks only at
        // identifying fields and would miss a changed value or flag.
        EXPECT_EQ((*read)[i].properties(), cookies[i].properties());
        EXPECT_EQ((*read)[i], cookies[i]);
        EXPECT_EQ((*read)[i].hash(), cookies[i].hash());
        EXPECT_EQ((*read)[i].browserID(), cookies[i].browserID());
        EXPECT_EQ((*read)[i].isSessionOnly(), cookies[i].isSessionOnly());
    }
    // The empty list must decode to an empty vector, not to a refusal, so an empty store stays
    // apart from bad data.
    const auto none = DACookieRowCoding::decoded(DACookieRowCoding::encoded({}));
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

TEST(DACookieRowCoding, DataItDidNotWriteWholeIsRefused) {
    const auto bytes = DACookieRowCoding::encoded(shapes());
    const std::string whole(bytes.begin(), bytes.end());
    // Every cut short, a byte more, another coding, a count far beyond the data.
    for (std::size_t size = 0; size < whole.size(); size += 7) {
        EXPECT_FALSE(DACookieRowCoding::decoded(std::string_view(whole).substr(0, size))) << size;
    }
    // One trailing byte is enough for a refusal, so decoded must insist on ending exactly at the
    // data's end.
    EXPECT_FALSE(DACookieRowCoding::decoded(whole + "x"));
    EXPECT_FALSE(DACookieRowCoding::decoded("bplist00"));
    EXPECT_FALSE(DACookieRowCoding::decoded(std::string("QMCR\x01\xff\xff\xff\xff\x0f", 10)));
}

} // namespace

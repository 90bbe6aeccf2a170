/*
 * Tests DAHTTPCookie, the cookie record. It covers how createCookieWithURL, cookieWithProperties
 * and cookieWithValues build it, how browserID is read from the comment, which domains
 * isValidCookie accepts, and that the static setters return changed copies. It also covers what
 * equality and hash compare, and that the keyed archive and the property map give every field
 * back. make builds a persistent, non-secure cookie for a domain and browser number, and most
 * tests change one thing at a time from there.
 */
#include "DAHTTPCookie.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <unordered_set>

using cookies::DAHTTPCookie;
using cookies::Date;
using cookies::PropertyList;

namespace {

DAHTTPCookie make(const std::string& domain, const std::string& name = "id", long browser = 1,
                  const std::string& value = "v") {
    // The path is always "/" and the expiry fixed. The result is dereferenced, so callers must
    // pass parts that createCookieWithURL accepts.
    return *DAHTTPCookie::createCookieWithURL(domain, name, 1800000000, value, browser, false);
}

TEST(DAHTTPCookie, CreateBuildsTheStoreModulesRecord) {
    const auto secure = DAHTTPCookie::createCookieWithURL(".example.com", "sid", 1800000000, "abc", 9, true);
    ASSERT_TRUE(secure.has_value());
    EXPECT_EQ(secure->domain(), ".example.com");
    EXPECT_EQ(secure->name(), "sid");
    EXPECT_EQ(secure->value(), "abc");
    EXPECT_EQ(secure->path(), "/");
    EXPECT_EQ(secure->expiresDate(), Date::fromTimeIntervalSince1970(1800000000));
    // The secure flag is stored as the Secure property "1", and browser 9 as the comment "9".
    EXPECT_EQ(secure->propertyForKey(cookies::NSHTTPCookieSecure), PropertyList("1"));
    EXPECT_TRUE(secure->isSecure());
    EXPECT_FALSE(secure->isSessionOnly());
    EXPECT_EQ(secure->comment(), "9");
    EXPECT_EQ(secure->browserID(), 9);

    // An expiry of 1 and an empty value are accepted; the refusals are listed in the next test.
    const auto plain = DAHTTPCookie::createCookieWithURL("example.com", "sid", 1, "", 2, false);
    ASSERT_TRUE(plain.has_value());
    // A non-secure cookie has no Secure key at all, not a false one.
    EXPECT_EQ(plain->properties().count(cookies::NSHTTPCookieSecure), 0u);
    EXPECT_FALSE(plain->isSecure());
}

TEST(DAHTTPCookie, CreateRefusesMissingPartsAndZeroExpiry) {
    // An expiry of zero is refused, while 1 was accepted above.
    EXPECT_FALSE(DAHTTPCookie::createCookieWithURL("example.com", "n", 0, "v", 1, false));
    EXPECT_FALSE(DAHTTPCookie::createCookieWithURL(std::nullopt, "n", 5, "v", 1, false));
    EXPECT_FALSE(DAHTTPCookie::createCookieWithURL("example.com", std::nullopt, 5, "v", 1, false));
    EXPECT_FALSE(DAHTTPCookie::createCookieWithURL("example.com", "n", 5, std::nullopt, 1, false));
}

// browserID reads the comment's leading decimal digits. It gives 0 when there are none or no
// comment, and 2147483647 when the digits overflow.
TEST(DAHTTPCookie, BrowserIDReadsTheCommentsLeadingDigits) {
    const auto base = make("example.com");
    const struct {
        PropertyList comment;
        long expected;
    } cases[] = {{"9", 9},
                 {"11", 11},
                 {"20abc", 20},
                 {"abc", 0},
                 {"", 0},
                 {PropertyList(), 0},
                 {"99999999999999999999", 2147483647}};
    for (const auto& c : cases) {
        // A comment that is None is made by stripping, which removes the comment key.
        const auto cookie = c.comment.isNone() ? DAHTTPCookie::stripPropertiesUsingSource(base)
                                               : DAHTTPCookie::setPropertyForKey(c.comment, "Comment", base);
        EXPECT_EQ(cookie.browserID(), c.expected) << c.comment.stringValue();
    }
    EXPECT_FALSE(DAHTTPCookie::stripPropertiesUsingSource(base).comment().has_value());
}

// Only letters, digits, dots and hyphens pass, with a leading dot allowed and at least three
// characters. An underscore fails here, though DACookieRules keeps a host with one.
TEST(DAHTTPCookie, ValidityOfDomains) {
    const struct {
        const char* domain;
        bool valid;
    } cases[] = {{"example.com", true},   {".example.com", true},
                 {"192.168.1.10", true},  {"a-b.c", true},
                 {"abc", true},           {"ab", false},
                 {"exa mple.com", false}, {"my_host.com", false},
                 {"bücher.de", false},    {"", false}};
    for (const auto& c : cases) {
        const auto cookie =
            DAHTTPCookie::setPropertyForKey(c.domain, cookies::NSHTTPCookieDomain, make("x.com"));
        EXPECT_EQ(DAHTTPCookie::isValidCookie(cookie), c.valid) << c.domain;
    }
    // An empty optional counts as invalid instead of failing.
    EXPECT_FALSE(DAHTTPCookie::isValidCookie(std::optional<DAHTTPCookie>()));
}

TEST(DAHTTPCookie, StrippingAndSettingLeaveTheSourceAlone) {
    const auto source = make("example.com", "id", 4);
    // The setters are static and build a new record, so source keeps its comment and path.
    const auto stripped = DAHTTPCookie::stripPropertiesUsingSource(source);
    EXPECT_FALSE(stripped.comment().has_value());
    EXPECT_EQ(source.comment(), "4");
    // A record without a comment strips to an equal copy.
    EXPECT_EQ(DAHTTPCookie::stripPropertiesUsingSource(stripped), stripped);
    EXPECT_EQ(DAHTTPCookie::stripPropertiesUsingSource(stripped).properties(), stripped.properties());

    const auto moved =
        DAHTTPCookie::setPropertyForKey("/Users/me/file.sol", cookies::NSHTTPCookiePath, source);
    EXPECT_EQ(moved.path(), "/Users/me/file.sol");
    EXPECT_EQ(source.path(), "/");
    // Required keys keep a text value.
    EXPECT_EQ(DAHTTPCookie::setPropertyForKey(5, cookies::NSHTTPCookieName, source).name(), "id");
}

TEST(DAHTTPCookie, EqualityFollowsNameDomainPathAndBrowser) {
    // Equality compares name, domain, path and browser. Value, expiry and the secure flag play no
    // part.
    const auto a = make("example.com", "id", 1, "first");
    // Another read of the same stored cookie, its value and expiry since changed.
    const auto again = *DAHTTPCookie::createCookieWithURL("example.com", "id", 1900000000, "second", 1, true);
    EXPECT_EQ(a, again);
    EXPECT_EQ(a.hash(), again.hash());

    const DAHTTPCookie different[] = {
        make("example.com", "other", 1),
        make("example.org", "id", 1),
        make("Example.com", "id", 1),
        DAHTTPCookie::setPropertyForKey("/sub", cookies::NSHTTPCookiePath, a),
        make("example.com", "id", 2),
    };
    for (const auto& other : different) {
        EXPECT_NE(a, other) << other.description();
    }
    // The set uses hash, so hash must agree with ==; the two equal records share one slot.
    std::unordered_set<DAHTTPCookie> set{a, again};
    EXPECT_EQ(set.size(), 1u);
}

// Namesakes a browser keeps apart (another host, partition, container,
// cross-site-ancestor bit or source) are other cookies; a column the record
// does not know does not tell a cookie apart from itself.
TEST(DAHTTPCookie, EqualityFollowsTheStoresKey) {
    const auto a = make("example.com", "id", 1);
    // with copies a's store columns, lets the lambda change them, and returns a new record
    // carrying them.
    const auto with = [&](auto change) {
        auto store = a.storeColumns();
        change(store);
        return a.withStoreColumns(store);
    };
    using Columns = cookies::DACookieStoreColumns;
    const DAHTTPCookie different[] = {
        with([](Columns& c) { c.host = "www.example.com"; }),
        with([](Columns& c) { c.partition = "https://site.example"; }),
        with([](Columns& c) { c.originAttributes = "^userContextId=2"; }),
    };
    for (const auto& other : different) {
        EXPECT_NE(a, other) << other.properties().size();
    }
    // a does not know crossSiteAncestor, so a record with it set still equals a and hashes alike.
    const auto flagged = with([](Columns& c) { c.crossSiteAncestor = 1; });
    EXPECT_EQ(a, flagged) << "a record that does not know the flag";
    EXPECT_EQ(a.hash(), flagged.hash());
    // Once both sides know the column, 1 and 0 differ. A column counts only where both records
    // know it.
    EXPECT_NE(flagged, with([](Columns& c) { c.crossSiteAncestor = 0; }));
    // The source port counts when both records know it.
    EXPECT_NE(with([](Columns& c) { c.sourcePort = 443; }), with([](Columns& c) { c.sourcePort = 8443; }));
    // Kept columns such as creation do not count.
    EXPECT_EQ(a, with([](Columns& c) { c.creation = 5; })) << "kept columns are no key";
}

// The store columns travel through the archive (trash, undo record) and the
// property map as they were, and an archive of an older version without
// them reads as a record that does not know them.
TEST(DAHTTPCookie, StoreColumnsSurviveArchiving) {
    // Each column gets its own non-default value, so a field swapped in archiving shows.
    cookies::DACookieStoreColumns store;
    store.host = "www.example.com";
    store.partition = "https://site.example";
    store.originAttributes = "^partitionKey=%28https%2Csite.example%29";
    store.crossSiteAncestor = 0;
    store.sourceScheme = 2;
    store.sourcePort = -1;
    store.creation = 1700000000123456;
    store.lastAccess = 1700000000123457;
    store.lastUpdate = 1700000000123458;
    store.priority = 2;
    store.sourceType = 1;
    store.valueEncryption = 11;
    store.schemeMap = 2;
    store.partitionedAttribute = 1;
    store.inBrowserElement = 0;
    const auto original = make("example.com").withStoreColumns(store);
    const auto data = cookies::KeyedArchiver::archivedDataWithRootObject(original);
    const auto decoded = DAHTTPCookie::initWithCoder(cookies::KeyedUnarchiver(data));
    ASSERT_TRUE(decoded.has_value());
    const auto& back = decoded->storeColumns();
    EXPECT_EQ(back.host, store.host);
    EXPECT_EQ(back.partition, store.partition);
    EXPECT_EQ(back.originAttributes, store.originAttributes);
    for (const auto& [got, want] : {std::pair{back.crossSiteAncestor, store.crossSiteAncestor},
                                    {back.sourceScheme, store.sourceScheme},
                                    {back.sourcePort, store.sourcePort},
                                    {back.creation, store.creation},
                                    {back.lastAccess, store.lastAccess},
                                    {back.lastUpdate, store.lastUpdate},
                                    {back.priority, store.priority},
                                    {back.sourceType, store.sourceType},
                                    {back.valueEncryption, store.valueEncryption},
                                    {back.schemeMap, store.schemeMap},
                                    {back.partitionedAttribute, store.partitionedAttribute},
                                    {back.inBrowserElement, store.inBrowserElement}}) {
        EXPECT_EQ(got, want);
    }
    EXPECT_EQ(*decoded, original);
    EXPECT_EQ(decoded->properties(), original.properties());

    const auto older = make("example.com");
    // A record built without columns reads creation as unknown and the partition as empty, which
    // is how an older archive without them reads.
    EXPECT_FALSE(cookies::DACookieStoreColumns::known(older.storeColumns().creation));
    EXPECT_TRUE(older.storeColumns().partition.empty());
}

TEST(DAHTTPCookie, ArchivingKeepsEveryProperty) {
    const auto original = DAHTTPCookie::setPropertyForKey(
        "TRUE", cookies::NSHTTPCookieHTTPOnly,
        *DAHTTPCookie::createCookieWithURL(".example.com", "sid", 1800000000, "abc", 9, true));
    const auto data = cookies::KeyedArchiver::archivedDataWithRootObject(original);
    const auto decoded = DAHTTPCookie::initWithCoder(cookies::KeyedUnarchiver(data));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->properties(), original.properties());
    EXPECT_TRUE(decoded->isHTTPOnly());
    // The archive names its root class "NSHTTPCookie".
    EXPECT_EQ(cookies::KeyedUnarchiver(data).className(), "NSHTTPCookie");

    // LogCapture keeps the log lines of the refused archive out of the test output.
    qmtest::LogCapture quiet;
    // Three bytes that are no archive give an empty optional.
    EXPECT_FALSE(DAHTTPCookie::initWithCoder(cookies::KeyedUnarchiver(cookies::PropertyList::Data{1, 2, 3})));
}

TEST(DAHTTPCookie, DescriptionNamesTheOwnerButNeverTheValue) {
    const auto flash =
        *DAHTTPCookie::createCookieWithURL("example.com", "so", 1800000000, "secret-value", 9, true);
    // The description lists owner, domain, name, expiry, secure flag and comment, and leaves the
    // value out.
    const std::string text = flash.description("Adobe Flash Player");
    EXPECT_NE(text.find("Owner: Adobe Flash Player, Domain: example.com, Name: so, "
                        "Expires: 2027-01-15 08:00:00 +0000, Secure: 1, Comment: 9"),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("secret-value"), std::string::npos);
    // With no owner given, the owner reads "(null)".
    EXPECT_NE(flash.description().find("Owner: (null)"), std::string::npos);
}

// The record keeps the common fields directly and everything else aside; the
// property map reads back as it was given, whatever form a flag came in.
TEST(DAHTTPCookie, PropertyMapRoundTripsThroughTheRecord) {
    DAHTTPCookie::Properties given = {{"Name", "id"},
                                      {"Value", "v"},
                                      {"Domain", "example.com"},
                                      {"Path", "/"},
                                      {"Secure", "FALSE"},
                                      {"HttpOnly", true},
                                      {"Discard", "TRUE"},
                                      {"Comment", "3"},
                                      {"SameSite", "lax"},
                                      {"OriginURL", "https://example.com/"},
                                      {"Expires", "soon"},
                                      {"kFirefoxHost", ".example.com"}};
    const auto cookie = DAHTTPCookie::cookieWithProperties(given);
    ASSERT_TRUE(cookie);
    // The map reads back as given, including "FALSE" as text, true as a boolean, an expiry that is
    // no date and an unknown key.
    EXPECT_EQ(cookie->properties(), given);
    // The text "FALSE" reads as not secure, and the boolean true as HttpOnly.
    EXPECT_FALSE(cookie->isSecure());
    EXPECT_TRUE(cookie->isHTTPOnly());
    // With Discard "TRUE" and no date expiry, the cookie lasts only for the session.
    EXPECT_TRUE(cookie->isSessionOnly());
    EXPECT_FALSE(cookie->expiresDate()) << "an expiry that is no date is none";
    EXPECT_EQ(cookie->sameSitePolicy(), "lax");
    EXPECT_EQ(cookie->originURL(), "https://example.com/");
    EXPECT_EQ(cookie->browserID(), 3);
    EXPECT_EQ(cookie->propertyForKey("kFirefoxHost").stringValue(), ".example.com");
    EXPECT_TRUE(cookie->propertyForKey("Version").isNone());

    // A new comment is a new browser number, so the record is another cookie with another hash.
    const auto changed = DAHTTPCookie::setPropertyForKey("4", "Comment", *cookie);
    EXPECT_EQ(changed.browserID(), 4);
    EXPECT_NE(changed, *cookie) << "another browser's cookie";
    EXPECT_EQ(changed.hash() == cookie->hash(), false);
    // Changing only the value leaves the identity, so the records stay equal.
    EXPECT_EQ(DAHTTPCookie::setPropertyForKey("other value", "Value", *cookie), *cookie)
        << "a new value is still the same cookie";
}

} // namespace

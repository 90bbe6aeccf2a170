/*
 * Tests archiving and reading back the record types, which are domain groups of cookies with their
 * smart cleaning rule, criteria and text-field values. It also tests the two value transformers,
 * one storing text as line-broken base64 and one as encrypted bytes. Round trips go through the
 * keyed archiver and unarchiver, and corrupt input must give empty records rather than a failure.
 * The encryption test registers the factory defaults first, because its password comes from the
 * standard user defaults.
 */
#include "DABase64ValueTransformer.h"
#include "DACriterion.h"
#include "DAEncryptionTransformer.h"
#include "DAPreferences.h"
#include "DASmartCleaningRule.h"
#include "DASourceTabItem.h"

#include "TestSupport.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

using namespace quillmoor;
using cookies::DAHTTPCookie;

namespace {

// A cookie for example.com whose browser ID is set by the caller, so one group can mix browsers.
DAHTTPCookie cookie(const std::string& name, long browser) {
    return *DAHTTPCookie::createCookieWithURL("example.com", name, 1800000000, "v", browser, false);
}

DASmartCleaningRule sampleRule() {
    // One criterion row: a named text criterion, its first sort-key child, and a free text field
    // holding example.
    auto domain = DACriterion::criterionWithName("cookie domain", "domain", DACriterion::kValueTypeText);
    // Adds the string comparison children; the test expects five of them, the first with key path
    // CONTAINS.
    domain->addStringBasedSortKeys();
    auto typed = DACriterion::criterion(DACriterion::Kind::TextField);
    typed->setKeyPath("example");
    DASmartCleaningRule rule("Keep example");
    // A single row of three criteria, since criterions holds a list of such rows.
    rule.setCriterions({{domain, domain->childAtIndex(0), typed}});
    rule.setPredicate("domain CONTAINS \"example\"");
    rule.setKeepStatus(true);
    rule.setEnabled(true);
    return rule;
}

TEST(Records, ADomainGroupSurvivesTheArchiveWholeWithItsRuleAndCookies) {
    auto item =
        *DASourceTabItem::initWithDomain("example.com", {cookie("a", 3), cookie("b", 2), cookie("c", 3)});
    item.tracks = true;
    item.numberOfTrackingCookies = 2;
    item.hasLoginCookies = true;
    item.unread = true;
    item.setFavicon(cookies::PropertyList::Data{0x89, 'P', 'N', 'G'});
    item.setSmartCleaningRule(sampleRule());
    // Browser IDs are distinct and in first-seen order, so cookies of 3, 2 and 3 give 3 then 2.
    EXPECT_EQ(item.browserIDs(), (std::vector<long>{3, 2}));

    const auto copy = DASourceTabItem::initWithCoder(
        cookies::KeyedUnarchiver(cookies::KeyedArchiver::archivedDataWithRootObject(item)));
    EXPECT_EQ(copy.domain(), "example.com");
    ASSERT_EQ(copy.cookies().size(), 3u);
    // The middle cookie's full properties must match, not just its name.
    EXPECT_EQ(copy.cookies()[1].properties(), item.cookies()[1].properties());
    EXPECT_TRUE(copy.tracks);
    EXPECT_EQ(copy.numberOfTrackingCookies, 2);
    EXPECT_TRUE(copy.hasLoginCookies);
    EXPECT_TRUE(copy.unread);
    EXPECT_EQ(copy.favicon(), item.favicon());
    ASSERT_TRUE(copy.smartCleaningRule().has_value());
    const auto& rule = *copy.smartCleaningRule();
    EXPECT_EQ(rule.name(), "Keep example");
    EXPECT_EQ(rule.predicate(), "domain CONTAINS \"example\"");
    EXPECT_TRUE(rule.keepStatus());
    ASSERT_EQ(rule.criterions().size(), 1u);
    ASSERT_EQ(rule.criterions()[0].size(), 3u);
    EXPECT_EQ(rule.criterions()[0][1]->keyPath(), "CONTAINS");
    EXPECT_EQ(rule.criterions()[0][2]->kind(), DACriterion::Kind::TextField);
    EXPECT_EQ(rule.criterions()[0][2]->valueType(), DACriterion::kValueTypeText);
    EXPECT_EQ(rule.criterions()[0][0]->numberOfChildren(), 5u);
    // No color was set, so the default-constructed color must come back.
    EXPECT_EQ(rule.highlightColor(), DASmartCleaningRule::Color{});
}

TEST(Records, EmptyOrCorruptArchivesGiveEmptyRecords) {
    qmtest::LogCapture quiet;
    // An empty archive and two bytes that are no archive both give a group with no domain and no
    // cookies, and a rule with no name and keep status false.
    for (const cookies::PropertyList::Data& data :
         {cookies::PropertyList::Data{}, cookies::PropertyList::Data{1, 2}}) {
        const auto item = DASourceTabItem::initWithCoder(cookies::KeyedUnarchiver(data));
        EXPECT_TRUE(item.domain().empty());
        EXPECT_TRUE(item.cookies().empty());
        const auto rule = DASmartCleaningRule::initWithData(data);
        EXPECT_TRUE(rule.name().empty());
        EXPECT_FALSE(rule.keepStatus());
    }
    // A group needs both a domain and at least one cookie; if either is missing, there is no item.
    EXPECT_FALSE(DASourceTabItem::initWithDomain("", {cookie("a", 1)}).has_value());
    EXPECT_FALSE(DASourceTabItem::initWithDomain("example.com", {}).has_value());
}

TEST(Records, TextFieldValueTypes) {
    // Per the cases, all digits or no text at all count as a number, while a letter or a minus
    // sign makes the typed text plain text.
    const struct {
        const char* typed;
        long type;
    } cases[] = {{"42", DACriterion::kValueTypeNumber},
                 {"", DACriterion::kValueTypeNumber},
                 {"4x", DACriterion::kValueTypeText},
                 {"-1", DACriterion::kValueTypeText}};
    for (const auto& c : cases) {
        auto field = DACriterion::criterion(DACriterion::Kind::TextField);
        field->setKeyPath(c.typed);
        EXPECT_EQ(field->valueType(), c.type) << c.typed;
    }
}

TEST(Transformers, Base64GroupsFourCharactersPerLine) {
    const auto three = DABase64ValueTransformer::transformedValue("abc");
    // Each group of four base64 characters ends with a newline, and three input bytes make one
    // group.
    EXPECT_EQ(std::string(three->begin(), three->end()), "YWJj\n");
    const auto six = DABase64ValueTransformer::transformedValue("abcdef");
    EXPECT_EQ(std::string(six->begin(), six->end()), "YWJj\nZGVm\n");
    // Reading ignores line breaks, spaces and tabs, so all three stored forms decode to abcdef.
    for (const std::string stored : {"YWJj\nZGVm\n", "YWJjZGVm", "YWJj ZG\tVm"}) {
        EXPECT_EQ(DABase64ValueTransformer::reverseTransformedValue(
                      DABase64ValueTransformer::Bytes(stored.begin(), stored.end())),
                  "abcdef");
    }
    // Two bytes need padding and still come back exactly.
    EXPECT_EQ(
        DABase64ValueTransformer::reverseTransformedValue(*DABase64ValueTransformer::transformedValue("ab")),
        "ab");
    // An absent value passes through as absent in both directions.
    EXPECT_FALSE(DABase64ValueTransformer::transformedValue(std::nullopt).has_value());
    EXPECT_FALSE(DABase64ValueTransformer::reverseTransformedValue(std::nullopt).has_value());
}

TEST(Transformers, EncryptionUsesThe37CharacterPasswordSetting) {
    qmtest::TempDir dir;
    cookies::UserDefaults::resetStandard(dir.path() / "prefs.plist");
    DAPreferences::registerFactoryDefaults(cookies::UserDefaults::standard());
    // The factory password setting is 37 characters long, and the transformer reads it from the
    // standard defaults registered above.
    EXPECT_EQ(cookies::UserDefaults::standard().stringForKey(DAEncryptionTransformer::kPasswordKey).size(),
              37u);
    const auto locked = DAEncryptionTransformer::transformedValue("secret text");
    ASSERT_TRUE(locked.has_value());
    // The encrypted length is a whole number of 16-byte blocks.
    EXPECT_EQ(locked->size() % 16, 0u);
    EXPECT_EQ(DAEncryptionTransformer::reverseTransformedValue(locked), "secret text");
    auto damaged = *locked;
    // Flipping the last byte must make decryption fail rather than return altered text.
    damaged.back() ^= 0xff;
    EXPECT_FALSE(DAEncryptionTransformer::reverseTransformedValue(damaged).has_value());
    EXPECT_FALSE(DAEncryptionTransformer::transformedValue(std::nullopt).has_value());
    cookies::UserDefaults::resetStandard(dir.path() / "other.plist");
}

} // namespace

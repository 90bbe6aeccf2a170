/*
 * Tests keyed archiving: Inner and Outer write their fields under keys, Outer nests Inner as an
 * object, and an unarchiver built from the archived bytes reports the root class name and reads
 * the fields back. It also checks that the reserved class key is kept apart from user keys. Broken
 * or foreign input must give an invalid coder whose reads return none values and leave a logged
 * message.
 */
#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using cookies::KeyedArchiver;
using cookies::KeyedUnarchiver;
using cookies::PropertyList;

namespace {

struct Inner {
    std::string label;
    std::string archiveClassName() const { return "Inner"; }
    void encodeWithCoder(KeyedArchiver& coder) const { coder.encode("kLabel", label); }
    static Inner initWithCoder(const KeyedUnarchiver& coder) {
        return {coder.decode("kLabel").stringValue()};
    }
};

struct Outer {
    long count = 0;
    Inner inner;
    std::string archiveClassName() const { return "Outer"; }
    void encodeWithCoder(KeyedArchiver& coder) const {
        coder.encode("kCount", count);
        coder.encodeObject("kInner", inner);
    }
    static Outer initWithCoder(const KeyedUnarchiver& coder) {
        Outer outer;
        outer.count = static_cast<long>(coder.decode("kCount").integerValue());
        // A missing or non-record nested entry gives an empty optional, so value_or falls back to
        // an Inner with an empty label instead of failing.
        outer.inner = coder.decodeObject<Inner>("kInner").value_or(Inner{});
        return outer;
    }
};

TEST(KeyedArchive, NestedRecordsRoundTrip) {
    const Outer original{7, {"seven"}};
    const auto data = KeyedArchiver::archivedDataWithRootObject(original);
    const KeyedUnarchiver coder(data);
    ASSERT_TRUE(coder.isValid());
    EXPECT_EQ(coder.className(), "Outer");
    // The class name is stored apart from the fields, so it never shows up as an ordinary key.
    EXPECT_FALSE(coder.containsValueForKey("$class"));
    const Outer copy = Outer::initWithCoder(coder);
    EXPECT_EQ(copy.count, 7);
    EXPECT_EQ(copy.inner.label, "seven");
}

TEST(KeyedArchive, TheClassKeyCannotBeOverwritten) {
    KeyedArchiver coder("Record");
    coder.encode("$class", "Other");
    EXPECT_EQ(KeyedUnarchiver(coder.archivedData()).className(), "Record");
}

TEST(KeyedArchive, BadArchivesDecodeAsEmptyRecords) {
    PropertyList notAnArchive = PropertyList::dictionary();
    notAnArchive.set("kCount", 3);
    const auto withoutClass = KeyedArchiver::archivedDataWithRootObject(Inner{"x"});
    // Empty bytes, non-archive text, and only the first ten bytes of a real archive must each fail
    // to parse.
    const PropertyList::Data cases[] = {
        {},
        {'j', 'u', 'n', 'k'},
        PropertyList::Data(withoutClass.begin(), withoutClass.begin() + 10),
    };
    for (const auto& data : cases) {
        qmtest::LogCapture log;
        const KeyedUnarchiver coder(data);
        EXPECT_FALSE(coder.isValid());
        EXPECT_TRUE(coder.decode("kCount").isNone());
        EXPECT_EQ(Outer::initWithCoder(coder).count, 0);
        EXPECT_TRUE(log.contains("[KeyedUnarchiver]"));
    }
    EXPECT_FALSE(KeyedUnarchiver(notAnArchive).isValid());
    // A nested entry that is no record decodes as nothing.
    KeyedArchiver coder("Outer");
    coder.encode("kInner", "just text");
    EXPECT_FALSE(KeyedUnarchiver(coder.archivedData()).decodeObject<Inner>("kInner").has_value());
}

} // namespace

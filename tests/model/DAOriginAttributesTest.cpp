/*
 * Tests DAOriginAttributes, which parses a cookie store's origin-attribute suffix into a container
 * id, a private-browsing id, a partition site and a foreign-ancestor flag, and writes the suffix
 * back. Every case must parse to the expected fields and give back its exact text. So parse and
 * suffix must keep the key order and the percent-encoding.
 */
#include "DAOriginAttributes.h"

#include <gtest/gtest.h>

using cookies::DAOriginAttributes;

namespace {

// Suffixes as Firefox writes them in `originAttributes`.
TEST(DAOriginAttributes, ParsesWhatFirefoxWritesAndWritesItBack) {
    struct Case {
        const char* suffix;
        std::int64_t container;
        std::int64_t privateBrowsing;
        const char* topLevelSite;
        bool foreignAncestor;
    };
    const Case cases[] = {
        {"", 0, 0, "", false},
        {"^userContextId=2", 2, 0, "", false},
        {"^privateBrowsingId=1", 0, 1, "", false},
        {"^partitionKey=%28https%2Csite.example%29", 0, 0, "https://site.example", false},
        {"^partitionKey=%28https%2Csite.example%2Cf%29", 0, 0, "https://site.example", true},
        {"^partitionKey=%28http%2Clocalhost%2C8080%29", 0, 0, "http://localhost", false},
        {"^userContextId=3&partitionKey=%28https%2Cshop.example%29", 3, 0, "https://shop.example", false},
    };
    for (const auto& c : cases) {
        const auto attributes = DAOriginAttributes::parse(c.suffix);
        EXPECT_EQ(attributes.userContextId, c.container) << c.suffix;
        EXPECT_EQ(attributes.privateBrowsingId, c.privateBrowsing) << c.suffix;
        EXPECT_EQ(attributes.partitionTopLevelSite(), c.topLevelSite) << c.suffix;
        EXPECT_EQ(attributes.partitionForeignAncestor, c.foreignAncestor) << c.suffix;
        EXPECT_EQ(attributes.suffix(), c.suffix) << "written back as it came";
    }
}

TEST(DAOriginAttributes, APartitionFromATopLevelSite) {
    DAOriginAttributes attributes;
    // setPartitionTopLevelSite returns whether it accepted the site. A port goes into the key as
    // an extra part, and the second argument adds the foreign-ancestor part.
    ASSERT_TRUE(attributes.setPartitionTopLevelSite("https://site.example", false));
    EXPECT_EQ(attributes.suffix(), "^partitionKey=%28https%2Csite.example%29");
    ASSERT_TRUE(attributes.setPartitionTopLevelSite("http://localhost:8080", true));
    EXPECT_EQ(attributes.suffix(), "^partitionKey=%28http%2Clocalhost%2C8080%2Cf%29");
    // Refused: empty input, no scheme, no host, a comma in the host, or a path.
    for (const char* bad : {"", "site.example", "https://", "https://a,b", "https://a/b"}) {
        EXPECT_FALSE(DAOriginAttributes().setPartitionTopLevelSite(bad, false)) << bad;
    }
}

} // namespace

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cookies {

// Firefox's origin attributes, the suffix that keeps cookies of containers,
// private windows and partitions apart: "^" then URL-encoded pairs, such as
// "^userContextId=2" or "^partitionKey=%28https%2Csite.example%29".
struct DAOriginAttributes {
    std::int64_t userContextId = 0;
    std::int64_t privateBrowsingId = 0;
    std::string firstPartyDomain;
    // The partition key's parts: "(scheme,site[,port][,f])".
    std::string partitionScheme;
    std::string partitionSite;
    std::optional<std::int64_t> partitionPort;
    // "f": a cross-site frame was on the way.
    bool partitionForeignAncestor = false;
    // Pairs of other names, kept as they came.
    std::string others;

    static DAOriginAttributes parse(std::string_view suffix);
    // The suffix Firefox writes for these attributes ("" when all are default).
    std::string suffix() const;

    // The top-level site of the partition as "scheme://site"; empty when the
    // cookie is not partitioned.
    std::string partitionTopLevelSite() const;
    // The partition key of a top-level site written "scheme://site"; false
    // when the text is not one.
    bool setPartitionTopLevelSite(std::string_view site, bool foreignAncestor);
};

} // namespace cookies

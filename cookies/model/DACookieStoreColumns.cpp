/*
 * Holds the store-specific columns of a cookie and moves them between a cookie's property map and
 * typed fields. Two key tables tie each text and number field to its property key, and addTo, take
 * and propertyForKey all walk those tables. isSameCookieAs and identityHash define which columns
 * count toward a cookie's identity, and DAHTTPCookie relies on both for equality and hashing.
 */
#include "DACookieStoreColumns.h"

#include "DAOriginAttributes.h"

#include <array>
#include <functional>
#include <utility>

namespace cookies {
namespace {

using Columns = DACookieStoreColumns;

// The text fields and the numbers, each under its key.
constexpr std::array<std::pair<const char*, std::string Columns::*>, 3> kTexts{{
    {Columns::kHost, &Columns::host},
    {Columns::kPartition, &Columns::partition},
    {Columns::kOriginAttributes, &Columns::originAttributes},
}};

// The order here only fixes the iteration order over keys; it is independent of the row coding's
// number order.
constexpr std::array<std::pair<const char*, std::int64_t Columns::*>, 12> kNumbers{{
    {Columns::kCrossSiteAncestor, &Columns::crossSiteAncestor},
    {Columns::kSourceScheme, &Columns::sourceScheme},
    {Columns::kSourcePort, &Columns::sourcePort},
    {Columns::kCreation, &Columns::creation},
    {Columns::kLastAccess, &Columns::lastAccess},
    {Columns::kLastUpdate, &Columns::lastUpdate},
    {Columns::kPriority, &Columns::priority},
    {Columns::kSourceType, &Columns::sourceType},
    {Columns::kValueEncryption, &Columns::valueEncryption},
    {Columns::kSchemeMap, &Columns::schemeMap},
    {Columns::kPartitionedAttribute, &Columns::partitionedAttribute},
    {Columns::kInBrowserElement, &Columns::inBrowserElement},
}};

// Equal, or one of the two does not know.
bool agrees(std::int64_t a, std::int64_t b) {
    // kUnknown acts as a wildcard. For example, 443 agrees with kUnknown, while 443 and 80 do not
    // agree.
    return !Columns::known(a) || !Columns::known(b) || a == b;
}

} // namespace

bool DACookieStoreColumns::isSameCookieAs(const DACookieStoreColumns& other) const {
    // The three texts must match exactly, and only the scheme, port and cross-site numbers take
    // part; times, priority and the rest never affect identity.
    return host == other.host && partition == other.partition && originAttributes == other.originAttributes &&
           agrees(crossSiteAncestor, other.crossSiteAncestor) && agrees(sourceScheme, other.sourceScheme) &&
           agrees(sourcePort, other.sourcePort);
}

std::size_t DACookieStoreColumns::identityHash() const {
    const std::hash<std::string> h;
    // Only the texts are hashed because the numbers can agree through kUnknown; hashing them would
    // give records that isSameCookieAs calls equal different hashes.
    std::size_t seed = h(host);
    for (const std::string* part : {&partition, &originAttributes}) {
        seed ^= h(*part) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    }
    return seed;
}

std::int64_t DACookieStoreColumns::container() const {
    // An empty string skips parsing and yields container 0.
    return originAttributes.empty() ? 0 : DAOriginAttributes::parse(originAttributes).userContextId;
}

void DACookieStoreColumns::addTo(PropertyList::Dictionary& properties) const {
    for (const auto& [key, field] : kTexts) {
        // Empty texts and unknown numbers are not written, so a round trip through take leaves
        // those fields at their defaults.
        if (!(this->*field).empty()) {
            properties[key] = this->*field;
        }
    }
    for (const auto& [key, field] : kNumbers) {
        if (known(this->*field)) {
            properties[key] = static_cast<long long>(this->*field);
        }
    }
}

bool DACookieStoreColumns::take(const std::string& key, const PropertyList& value) {
    for (const auto& [name, field] : kTexts) {
        if (key == name) {
            const auto* text = value.asString();
            if (text == nullptr) {
                return false;
            }
            this->*field = *text;
            // Firefox's origin attributes name the partition too.
            if (field == &Columns::originAttributes && partition.empty()) {
                partition = DAOriginAttributes::parse(*text).partitionTopLevelSite();
            }
            return true;
        }
    }
    for (const auto& [name, field] : kNumbers) {
        if (key == name) {
            // A key of its own in the wrong form returns false, so cookieWithProperties keeps the
            // value among the extras instead.
            if (!value.isInteger()) {
                return false;
            }
            this->*field = value.integerValue();
            return true;
        }
    }
    return false;
}

PropertyList DACookieStoreColumns::propertyForKey(const std::string& key) const {
    for (const auto& [name, field] : kTexts) {
        if (key == name) {
            // An empty text reads as no property, matching what addTo writes.
            return (this->*field).empty() ? PropertyList() : PropertyList(this->*field);
        }
    }
    for (const auto& [name, field] : kNumbers) {
        if (key == name) {
            return known(this->*field) ? PropertyList(static_cast<long long>(this->*field)) : PropertyList();
        }
    }
    return {};
}

} // namespace cookies

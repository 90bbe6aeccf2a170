/*
 * Works out a copy before any store changes. Each source cookie is made portable for the target,
 * checked against the cookie rules and put into the form a browser keeps. Its key is then looked
 * up among the target's cookies. The key is made of the lowercased host, name, path ("/" when
 * empty), partition, and origin attributes without the partition. A key the target already holds
 * is skipped unless replacing; when replacing, every target cookie with that key is listed as
 * replaced. A key already copied in this plan makes later source cookies with the same key skip.
 */
#include "DACookieCopyPlan.h"

#include "DACookieRules.h"
#include "DAOriginAttributes.h"
#include "DATranslation.h"
#include "DomainTools.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace quillmoor {

namespace {

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

// NUL separators keep the parts apart: host "a" with name "bc" and host "ab" with name "c" give
// different text.
std::string DACookieCopyPlan::keyText(const Key& key) {
    std::string text = key.host;
    for (const auto* part : {&key.name, &key.path, &key.partition, &key.container}) {
        text += '\0';
        text += *part;
    }
    return text;
}

namespace {

// Firefox's origin attributes without the partition key.
std::string containerOf(const cookies::DACookieStoreColumns& store) {
    if (store.originAttributes.empty()) {
        return {};
    }
    auto attributes = cookies::DAOriginAttributes::parse(store.originAttributes);
    // The partition fields are cleared so the partition takes part in the key only through its own
    // field.
    attributes.partitionSite.clear();
    attributes.partitionScheme.clear();
    attributes.partitionPort.reset();
    attributes.partitionForeignAncestor = false;
    return attributes.suffix();
}

// The store columns a copy carries into the target: all of them into a
// store of the same kind (the target takes those it has), the partition and
// times into another; never the source row's host (the copy's domain is it)
// nor how its value was sealed (the target seals a copy as it seals a new
// cookie).
cookies::DACookieStoreColumns carried(const cookies::DACookieStoreColumns& store,
                                      const DACookieCopyPlan::Target& into) {
    cookies::DACookieStoreColumns copy = store;
    // The host is cleared because values.domain carries it. An unknown encryption lets the target
    // seal the value itself.
    copy.host.clear();
    copy.valueEncryption = cookies::DACookieStoreColumns::kUnknown;
    // portable has already skipped cookies with a container, so what is cleared here holds at most
    // partition attributes; store.partition is kept.
    if (!into.keepsContainers) {
        copy.originAttributes.clear();
    }
    return copy;
}

} // namespace

std::string DACookieCopyPlan::hostOf(const cookies::DAHTTPCookie& cookie) {
    // The store row's host is used only when DomainTools maps it to the cookie's domain; otherwise
    // the domain stands in.
    if (const std::string& host = cookie.storeColumns().host;
        !host.empty() && cookies::DomainTools::host(host) == cookie.domain()) {
        return host;
    }
    return cookie.domain();
}

DACookieCopyPlan::Key DACookieCopyPlan::keyOf(const cookies::DAHTTPCookie& cookie) {
    const auto& store = cookie.storeColumns();
    // The host is lowercased so case alone makes no new key. An empty path counts as "/", as
    // portable writes it.
    return {lowercased(hostOf(cookie)), cookie.name(), cookie.path().empty() ? "/" : cookie.path(),
            store.partition, containerOf(store)};
}

std::optional<cookies::DAHTTPCookie> DACookieCopyPlan::portable(const cookies::DAHTTPCookie& cookie,
                                                                const Target& into, std::string& reason) {
    const auto& store = cookie.storeColumns();
    if (!into.keepsContainers && !containerOf(store).empty()) {
        reason = trf("It belongs to a container or private window, and {} has none.", into.name);
        return std::nullopt;
    }
    if (!into.keepsPartitions && store.isPartitioned()) {
        reason = trf("It is partitioned under {}, and {} keeps no partitioned cookies.", store.partition,
                     into.name);
        return std::nullopt;
    }
    cookies::DAHTTPCookie::Values values;
    values.name = cookie.name();
    values.value = cookie.value();
    values.domain = hostOf(cookie);
    values.path = cookie.path().empty() ? "/" : cookie.path();
    // Session-only cookies get no expiry, so they stay session cookies in the target.
    if (!cookie.isSessionOnly()) {
        values.expires = cookie.expiresDate();
    }
    values.secure = cookie.isSecure();
    values.httpOnly = cookie.isHTTPOnly();
    // The target's browser ID is written as text in the comment field.
    values.comment = std::to_string(into.browserID);
    values.sameSite = cookie.sameSitePolicy();
    values.originURL = cookie.originURL();
    values.store = carried(store, into);
    return cookies::DAHTTPCookie::cookieWithValues(std::move(values));
}

DACookieCopyPlan DACookieCopyPlan::make(const std::vector<cookies::DAHTTPCookie>& source,
                                        const std::vector<cookies::DAHTTPCookie>& target, const Target& into,
                                        bool replace) {
    // A multimap, because the target may hold several cookies with one key text; when replacing,
    // all of them are listed.
    std::unordered_multimap<std::string, const cookies::DAHTTPCookie*> held;
    for (const auto& cookie : target) {
        held.emplace(keyText(keyOf(cookie)), &cookie);
    }
    DACookieCopyPlan plan;
    std::unordered_set<std::string> copied;
    // One time for the whole plan, so every rules check and every kept form use the same moment.
    const auto now = cookies::Date::now();
    for (const auto& cookie : source) {
        std::string reason;
        auto copy = portable(cookie, into, reason);
        if (!copy) {
            plan.skipped.push_back({cookie, std::move(reason)});
            continue;
        }
        // Only what a browser would keep, as it would keep it.
        if (auto problem = cookies::DACookieRules::problem(*copy, now)) {
            plan.skipped.push_back({cookie, trf("A browser would refuse it: {}.", *problem), false, true});
            continue;
        }
        // The key is taken from the kept form, so changes made by asKept count when looking for
        // collisions.
        copy = cookies::DACookieRules::asKept(*copy, now);
        const std::string key = keyText(keyOf(*copy));
        const auto [first, last] = held.equal_range(key);
        if (first != last && !replace) {
            plan.skipped.push_back({cookie, trf("{} holds this cookie already.", into.name), true});
            continue;
        }
        // Two source cookies of one key (the same cookie in two paths of a
        // read) make one copy.
        if (!copied.insert(key).second) {
            plan.skipped.push_back({cookie, tr("Another cookie of the selection has the same key."), true});
            continue;
        }
        // This runs only when replacing or when the target holds nothing under the key; in the
        // second case the loop is empty.
        for (auto it = first; it != last; ++it) {
            plan.replaced.push_back(*it->second);
        }
        plan.copies.push_back(std::move(*copy));
    }
    return plan;
}

} // namespace quillmoor

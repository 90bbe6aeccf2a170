#include "DACookieCopyPlan.h"

#include "DAFirefox.h"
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

std::string keyText(const DACookieCopyPlan::Key& key) {
    std::string text = key.host;
    for (const auto* part : {&key.name, &key.path, &key.partition}) {
        text += '\0';
        text += *part;
    }
    return text;
}

// What a store's removal of the cookie may reach: its name in its domain group.
std::string scopeOf(const cookies::DAHTTPCookie& cookie) {
    const std::string host = DACookieCopyPlan::hostOf(cookie);
    return cookies::DomainTools::host(host).value_or(lowercased(host)) + '\0' + cookie.name();
}

} // namespace

std::string DACookieCopyPlan::hostOf(const cookies::DAHTTPCookie& cookie) {
    const auto own = cookie.propertyForKey(cookies::DAFirefox::kFirefoxHost);
    if (const auto* host = own.asString();
        host != nullptr && !host->empty() && cookies::DomainTools::host(*host) == cookie.domain()) {
        return *host;
    }
    return cookie.domain();
}

DACookieCopyPlan::Key DACookieCopyPlan::keyOf(const cookies::DAHTTPCookie& cookie) {
    return {lowercased(hostOf(cookie)), cookie.name(), cookie.path().empty() ? "/" : cookie.path(),
            cookie.propertyForKey(cookies::DAFirefox::kFirefoxOriginAttributes).stringValue()};
}

cookies::DAHTTPCookie DACookieCopyPlan::portable(const cookies::DAHTTPCookie& cookie, long browserID) {
    cookies::DAHTTPCookie::Values values;
    values.name = cookie.name();
    values.value = cookie.value();
    values.domain = hostOf(cookie);
    values.path = cookie.path().empty() ? "/" : cookie.path();
    if (!cookie.isSessionOnly()) {
        values.expires = cookie.expiresDate();
    }
    values.secure = cookie.isSecure();
    values.httpOnly = cookie.isHTTPOnly();
    values.comment = std::to_string(browserID);
    values.sameSite = cookie.sameSitePolicy();
    values.originURL = cookie.originURL();
    return cookies::DAHTTPCookie::cookieWithValues(std::move(values));
}

std::vector<cookies::DAHTTPCookie>
DACookieCopyPlan::neighboursOf(const std::vector<cookies::DAHTTPCookie>& removed,
                               const std::vector<cookies::DAHTTPCookie>& target) {
    std::unordered_set<std::string> scopes;
    std::unordered_set<std::string> keys;
    for (const auto& cookie : removed) {
        scopes.insert(scopeOf(cookie));
        keys.insert(keyText(keyOf(cookie)));
    }
    std::vector<cookies::DAHTTPCookie> neighbours;
    for (const auto& cookie : target) {
        if (scopes.contains(scopeOf(cookie)) && !keys.contains(keyText(keyOf(cookie)))) {
            neighbours.push_back(cookie);
        }
    }
    return neighbours;
}

DACookieCopyPlan DACookieCopyPlan::make(const std::vector<cookies::DAHTTPCookie>& source,
                                        const std::vector<cookies::DAHTTPCookie>& target,
                                        long targetBrowserID, bool replace) {
    std::unordered_multimap<std::string, const cookies::DAHTTPCookie*> held;
    for (const auto& cookie : target) {
        held.emplace(keyText(keyOf(cookie)), &cookie);
    }
    DACookieCopyPlan plan;
    std::unordered_set<std::string> copied;
    for (const auto& cookie : source) {
        auto copy = portable(cookie, targetBrowserID);
        const std::string key = keyText(keyOf(copy));
        const auto [first, last] = held.equal_range(key);
        // Two source cookies the target keys alike (Firefox containers) make one copy.
        if ((first != last && !replace) || copied.contains(key)) {
            plan.skipped.push_back(cookie);
            continue;
        }
        for (auto it = first; it != last; ++it) {
            plan.replaced.push_back(*it->second);
        }
        copied.insert(key);
        plan.copies.push_back(std::move(copy));
    }
    std::vector<cookies::DAHTTPCookie> removable = plan.copies;
    removable.insert(removable.end(), plan.replaced.begin(), plan.replaced.end());
    plan.neighbours = neighboursOf(removable, target);
    return plan;
}

} // namespace quillmoor

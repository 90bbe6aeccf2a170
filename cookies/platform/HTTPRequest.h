#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cookies {

// One web request as HTTPClient sends it: address, method, header fields in
// the order they are sent, body bytes, time-out and how the on-disk cache may
// be used.
struct HTTPRequest {
    // How an answer already in the cache may stand in for a load. Only GET
    // requests use the cache; every other method always loads.
    enum class CachePolicy {
        // Fresh stored answers (Cache-Control max-age, Expires) are used as
        // they are; stale ones are revalidated; no-cache always revalidates.
        UseProtocolCachePolicy,
        // Always loads; the answer is still stored for later requests.
        ReloadIgnoringLocalCacheData,
        // A stored answer is used whatever its age; only without one is the
        // address loaded (and the answer stored).
        ReturnCacheDataElseLoad,
        // Asks the server whether the stored answer is still current
        // (If-None-Match / If-Modified-Since); a 304 answer yields the stored body.
        ReloadRevalidatingCacheData,
    };

    // Which redirects are followed (at most 10). A redirect not followed is
    // handed back as the answer.
    enum class RedirectPolicy {
        Follow,
        // Only to the same site: the same host, or the host with or without
        // "www." (http to https included, https to http never).
        SameSite,
        None,
    };

    using Header = std::pair<std::string, std::string>;
    using Bytes = std::vector<std::uint8_t>;

    static constexpr double kDefaultTimeoutInterval = 60.0;

    HTTPRequest() = default;
    explicit HTTPRequest(std::string address, CachePolicy policy = CachePolicy::UseProtocolCachePolicy,
                         double timeout = kDefaultTimeoutInterval)
        : url(std::move(address)), cachePolicy(policy), timeoutInterval(timeout) {}

    std::string url;
    // "GET" or "POST" (any other token is sent as given).
    std::string method = "GET";
    // Sent in this order. A field with an empty value is sent empty.
    std::vector<Header> headers;
    Bytes body;
    CachePolicy cachePolicy = CachePolicy::UseProtocolCachePolicy;
    // Seconds for the whole exchange, redirects included; 0 or less: no limit.
    double timeoutInterval = kDefaultTimeoutInterval;
    // When false no cookie is sent or kept. When true, cookies that the
    // server sets are sent back along the redirects of this one request and
    // then forgotten; nothing is ever written to disk.
    bool handleCookies = false;
    // Bytes of the answer's body accepted at most; a longer body ends the
    // request with a failure (ErrorDataLengthExceedsMaximum). 0: no limit.
    std::size_t maximumBodySize = 0;
    RedirectPolicy redirects = RedirectPolicy::Follow;
    // Connections to loopback, private, link-local or shared addresses are
    // refused (ErrorCannotConnectToHost), whatever name led there.
    bool publicAddressesOnly = false;

    // Replaces every field of that name (compared without case) by one with
    // this value at the place of the first, or appends it.
    void setValue(std::string_view name, std::string value) {
        bool placed = false;
        for (auto it = headers.begin(); it != headers.end();) {
            if (!sameName(it->first, name)) {
                ++it;
            } else if (!placed) {
                it->second = std::move(value);
                placed = true;
                ++it;
            } else {
                it = headers.erase(it);
            }
        }
        if (!placed)
            headers.emplace_back(std::string(name), std::move(value));
    }
    // Appends a field even when one of that name exists.
    void addValue(std::string name, std::string value) {
        headers.emplace_back(std::move(name), std::move(value));
    }
    // The first field of that name (compared without case).
    std::optional<std::string> valueForHeader(std::string_view name) const {
        for (const auto& [fieldName, value] : headers)
            if (sameName(fieldName, name))
                return value;
        return std::nullopt;
    }

    void setBody(std::string_view text) { body.assign(text.begin(), text.end()); }

  private:
    static bool sameName(std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    }
};

} // namespace cookies

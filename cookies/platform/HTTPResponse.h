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

// The answer to one HTTPRequest. A request that got no HTTP answer (refused
// connection, time-out, unknown host, bad address …) has status 0 and an
// error; an answer with any status, 404 and 500 included, is no error.
struct HTTPResponse {
    using Header = std::pair<std::string, std::string>;
    using Bytes = std::vector<std::uint8_t>;

    // Error domain and codes follow the platform URL-loading convention so
    // that log lines read the same on every system.
    static constexpr std::string_view kErrorDomain = "NSURLErrorDomain";
    enum ErrorCode : long {
        ErrorUnknown = -1,
        ErrorCancelled = -999,
        ErrorBadURL = -1000,
        ErrorTimedOut = -1001,
        ErrorUnsupportedURL = -1002,
        ErrorCannotFindHost = -1003,
        ErrorCannotConnectToHost = -1004,
        ErrorNetworkConnectionLost = -1005,
        ErrorHTTPTooManyRedirects = -1007,
        ErrorBadServerResponse = -1011,
        ErrorDataLengthExceedsMaximum = -1103,
        ErrorSecureConnectionFailed = -1200,
    };

    // HTTP status of the final answer after redirects; 0 when none came.
    long statusCode = 0;
    // Header fields of the final answer, in the order received.
    std::vector<Header> headers;
    Bytes body;
    // The address that answered (after redirects).
    std::string url;
    // True when the body came out of the on-disk cache (also after a 304).
    bool fromCache = false;

    // 0 unless the request failed; then one of ErrorCode.
    long errorCode = 0;
    std::string errorDomain;
    std::string errorDescription;

    bool failed() const { return errorCode != 0; }
    // The first field of that name (compared without case).
    std::optional<std::string> valueForHeader(std::string_view name) const {
        for (const auto& [fieldName, value] : headers)
            if (sameName(fieldName, name))
                return value;
        return std::nullopt;
    }
    // The "charset" parameter of Content-Type, without quotes, if any.
    std::optional<std::string> textEncodingName() const {
        const auto contentType = valueForHeader("Content-Type");
        if (!contentType)
            return std::nullopt;
        std::string_view rest(*contentType);
        for (auto semicolon = rest.find(';'); semicolon != std::string_view::npos;
             semicolon = rest.find(';')) {
            rest.remove_prefix(semicolon + 1);
            auto parameter = rest.substr(0, rest.find(';'));
            while (!parameter.empty() && (parameter.front() == ' ' || parameter.front() == '\t'))
                parameter.remove_prefix(1);
            while (!parameter.empty() && (parameter.back() == ' ' || parameter.back() == '\t'))
                parameter.remove_suffix(1);
            const auto equals = parameter.find('=');
            if (equals == std::string_view::npos || !sameName(parameter.substr(0, equals), "charset"))
                continue;
            auto value = parameter.substr(equals + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            if (value.empty())
                return std::nullopt;
            return std::string(value);
        }
        return std::nullopt;
    }
    std::string bodyText() const { return std::string(body.begin(), body.end()); }

  private:
    static bool sameName(std::string_view a, std::string_view b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return std::tolower(static_cast<unsigned char>(x)) ==
                          std::tolower(static_cast<unsigned char>(y));
               });
    }
};

} // namespace cookies

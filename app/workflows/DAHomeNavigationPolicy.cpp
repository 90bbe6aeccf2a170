/*
 * Classifies web view navigation requests by parsing addresses with libcurl's URL API and
 * comparing their scheme, host, port, path and credentials. The shipped local page and https pages
 * on the maker's host load in the view. A main-frame link the user clicked, to another http or
 * https host, opens externally. Everything else is refused.
 */
#include "DAHomeNavigationPolicy.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <optional>

namespace quillmoor {

namespace {

struct URLParts {
    std::string scheme;
    std::string host;
    std::string port;
    std::string path;
    bool credentials = false;
};

// libcurl allocates the returned string; it is copied here and then freed. Any error or missing
// part yields nothing.
std::optional<std::string> partOf(CURLU* handle, CURLUPart which, unsigned flags = 0) {
    char* part = nullptr;
    if (curl_url_get(handle, which, &part, flags) != CURLUE_OK || part == nullptr) {
        return std::nullopt;
    }
    std::string text(part);
    curl_free(part);
    return text;
}

// The parts of an address as libcurl reads it; nothing for one it cannot parse.
std::optional<URLParts> partsOf(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle ||
        curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    URLParts parts;
    parts.scheme = partOf(handle.get(), CURLUPART_SCHEME).value_or("");
    parts.host = partOf(handle.get(), CURLUPART_HOST).value_or("");
    parts.port = partOf(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
    // The path is URL-decoded, so a percent-encoded file address matches the shipped page's plain
    // path.
    parts.path = partOf(handle.get(), CURLUPART_PATH, CURLU_URLDECODE).value_or("");
    parts.credentials = partOf(handle.get(), CURLUPART_USER).has_value();
    // Scheme and host are lower-cased so that comparisons ignore case; the path keeps its case.
    for (auto* text : {&parts.scheme, &parts.host}) {
        for (auto& c : *text) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
    }
    return parts;
}

} // namespace

bool DAHomeNavigationPolicy::isShippedPage(const std::string& url) const {
    const auto parts = partsOf(url);
    // A file address with a user part or a foreign host is refused even when its path matches.
    return !shippedPage_.empty() && parts && parts->scheme == "file" &&
           (parts->host.empty() || parts->host == "localhost") && !parts->credentials &&
           parts->path == shippedPage_.string();
}

bool DAHomeNavigationPolicy::isMakersPage(const std::string& url) const {
    if (makersHost_.empty()) {
        return false;
    }
    const auto parts = partsOf(url);
    // The maker's host goes through the same parser, so its case and default port match the
    // request's: a host written without a port gets 443.
    const auto makers = partsOf("https://" + makersHost_);
    // https only: the page may call into the program.
    return parts && makers && parts->scheme == "https" && !parts->credentials &&
           parts->host == makers->host && parts->port == makers->port;
}

DAHomeNavigationPolicy::Decision DAHomeNavigationPolicy::decide(const Request& request) const {
    if (isShippedPage(request.url) || isMakersPage(request.url)) {
        return Decision::Load;
    }
    if (request.type != Type::LinkClicked || !request.mainFrame || !request.userInput) {
        return Decision::Refuse;
    }
    const auto parts = partsOf(request.url);
    const bool web = parts && (parts->scheme == "http" || parts->scheme == "https") && !parts->host.empty();
    // The maker's host without https is refused, not handed on.
    const auto makers = makersHost_.empty() ? std::nullopt : partsOf("https://" + makersHost_);
    // Dereferencing parts is valid here because web being true implies it parsed.
    if (!web || (makers && parts->host == makers->host)) {
        return Decision::Refuse;
    }
    return Decision::OpenExternally;
}

} // namespace quillmoor

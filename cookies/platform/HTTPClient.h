#pragma once

#include "HTTPRequest.h"
#include "HTTPResponse.h"

#include <filesystem>
#include <optional>
#include <string>

namespace cookies {

// Sends web requests synchronously over libcurl, one connection handle per
// request, so one client may be used from any number of threads at once.
// Answers to GET requests with status 200 are kept in an on-disk cache
// folder, one file per address, and reused as each request's cache policy
// allows. Redirects are followed (at most 10). Failures never throw; they
// come back in the response.
class HTTPClient {
  public:
    // An empty folder means: no cache at all.
    explicit HTTPClient(std::filesystem::path cacheFolder);

    HTTPResponse send(const HTTPRequest& request) const;

    // The stored answer for an address, if a readable one exists.
    std::optional<HTTPResponse> cachedResponse(const std::string& url) const;
    // Forgets the stored answer for an address.
    void removeCachedResponse(const std::string& url) const;
    // Forgets every stored answer.
    void removeAllCachedResponses() const;

    const std::filesystem::path& cacheFolder() const { return cacheFolder_; }

    // Whether a request under the SameSite policy follows a redirect: to the
    // same host (with or without "www."), from http to https but never from
    // https to http.
    static bool followsSameSiteRedirect(const std::string& from, const std::string& to);

  private:
    std::filesystem::path cacheFolder_;
};

} // namespace cookies

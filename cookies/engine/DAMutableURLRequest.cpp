/*
 * Builds web requests with the given cache policy and timeout, adding fixed identification headers
 * that carry the bundle's short version string.
 */
#include "DAMutableURLRequest.h"

#include "Bundle.h"

namespace cookies::DAMutableURLRequest {

HTTPRequest requestWithURL(const std::string& url, HTTPRequest::CachePolicy cachePolicy,
                           double timeoutInterval) {
    HTTPRequest request(url, cachePolicy, timeoutInterval);
    request.setValue("kApplicationName", "QUILLMOOR");
    request.setValue("kApplicationVersion", Bundle::mainBundle().shortVersionString());
    return request;
}

} // namespace cookies::DAMutableURLRequest

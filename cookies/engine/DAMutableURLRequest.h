#pragma once

#include "HTTPRequest.h"

#include <string>

namespace cookies::DAMutableURLRequest {

// A web request carrying the program's identification headers
// ("kApplicationName" and "kApplicationVersion").
HTTPRequest requestWithURL(const std::string& url, HTTPRequest::CachePolicy cachePolicy,
                           double timeoutInterval);

} // namespace cookies::DAMutableURLRequest

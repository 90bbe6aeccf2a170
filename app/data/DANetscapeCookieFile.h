#pragma once

#include "DAHTTPCookie.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor {

// The Netscape cookie file ("cookies.txt") that curl, wget and yt-dlp read
// and write: a header line, then one cookie per line in seven tab-separated
// fields (domain, whether subdomains match, path, secure, expiry in seconds
// since 1970 with 0 for a session cookie, name, value). A domain written as
// "#HttpOnly_" and the domain marks an HTTP-only cookie; other lines
// beginning with "#" are comments.
class DANetscapeCookieFile {
  public:
    static constexpr const char* kHeader = "# Netscape HTTP Cookie File";

    // The text of the cookies, one line each after the header; control
    // characters in a field are left out.
    static std::string write(const std::vector<cookies::DAHTTPCookie>& cookies);
    // The cookies of the text, each carrying the browser ID given; nothing
    // when a line is not a cookie line (a wrong number of fields, a flag that
    // is neither TRUE nor FALSE, an expiry that is no number, an empty domain
    // or name, a control character in a field) or the text is no UTF-8.
    static std::optional<std::vector<cookies::DAHTTPCookie>> read(std::string_view text, long browserID);
};

} // namespace quillmoor

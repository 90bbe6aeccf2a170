#pragma once

#include "DAContainerNames.h"
#include "DACookieBrowser.h"
#include "JSONTextWriter.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace quillmoor::cli {

// How domain groups and their cookies read on the terminal and in JSON.
class GroupPresenter {
  public:
    GroupPresenter(cookies::DACookieFilter& filter, const DACookieBrowser& browser)
        : filter_(filter), browser_(browser), containerNames_(filter) {}

    // One line: domain, cookie count, the tracking, login, secure, list and
    // rule marks, and the keep decision.
    std::string line(const DASourceTabItem& group) const;
    // One line per cookie, indented: name and value, domain (and the host
    // it was set for where that is another), path, expiry, browser, the
    // partition and container the browser keeps it under, and its marks.
    std::string cookieLine(const cookies::DAHTTPCookie& cookie) const;

    nlohmann::json json(const DASourceTabItem& group) const;
    nlohmann::json json(const cookies::DAHTTPCookie& cookie) const;

    // "YYYY-MM-DDTHH:MM:SSZ".
    static std::string iso8601(double secondsSince1970);
    // Text of a JSON document; invalid UTF-8 in cookie values is replaced, not fatal.
    static std::string text(const nlohmann::json& document);

    // The same documents as json(), written straight as text (for long listings).
    void writeJSON(const DASourceTabItem& group, JSONTextWriter& writer) const;
    void writeJSON(const cookies::DAHTTPCookie& cookie, JSONTextWriter& writer) const;

  private:
    // The one description of a group's and a cookie's documents, for the
    // document builder and the text writer alike.
    template <class Out> void describe(const DASourceTabItem& group, Out& out) const;
    template <class Out> void describe(const cookies::DAHTTPCookie& cookie, Out& out) const;
    std::string browserName(long browserID) const;

    cookies::DACookieFilter& filter_;
    const DACookieBrowser& browser_;
    // Read as the cookies of a browser's containers are shown.
    mutable DAContainerNames containerNames_;
};

} // namespace quillmoor::cli

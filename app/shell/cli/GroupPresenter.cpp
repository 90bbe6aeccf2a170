/*
 * Renders cookie groups and cookies as one terminal line each or as JSON. line and cookieLine join
 * space-separated marks and pass the text through TerminalText::printable. json and writeJSON
 * share the describe templates, which feed either a JSONDocumentBuilder or a JSONTextWriter
 * through the same call sequence, so both outputs carry the same keys in sorted order. The list
 * status and keep decision come from the browser; the cookie marks and browser names come from the
 * filter.
 */
#include "GroupPresenter.h"

#include "DACookieList.h"
#include "DACookiePlace.h"
#include "JSONDocumentBuilder.h"
#include "TerminalText.h"

#include <fmt/format.h>

#include <ctime>

namespace quillmoor::cli {

std::string GroupPresenter::line(const DASourceTabItem& group) const {
    const int status = browser_.listStatus(group);
    std::string marks;
    // A space goes only between marks, e.g. tracking with 3 cookies plus secure gives "tracking:3
    // secure", and no marks leaves the string empty.
    const auto mark = [&marks](const std::string& text) { marks += (marks.empty() ? "" : " ") + text; };
    if (group.tracks) {
        mark(fmt::format("tracking:{}", group.numberOfTrackingCookies));
    }
    if (group.hasLoginCookies) {
        mark("login");
    }
    if (group.secure) {
        mark("secure");
    }
    // Only the keeplist and blacklist statuses get a mark; any other status adds none.
    if (status == DACookieList::kKeeplist) {
        mark("keeplist");
    } else if (status == DACookieList::kBlacklist) {
        mark("blacklist");
    }
    if (const auto& rule = group.smartCleaningRule()) {
        mark(fmt::format("rule:\"{}\"", rule->name()));
    }
    if (group.visited) {
        mark("visited");
    }
    if (group.bookmarked) {
        mark("bookmarked");
    }
    if (group.unread) {
        mark("new");
    }
    // Domain left-aligned in 40 columns, count right-aligned in 5, keep or clean in 6, then the
    // marks; a domain longer than 40 is not cut and shifts the rest right.
    auto text = fmt::format("{:<40} {:>5}  {:<6} {}", group.domain(), group.cookies().size(),
                            DACookieBrowser::shouldKeep(group, status) ? "keep" : "clean", marks);
    // With no marks the line ends in the padding of the last column, which is trimmed here; the
    // keep or clean word guarantees a non-space to stop at.
    text.erase(text.find_last_not_of(' ') + 1);
    // Domains and rule names come from the stores and from files.
    return cookies::TerminalText::printable(text);
}

std::string GroupPresenter::cookieLine(const cookies::DAHTTPCookie& cookie) const {
    // A cookie without an expiry date shows as expires=session.
    const auto expires = cookie.expiresDate();
    std::string marks;
    // Ad cookies and flash cookies both show the tracking mark.
    if (filter_.isAdCookie(cookie) || filter_.isFlashCookie(cookie)) {
        marks += " tracking";
    }
    if (filter_.isLoginCookie(cookie)) {
        marks += " login";
    }
    if (cookie.isSecure()) {
        marks += " secure";
    }
    if (cookie.isHTTPOnly()) {
        marks += " httpOnly";
    }
    std::string host;
    // The host column appears only when the host differs from the cookie's domain attribute.
    if (const auto own = DACookiePlace::host(cookie); own != cookie.domain()) {
        host = " host=" + own;
    }
    std::string place;
    // Phrases join as " (a, b)"; with none, place stays empty and no parentheses are added.
    for (const auto& phrase : DACookiePlace::phrases(cookie, containerNames_.of(cookie.browserID()))) {
        place += (place.empty() ? " (" : ", ") + phrase;
    }
    if (!place.empty()) {
        place += ")";
    }
    // A cookie's name and value are whatever a web site set.
    return cookies::TerminalText::printable(
        fmt::format("  {}={} domain={}{} path={} expires={} browser={}{}{}", cookie.name(), cookie.value(),
                    cookie.domain(), host, cookie.path(),
                    expires ? iso8601(expires->timeIntervalSince1970()) : std::string("session"),
                    browserName(cookie.browserID()), marks, place));
}

nlohmann::json GroupPresenter::json(const DASourceTabItem& group) const {
    JSONDocumentBuilder builder;
    describe(group, builder);
    // The builder is local, so its root can be moved out.
    return std::move(builder.document());
}

nlohmann::json GroupPresenter::json(const cookies::DAHTTPCookie& cookie) const {
    JSONDocumentBuilder builder;
    describe(cookie, builder);
    return std::move(builder.document());
}

void GroupPresenter::writeJSON(const DASourceTabItem& group, JSONTextWriter& writer) const {
    describe(group, writer);
}

void GroupPresenter::writeJSON(const cookies::DAHTTPCookie& cookie, JSONTextWriter& writer) const {
    describe(cookie, writer);
}

// The cast drops fractions of a second, e.g. 0.9 gives 1970-01-01T00:00:00Z; a time gmtime_r
// cannot convert gives an empty string.
std::string GroupPresenter::iso8601(double secondsSince1970) {
    const auto seconds = static_cast<std::time_t>(secondsSince1970);
    std::tm utc{};
    if (::gmtime_r(&seconds, &utc) == nullptr) {
        return {};
    }
    char buffer[32];
    // The formatted text takes 20 characters for a four-digit year, well inside the 32-byte
    // buffer.
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return buffer;
}

std::string GroupPresenter::text(const nlohmann::json& document) {
    // An indent of 2 is the layout JSONTextWriter reproduces, so streamed listings and single
    // documents read alike.
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Keys in sorted order, as a JSON document holds them (the text writer
// writes them in the order given).
template <class Out> void GroupPresenter::describe(const DASourceTabItem& group, Out& writer) const {
    // Read once, so listStatus and shouldKeep below are judged from the same status.
    const int status = browser_.listStatus(group);
    writer.beginObject();
    writer.key("bookmarked");
    writer.value(group.bookmarked);
    writer.key("browserIDs");
    // Passed as a whole value; the text writer re-indents its lines at the current depth.
    writer.value(nlohmann::json(group.browserIDs()));
    writer.key("cookies");
    writer.beginArray();
    // Each cookie is nested in the group's object through the cookie overload, with the same
    // writer.
    for (const auto& cookie : group.cookies()) {
        describe(cookie, writer);
    }
    writer.endArray();
    writer.key("domain");
    writer.value(group.domain());
    writer.key("hasLoginCookies");
    writer.value(group.hasLoginCookies);
    writer.key("listStatus");
    // Numbers go through long long, the writers' only integer overload.
    writer.value(static_cast<long long>(status));
    writer.key("numberOfTrackingCookies");
    writer.value(static_cast<long long>(group.numberOfTrackingCookies));
    writer.key("secure");
    writer.value(group.secure);
    writer.key("shouldKeep");
    writer.value(DACookieBrowser::shouldKeep(group, status));
    writer.key("smartCleaningRule");
    if (const auto& rule = group.smartCleaningRule()) {
        writer.value(rule->name());
    } else {
        writer.null();
    }
    writer.key("tracks");
    writer.value(group.tracks);
    writer.key("unread");
    writer.value(group.unread);
    writer.key("visited");
    writer.value(group.visited);
    writer.endObject();
}

template <class Out> void GroupPresenter::describe(const cookies::DAHTTPCookie& cookie, Out& writer) const {
    const auto& expires = cookie.expiresDate();
    // An empty name, for an unknown browser ID or an unnamed module, is written as null.
    const auto browser = browserName(cookie.browserID());
    writer.beginObject();
    writer.key("browser");
    if (browser.empty()) {
        writer.null();
    } else {
        writer.value(browser);
    }
    writer.key("browserID");
    writer.value(static_cast<long long>(cookie.browserID()));
    // container and containerID are both null for a cookie with no container, and both set
    // otherwise.
    const auto container = DACookiePlace::container(cookie);
    writer.key("container");
    if (container) {
        writer.value(DACookiePlace::containerName(*container, containerNames_.of(cookie.browserID())));
    } else {
        writer.null();
    }
    writer.key("containerID");
    if (container) {
        writer.value(static_cast<long long>(*container));
    } else {
        writer.null();
    }
    writer.key("domain");
    writer.value(cookie.domain());
    writer.key("expires");
    if (expires) {
        writer.value(iso8601(expires->timeIntervalSince1970()));
    } else {
        writer.null();
    }
    writer.key("host");
    writer.value(DACookiePlace::host(cookie));
    writer.key("httpOnly");
    writer.value(cookie.isHTTPOnly());
    writer.key("login");
    writer.value(filter_.isLoginCookie(cookie));
    writer.key("name");
    writer.value(cookie.name());
    writer.key("partition");
    // An empty partition is written as null rather than "".
    if (const auto site = cookie.storeColumns().partition; !site.empty()) {
        writer.value(site);
    } else {
        writer.null();
    }
    writer.key("path");
    writer.value(cookie.path());
    writer.key("privateWindow");
    writer.value(DACookiePlace::isPrivate(cookie));
    writer.key("secure");
    writer.value(cookie.isSecure());
    writer.key("tracking");
    writer.value(filter_.isAdCookie(cookie) || filter_.isFlashCookie(cookie));
    writer.key("value");
    writer.value(cookie.value());
    writer.endObject();
}

std::string GroupPresenter::browserName(long browserID) const {
    // Empty when no module has this ID or the module has no name.
    const auto module = filter_.instanceWithBrowserID(browserID);
    return module && module->name() ? *module->name() : std::string();
}

} // namespace quillmoor::cli

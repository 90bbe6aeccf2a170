#pragma once

#include "DAHTTPCookie.h"
#include "DASmartCleaningRule.h"

#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

// A domain group: all cookies of one host, with what the program knows and
// decided about them. Two groups are the same item when their domains are
// equal; groups sort by their domains.
class DASourceTabItem {
  public:
    DASourceTabItem() = default;
    // Nothing when the domain is empty or there are no cookies.
    static std::optional<DASourceTabItem> initWithDomain(const std::string& domain,
                                                         std::vector<cookies::DAHTTPCookie> cookies);

    const std::string& domain() const { return domain_; }
    const std::vector<cookies::DAHTTPCookie>& cookies() const { return cookies_; }
    // Changing the cookies leaves the group's facts stale until it is scanned again.
    void insertCookie(const cookies::DAHTTPCookie& cookie);
    void removeCookie(const cookies::DAHTTPCookie& cookie);
    // Removes every cookie equal to one of them, in one pass.
    void removeCookies(const std::vector<cookies::DAHTTPCookie>& cookies);
    // Each cookie takes the place of the one with its key (an edited cookie
    // keeps its row); one the group does not hold is added.
    void replaceCookies(const std::vector<cookies::DAHTTPCookie>& cookies);

    // The site icon (PNG bytes); nothing while the stand-in image is shown.
    const std::optional<cookies::PropertyList::Data>& favicon() const { return favicon_; }
    void setFavicon(std::optional<cookies::PropertyList::Data> favicon) { favicon_ = std::move(favicon); }

    const std::optional<DASmartCleaningRule>& smartCleaningRule() const { return smartCleaningRule_; }
    void setSmartCleaningRule(std::optional<DASmartCleaningRule> rule) {
        smartCleaningRule_ = std::move(rule);
    }

    bool unread = false;
    bool secure = false;
    bool hasLoginCookies = false;
    bool visited = false;
    bool bookmarked = false;
    bool tracks = false;
    long numberOfTrackingCookies = 0;
    bool isReady = false;

    // The distinct browser IDs of the cookies, in first-seen order.
    std::vector<long> browserIDs() const;

    bool operator==(const DASourceTabItem& other) const { return domain_ == other.domain_; }
    bool operator<(const DASourceTabItem& other) const { return domain_ < other.domain_; }

    std::string description() const;

    std::string archiveClassName() const { return "DASourceTabItem"; }
    void encodeWithCoder(cookies::KeyedArchiver& coder) const;
    // An unreadable archive gives an empty group (no domain, no cookies).
    static DASourceTabItem initWithCoder(const cookies::KeyedUnarchiver& coder);

  private:
    std::string domain_;
    std::vector<cookies::DAHTTPCookie> cookies_;
    std::optional<cookies::PropertyList::Data> favicon_;
    std::optional<DASmartCleaningRule> smartCleaningRule_;
};

} // namespace quillmoor

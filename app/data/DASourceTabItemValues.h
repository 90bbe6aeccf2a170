#pragma once

#include "DAPredicateValue.h"
#include "DASourceTabItem.h"

#include <functional>
#include <memory>

namespace quillmoor {

// The values of a cookie as conditions read them: name, value, domain, path,
// secure, httpOnly, browserID, comment.
class DACookieValues : public DAKeyValueObject {
  public:
    explicit DACookieValues(cookies::DAHTTPCookie cookie) : cookie_(std::move(cookie)) {}
    DAPredicateValue valueForKey(const std::string& key) const override;

  private:
    cookies::DAHTTPCookie cookie_;
};

// The values of a domain group as conditions read them: domain, cookies (each
// a cookie's values), tracks, secure, unread, hasLoginCookies, bookmarked,
// visited, isReady, numberOfTrackingCookies, browserIDs, and — through the
// given look-ups — listStatus and visitCount.
class DASourceTabItemValues : public DAKeyValueObject {
  public:
    struct LookUps {
        std::function<int(const std::string& domain)> listStatus;
        std::function<long(const std::string& domain)> visitCount;
    };

    DASourceTabItemValues(const DASourceTabItem& item, LookUps lookUps = {});
    DAPredicateValue valueForKey(const std::string& key) const override;

    static std::shared_ptr<const DAKeyValueObject> make(const DASourceTabItem& item, LookUps lookUps = {}) {
        return std::make_shared<DASourceTabItemValues>(item, std::move(lookUps));
    }

  private:
    const DASourceTabItem& item_;
    LookUps lookUps_;
};

} // namespace quillmoor

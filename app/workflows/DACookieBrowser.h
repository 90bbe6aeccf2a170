#pragma once

#include "DAApplicationStore.h"
#include "DACookieFilter.h"
#include "DASourceTabItem.h"
#include "UserInterface.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cookies {
class UserDefaults;
}

namespace quillmoor {

class DACookieList;
class DASourceTabItemScanner;

// The cookie browser without its window: the loading run that builds one
// domain group per cookie host, the view of the groups (all browsers or one),
// the keep decision, and the cleaning run that removes from the browsers'
// stores every cookie of the listed groups that the keep decision gives up.
class DACookieBrowser : private cookies::DACookieFilterDelegate {
  public:
    using Group = std::shared_ptr<DASourceTabItem>;

    // The filter, the interface and the defaults must outlive the browser.
    DACookieBrowser(cookies::DACookieFilter& filter, UserInterface& ui, cookies::UserDefaults& defaults,
                    std::shared_ptr<DAApplicationStore> store = DAApplicationStore::shared());
    ~DACookieBrowser() override;
    DACookieBrowser(const DACookieBrowser&) = delete;
    DACookieBrowser& operator=(const DACookieBrowser&) = delete;

    // Reads all cookies, groups them by host (sorted by domain), scans each
    // group and lists them all.
    void load();
    // Lists every group, or only those holding a cookie of one browser.
    void showAllBrowsers();
    void showBrowser(long browserID);

    std::vector<Group> groups() const;
    std::vector<Group> listedGroups() const;
    // The group of a domain (its host form also matches); null when none.
    Group groupWithDomain(const std::string& domain) const;

    int listStatus(const DASourceTabItem& group) const;
    bool shouldKeep(const DASourceTabItem& group) const;
    // The keep decision from a group's facts and its list status: a matching
    // rule decides; else the keeplist keeps; else tracking goes; else the
    // group stays unless it is blacklisted.
    static bool shouldKeep(const DASourceTabItem& group, int listStatus);

    // The cookies a cleaning run removes, in list order: all cookies of a
    // not-kept group with a rule or on the blacklist, else only its tracking
    // cookies.
    std::vector<cookies::DAHTTPCookie> cookiesToClean() const;
    // Removes those cookies through the filter, records each in the cleaning
    // statistics, waits for the end of the batch and answers how many were
    // removed. Nothing to remove is told to the user and answers 0.
    std::size_t clean();
    // Before cookies of a running browser are removed: asks whether to go on,
    // as the browser may not see the change until it is closed. False when the
    // user (or the cancel choice) declines.
    bool confirmRunningBrowsers(const std::vector<cookies::DAHTTPCookie>& cookies);

  private:
    void didRemoveCookie(cookies::DACookieFilter& filter, const cookies::DAHTTPCookie& cookie) override;
    void didFinishProcessing(cookies::DACookieFilter& filter) override;

    std::vector<cookies::DAHTTPCookie> cookiesToClean(DACookieList& list) const;

    cookies::DACookieFilter& filter_;
    UserInterface& ui_;
    cookies::UserDefaults& defaults_;
    std::shared_ptr<DAApplicationStore> store_;
    // Rescans groups that lose cookies during a cleaning run.
    std::unique_ptr<DASourceTabItemScanner> scanner_;

    mutable std::mutex mutex_;
    std::condition_variable finished_;
    std::vector<Group> groups_;
    std::vector<Group> listed_;
    bool cleaning_ = false;
    std::size_t removed_ = 0;
};

} // namespace quillmoor

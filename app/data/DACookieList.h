#pragma once

#include "DACoreDataWrapper.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace quillmoor {

// The keeplist and the blacklist: at most one list status per domain.
class DACookieList : public DACoreDataWrapper {
  public:
    static constexpr int kKeeplist = 1;
    static constexpr int kBlacklist = -1;
    static constexpr int kNotListed = 0;
    // Posted after every insertion and removal; the user info holds the
    // affected domain texts under "URLs".
    static constexpr const char* kChangedNotification = "DACookieListChangedNotification";

    using DACoreDataWrapper::DACoreDataWrapper;

    // When true, entries are written as automatic ones and the user's own
    // entries are never changed.
    bool automaticOperation() const { return automaticOperation_; }
    void setAutomaticOperation(bool automatic) { automaticOperation_ = automatic; }

    bool insertURLIntoList(const std::string& url, int listStatus);
    // All or nothing: a domain that gives no host, or a user's entry met by an
    // automatic operation, ends the insertion with false and changes nothing.
    bool insertURLsIntoList(const std::vector<std::string>& urls, int listStatus);
    int statusForURL(const std::string& url);
    bool removeURLFromList(const std::string& url);
    std::vector<std::string> urlsForListStatus(int listStatus);
    // Every listed domain's status in one read (a screen of thousands of
    // groups looks each up without asking the store again).
    std::unordered_map<std::string, int> allStatuses();

  private:
    void postChanged(const std::vector<std::string>& urls) const;

    bool automaticOperation_ = false;
};

} // namespace quillmoor

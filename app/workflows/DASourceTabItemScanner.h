#pragma once

#include "DAPredicate.h"
#include "DASmartCleaningRule.h"
#include "DASourceTabItem.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cookies {
class DACookieFilter;
}

namespace quillmoor {

// Works out what a domain group's cookies say about it: whether and how many
// of them track, whether one is a login or a secure cookie, and the first
// smart cleaning rule (in the given order) whose condition holds for it.
class DASourceTabItemScanner {
  public:
    using ListStatusLookUp = std::function<int(const std::string& domain)>;
    // What the browsing history and the bookmarks say about a domain.
    struct HistoryLookUps {
        std::function<bool(const std::string& domain)> visited;
        std::function<bool(const std::string& domain)> bookmarked;
        std::function<long(const std::string& domain)> visitCount;
    };

    // Rules whose condition does not parse never match.
    DASourceTabItemScanner(const cookies::DACookieFilter& filter,
                           const std::vector<DASmartCleaningRule>& rules, ListStatusLookUp listStatus);

    void setHistory(HistoryLookUps history) { history_ = std::move(history); }
    const HistoryLookUps& history() const { return history_; }

    // Clears and sets the group's facts, then its rule, and marks it ready. A
    // full scan also reads whether the domain was visited or bookmarked.
    void scan(DASourceTabItem& item, bool full = false) const;
    int listStatus(const std::string& domain) const { return listStatus_ ? listStatus_(domain) : 0; }

  private:
    const cookies::DACookieFilter& filter_;
    std::vector<std::pair<DASmartCleaningRule, std::optional<DAPredicate>>> rules_;
    ListStatusLookUp listStatus_;
    HistoryLookUps history_;
};

} // namespace quillmoor

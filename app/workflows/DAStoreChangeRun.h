#pragma once

#include "DACookieFilter.h"
#include "DAStoreChangeResult.h"
#include "UserInterface.h"

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace quillmoor {

// One run of removals or insertions through the filter, carried out and
// waited for: the filter's workers hand each cookie's news to the run (no
// item on the main queue per cookie), the interface hears of the progress
// once per percent, and the run answers what it did when the filter reports
// its end.
//
// One runner serves its owner's runs one after the other; it is the filter's
// delegate while a run lasts and must outlive the filter's news of it.
class DAStoreChangeRun : private cookies::DACookieFilterDelegate {
  public:
    enum class Kind {
        Removal,    // cleaned or trashed away: counted by the filter
        Withdrawal, // taken back by the program (a copy undone): not counted
        Insertion,  // put into the stores
    };
    // What a run did, with what its owner needs beyond the result.
    struct Outcome {
        DAStoreChangeResult result;
        // Every cookie that is no longer in its store after a removal: those
        // removed and those that were gone already.
        std::vector<cookies::DAHTTPCookie> departed;
        // The cookies a counted removal took out, with whether each tracks
        // (for the cleaning statistics); empty unless asked for.
        std::vector<std::pair<cookies::DAHTTPCookie, bool>> statistics;
    };

    // The filter and the interface must outlive the runner.
    DAStoreChangeRun(cookies::DACookieFilter& filter, UserInterface& ui);
    ~DAStoreChangeRun() override;
    DAStoreChangeRun(const DAStoreChangeRun&) = delete;
    DAStoreChangeRun& operator=(const DAStoreChangeRun&) = delete;

    // Runs the change of the cookies and waits on the main queue for its
    // end. `withStatistics` classifies each removed cookie for the statistics.
    Outcome run(Kind kind, const std::vector<cookies::DAHTTPCookie>& cookies, bool withStatistics = false);
    // Whether a run is under way.
    bool running() const;

  private:
    void didRemoveCookie(cookies::DACookieFilter& filter, const cookies::DAHTTPCookie& cookie) override;
    void didInsertCookie(cookies::DACookieFilter& filter, const cookies::DAHTTPCookie& cookie) override;
    void didNotChangeCookie(cookies::DACookieFilter& filter, const cookies::DAHTTPCookie& cookie,
                            const cookies::DAChangeOutcome& outcome) override;
    void didFinishProcessing(cookies::DACookieFilter& filter) override;

    // On the filter's worker thread: a cookie left its store (`counted` when
    // this run removed it).
    void cookieLeft(const cookies::DAHTTPCookie& cookie, bool counted);
    // Posts the run's progress to the interface when it reached a new percent.
    void showProgress(const cookies::DAHTTPCookie& cookie);

    cookies::DACookieFilter& filter_;
    UserInterface& ui_;

    mutable std::mutex mutex_;
    bool running_ = false;
    // The filter has reported the run's end (on the main queue).
    bool processed_ = false;
    Kind kind_ = Kind::Removal;
    bool withStatistics_ = false;
    // The last percent of the run the interface was told.
    int shownProgress_ = -1;
    Outcome outcome_;
};

} // namespace quillmoor

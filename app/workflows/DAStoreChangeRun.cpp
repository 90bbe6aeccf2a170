#include "DAStoreChangeRun.h"

#include "DACookieDefinitions.h"
#include "DACookieStoreWrite.h"
#include "DATranslation.h"
#include "MainQueue.h"

namespace quillmoor {

DAStoreChangeRun::DAStoreChangeRun(cookies::DACookieFilter& filter, UserInterface& ui)
    : filter_(filter), ui_(ui) {}

DAStoreChangeRun::~DAStoreChangeRun() {
    if (filter_.delegate() == this) {
        filter_.setDelegate(nullptr);
    }
}

bool DAStoreChangeRun::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

DAStoreChangeRun::Outcome DAStoreChangeRun::run(Kind kind, const std::vector<cookies::DAHTTPCookie>& cookies,
                                                bool withStatistics) {
    if (cookies.empty()) {
        return {};
    }
    const bool removal = kind != Kind::Insertion;
    if (removal) {
        ui_.progressStart(tr("Preparing ..."), 1.0);
        // The definitions are read now, not by the first classification of a
        // removed cookie.
        filter_.definitions().snapshot();
    }
    // A store found busy is waited for once in the run, not once per batch.
    const cookies::DACookieStoreWrite::BusyScope busyStores;
    {
        std::lock_guard lock(mutex_);
        running_ = true;
        processed_ = false;
        kind_ = kind;
        withStatistics_ = withStatistics && kind == Kind::Removal;
        shownProgress_ = -1;
        outcome_ = Outcome{};
    }
    filter_.setDelegate(this);
    switch (kind) {
    case Kind::Removal:
        filter_.removeCookies(cookies);
        break;
    case Kind::Withdrawal:
        filter_.withdrawCookies(cookies);
        break;
    case Kind::Insertion:
        filter_.insertCookies(cookies);
        break;
    }
    // The run's end is one item on the main queue, after the progress it posted.
    cookies::MainQueue::shared().runUntil([this] {
        std::lock_guard lock(mutex_);
        return processed_;
    });
    filter_.setDelegate(nullptr);
    if (removal) {
        ui_.progressFinish();
    }
    std::lock_guard lock(mutex_);
    running_ = false;
    return std::exchange(outcome_, Outcome{});
}

void DAStoreChangeRun::didRemoveCookie(cookies::DACookieFilter&, const cookies::DAHTTPCookie& cookie) {
    cookieLeft(cookie, true);
}

void DAStoreChangeRun::didInsertCookie(cookies::DACookieFilter&, const cookies::DAHTTPCookie& cookie) {
    std::lock_guard lock(mutex_);
    outcome_.result.changed.push_back(cookie);
}

void DAStoreChangeRun::didNotChangeCookie(cookies::DACookieFilter&, const cookies::DAHTTPCookie& cookie,
                                          const cookies::DAChangeOutcome& outcome) {
    bool removal = false;
    {
        std::lock_guard lock(mutex_);
        if (outcome.isFailed()) {
            outcome_.result.failures.push_back({cookie, outcome.reason()});
            return;
        }
        removal = kind_ != Kind::Insertion;
    }
    // A cookie to remove that its store no longer held is gone all the same,
    // but was not removed by this run; one to insert that was there already
    // changes nothing.
    if (removal) {
        cookieLeft(cookie, false);
    }
}

void DAStoreChangeRun::didFinishProcessing(cookies::DACookieFilter&) {
    // After every cookie's news (and any progress they posted): one item on
    // the main queue wakes the waiting thread. A cancelled batch can report
    // its end twice; the second finds the run over and changes nothing.
    cookies::MainQueue::shared().async([this] {
        std::lock_guard lock(mutex_);
        processed_ = true;
    });
}

void DAStoreChangeRun::cookieLeft(const cookies::DAHTTPCookie& cookie, bool counted) {
    bool classify = false;
    if (counted) {
        showProgress(cookie);
        std::lock_guard lock(mutex_);
        classify = withStatistics_;
    }
    // Classified before the lock is taken: classification may read the
    // definitions and log.
    const bool tracking = classify && filter_.isAdCookie(cookie);
    std::lock_guard lock(mutex_);
    if (counted) {
        outcome_.result.changed.push_back(cookie);
        if (classify) {
            outcome_.statistics.emplace_back(cookie, tracking);
        }
    }
    outcome_.departed.push_back(cookie);
}

void DAStoreChangeRun::showProgress(const cookies::DAHTTPCookie& cookie) {
    // The interface hears of each whole percent, not of each cookie: a
    // cleaning of 100,000 cookies posts at most a hundred items.
    const float progress = filter_.operationProgress();
    const int percent = static_cast<int>(progress * 100.0f);
    {
        std::lock_guard lock(mutex_);
        if (percent == shownProgress_) {
            return;
        }
        shownProgress_ = percent;
    }
    cookies::MainQueue::shared().async([this, progress, name = cookie.name()] {
        ui_.progressSet(static_cast<double>(progress));
        ui_.setStatus(trf("Removing \"{}\" ...", name));
    });
}

} // namespace quillmoor

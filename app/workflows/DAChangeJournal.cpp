#include "DAChangeJournal.h"

#include "Log.h"

namespace quillmoor {

namespace {

// The steps a new step joins: those of a change its command did not finish.
std::vector<DALastChange::Record> interruptedSteps(const std::optional<DALastChange::Change>& interrupted) {
    return interrupted ? interrupted->steps : std::vector<DALastChange::Record>();
}

} // namespace

bool DAChangeJournal::begin(DALastChange::Record planned) {
    interrupted_.reset();
    earlier_.reset();
    if (file_.isUnfinished()) {
        interrupted_ = file_.loadChange();
        // Steps that cannot be read (the data key cannot be had, their seal
        // does not open) are not replaced unread: nothing may change.
        if (!interrupted_ && !file_.problem().empty()) {
            begun_ = false;
            return false;
        }
    } else {
        earlier_ = file_.saved();
    }
    if (interrupted_) {
        cookies::Log::line("[DAChangeJournal] The last change was interrupted; this one is added to it, and "
                           "undo takes back both.");
    }
    DALastChange::Change change{interruptedSteps(interrupted_), false};
    change.steps.push_back(std::move(planned));
    begun_ = file_.write(change);
    return begun_;
}

bool DAChangeJournal::finish(DALastChange::Record changed) {
    if (!begun_) {
        return false;
    }
    if (changed.empty()) {
        return abandon();
    }
    DALastChange::Change change{interruptedSteps(interrupted_), true};
    change.steps.push_back(std::move(changed));
    begun_ = false;
    if (!file_.write(change)) {
        cookies::Log::line("[DAChangeJournal] The undo record could not be narrowed to what changed; undo "
                           "takes back the whole step.");
        return false;
    }
    return true;
}

bool DAChangeJournal::abandon() {
    if (!begun_) {
        return false;
    }
    begun_ = false;
    const bool written = interrupted_ ? file_.write(*interrupted_)
                         : earlier_   ? file_.restore(*earlier_)
                                      : file_.clear();
    if (!written) {
        cookies::Log::line("[DAChangeJournal] The undo record before this change could not be put back.");
    }
    return written;
}

} // namespace quillmoor

#pragma once

#include "DACookieBrowser.h"
#include "DACookieBrowserTrash.h"
#include "DACookieRewrite.h"
#include "DALastChange.h"

#include <optional>
#include <unordered_set>

namespace quillmoor {

// Undoes the last change, its steps newest first. A cleaning's or
// trashing's cookies go back into their browsers' stores (a trashed domain still in the trash is restored
// from there) and their groups back into the lists. A rewrite's cookies get back what they had, and the
// cookies it added leave their stores. A copy's cookies leave the store it copied them into, and what it
// replaced goes back. What cannot be undone stays recorded, so a second try can finish the job.
class DAUndoLastChange {
  public:
    DAUndoLastChange(DACookieBrowser& browser, DACookieBrowserTrash& trash);

    std::optional<DALastChange::Change> pending() const { return lastChange_.loadChange(); }
    // Why the record could not be read (its seal does not open, the data
    // key cannot be had); empty when it was read or there is none.
    const std::string& problem() const { return lastChange_.problem(); }
    // False when there is nothing to undo, the user declined, or a cookie
    // could not be put back (said by failures()). A step that
    // could not be taken back whole stops the undo: it and the steps before
    // it stay recorded.
    bool undo();
    // The same with the change pending() answered, which is then not read again.
    bool undo(DALastChange::Change change);
    // The cookies the last undo put back.
    std::size_t restoredCount() const { return restored_; }
    // The cookies the last undo could not put back or take out, and why.
    const std::vector<DAStoreChangeResult::Failure>& failures() const { return failures_; }
    // What the last undo of a rewrite could not put back, and why it did
    // nothing at all, if it did not begin.
    const std::vector<DACookieRewrite::Failure>& rewriteFailures() const { return rewriteFailures_; }
    const std::optional<std::string>& rewriteRefusal() const { return rewriteRefusal_; }
    // The copied cookies the last undo took out again.
    std::size_t withdrawnCount() const { return withdrawn_; }
    // The rewritten cookies the last undo gave back what they had, and the
    // added cookies it took out.
    const std::vector<cookies::DAHTTPCookie>& rewrittenBack() const { return rewrittenBack_; }
    const std::vector<cookies::DAHTTPCookie>& additionsTakenOut() const { return additionsTakenOut_; }

  private:
    // Each takes one step back and narrows it in the record to what is left;
    // false when something is left.
    bool undoStep(DALastChange::Record step);
    bool undoRewrite(const DALastChange::Record& step);
    bool undoCopy(DALastChange::Record record);
    // Puts cookies back; answers the groups whose cookies could not all go back.
    std::vector<DASourceTabItem> insert(const std::vector<DASourceTabItem>& groups);

    DACookieBrowser& browser_;
    DACookieBrowserTrash& trash_;
    DALastChange lastChange_;
    std::size_t restored_ = 0;
    std::vector<DAStoreChangeResult::Failure> failures_;
    std::vector<DACookieRewrite::Failure> rewriteFailures_;
    std::optional<std::string> rewriteRefusal_;
    std::size_t withdrawn_ = 0;
    std::vector<cookies::DAHTTPCookie> rewrittenBack_;
    std::vector<cookies::DAHTTPCookie> additionsTakenOut_;
    // The rewritten cookies the undo counted as put back.
    std::unordered_set<cookies::DAHTTPCookie> rewriteCounted_;
};

} // namespace quillmoor

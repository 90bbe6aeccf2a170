#pragma once

#include "DASourceTabItem.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmoor {

// The last change, kept in the data folder so that it can be undone later,
// in this run or the next. A change is one or more steps, each a cleaning,
// trashing, rewrite or copy: the groups that lost cookies, each with the
// cookies it lost; for a rewrite (cookies edited, added or given shorter
// lifetimes in place), the cookies as they were before and the cookies it
// added; for a copy or an import, the groups of the cookies it put into a
// store (and for a copy those it replaced). A step
// is recorded before the stores change; a change whose command was killed
// stays unfinished, and the next command adds its step to it, so that one
// undo takes back all of it (DAChangeJournal). Undoing takes the steps back
// newest first and removes the record.
//
// Each step's cookies are sealed with the program's data key (DADataKey);
// its kind stays readable without the key. A record that cannot be sealed
// is not written; one whose seal does not open is not read (problem()).
class DALastChange {
  public:
    enum class Kind { Cleaning, Trashing, Rewriting, Copying, Importing };
    static constexpr const char* kFileName = "Last Change.plist";

    // One step of a change.
    struct Record {
        Kind kind = Kind::Cleaning;
        // What left the stores, to be put back.
        std::vector<DASourceTabItem> groups;
        // A rewrite's cookies as they were before it, and those it added.
        std::vector<cookies::DAHTTPCookie> previous;
        std::vector<cookies::DAHTTPCookie> added;
        // What a copy put into a store, to be taken out again.
        std::vector<DASourceTabItem> copied;
        std::size_t cookieCount() const;
        std::size_t copiedCount() const;
        bool empty() const { return groups.empty() && previous.empty() && added.empty() && copied.empty(); }
    };

    // The change recorded: its steps, oldest first, and whether the command
    // that wrote the newest step ran to its end.
    struct Change {
        std::vector<Record> steps;
        bool finished = true;
        // The steps' kind when they share one, else nothing.
        std::optional<Kind> kind() const;
        std::size_t cookieCount() const;
        std::size_t copiedCount() const;
    };

    // Beside the record while its change is unfinished (a command writing
    // it, or undoing it, has not come to its end).
    static constexpr const char* kUnfinishedFileName = "Last Change.unfinished";

    explicit DALastChange(const std::filesystem::path& dataFolder)
        : file_(dataFolder / kFileName), marker_(dataFolder / kUnfinishedFileName) {}

    // Replaces the record with a finished change of one step: the cookies it
    // removed, grouped by domain; nothing is recorded for no cookies. False
    // when it could not be written.
    bool record(Kind kind, const std::vector<cookies::DAHTTPCookie>& removed);
    // Replaces the record with a copy: the cookies it adds and those it
    // takes out of the target store. False when it could not be written.
    bool recordCopy(const std::vector<cookies::DAHTTPCookie>& added,
                    const std::vector<cookies::DAHTTPCookie>& removed);
    // The cookies grouped by domain, as a record keeps them.
    static std::vector<DASourceTabItem> grouped(const std::vector<cookies::DAHTTPCookie>& cookies);
    // The newest step; nothing when there is no record or it cannot be read.
    std::optional<Record> load() const;
    // The whole change; nothing when there is none or it cannot be read.
    std::optional<Change> loadChange() const;
    // The kinds of the change's steps, oldest first, read without their
    // cookies (for menus); empty without a record.
    std::vector<Kind> stepKinds() const;
    // The record file's size and time of its last write, to tell whether it
    // changed since it was last read; nothing without a record.
    using Stamp = std::pair<std::uintmax_t, std::filesystem::file_time_type>;
    std::optional<Stamp> stamp() const;
    // Writes the change (removes the record when it has no step). False,
    // with problem() set when the cookies could not be sealed, when it was
    // not written; the record is then as it was.
    bool write(const Change& change);
    // Why the last write or read failed for the data key (it cannot be had,
    // or a seal does not open); empty otherwise.
    const std::string& problem() const { return problem_; }
    // Seals a record an earlier version wrote unsealed, as the same change.
    // False (with problem()) when it stays unsealed for now.
    bool sealIfPlain();
    // Whether a command writing or undoing the change did not come to its end.
    bool isUnfinished() const;
    // The record's bytes as they are, for restore(); none without a record.
    std::optional<std::vector<std::uint8_t>> saved() const;
    // Puts saved bytes back as a finished change.
    bool restore(const std::vector<std::uint8_t>& bytes);
    bool clear();
    // Marks the change unfinished without writing its steps again.
    bool markUnfinished();
    // Narrows the newest step to what is given (what an undo could not put
    // back); an empty one leaves the change, and the record goes with its
    // last step. Without a record, the step becomes a finished change.
    bool replace(const Record& record);
    // Replaces the record with a rewrite's: the cookies as they were before
    // and the cookies it adds.
    bool recordRewrite(std::vector<cookies::DAHTTPCookie> previous, std::vector<cookies::DAHTTPCookie> added);

  private:
    // The record's property list; none without a record of its own.
    cookies::PropertyList root() const;

    std::filesystem::path file_;
    std::filesystem::path marker_;
    mutable std::string problem_;
};

} // namespace quillmoor

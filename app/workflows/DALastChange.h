#pragma once

#include "DASourceTabItem.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

// The last cleaning, trashing, rewrite or copy, kept in the data folder so
// that it can be undone later, in this run or the next: the groups that lost
// cookies, each with the cookies it lost; for a rewrite (cookies edited,
// added or given shorter lifetimes in place), the cookies as they were
// before and the cookies it added; for a copy, the groups of the cookies it
// put into a store. A new change replaces the record; undoing it removes
// the record.
class DALastChange {
  public:
    enum class Kind { Cleaning, Trashing, Rewriting, Copying };
    static constexpr const char* kFileName = "Last Change.plist";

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

    explicit DALastChange(std::filesystem::path dataFolder) : file_(std::move(dataFolder) / kFileName) {}

    // Replaces the record with the cookies one change removed, grouped by
    // domain; nothing is recorded for no cookies. False when it could not be
    // written.
    bool record(Kind kind, const std::vector<cookies::DAHTTPCookie>& removed);
    // Replaces the record with a copy: the cookies it adds and those it
    // takes out of the target store. False when it could not be written.
    bool recordCopy(const std::vector<cookies::DAHTTPCookie>& added,
                    const std::vector<cookies::DAHTTPCookie>& removed);
    // The cookies grouped by domain, as a record keeps them.
    static std::vector<DASourceTabItem> grouped(const std::vector<cookies::DAHTTPCookie>& cookies);
    // Nothing when there is no record or it cannot be read.
    std::optional<Record> load() const;
    bool clear();
    // Keeps only the groups given (what an undo could not put back).
    bool replace(const Record& record);
    // Replaces the record with a rewrite's: the cookies as they were before
    // and the cookies it adds.
    bool recordRewrite(std::vector<cookies::DAHTTPCookie> previous, std::vector<cookies::DAHTTPCookie> added);

  private:
    std::filesystem::path file_;
};

} // namespace quillmoor

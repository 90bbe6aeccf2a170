#pragma once

#include "DALastChange.h"

#include <filesystem>
#include <optional>

namespace quillmoor {

// The order every writing command keeps around its store writes: the step
// it plans is recorded before the first store changes, narrowed to what
// really changed once the writes are done, or taken out again when nothing
// changed. A change a kill left unfinished keeps its steps: the step of the
// next command is added to it, so one undo takes back the killed run, its
// re-run and all between.
class DAChangeJournal {
  public:
    explicit DAChangeJournal(std::filesystem::path dataFolder) : file_(std::move(dataFolder)) {}

    // Records the planned step, unfinished. False when it could not be
    // written: then nothing may change.
    [[nodiscard]] bool begin(DALastChange::Record planned);
    // The step holds what changed; the change is finished. An empty step is
    // taken out (abandon()). False when the record could not be written; the
    // planned step then stays (undoing it puts back what each cookie had).
    bool finish(DALastChange::Record changed);
    // Nothing changed: the record is as it was before begin().
    bool abandon();
    // Why begin() failed when the data key was the cause (it cannot be had,
    // or the seal of an unfinished change's steps does not open); empty
    // otherwise.
    const std::string& problem() const { return file_.problem(); }

  private:
    DALastChange file_;
    // The change a kill left unfinished; its steps stay.
    std::optional<DALastChange::Change> interrupted_;
    // A finished record before begin(), as its bytes: put back by abandon()
    // without reading its cookies.
    std::optional<std::vector<std::uint8_t>> earlier_;
    bool begun_ = false;
};

} // namespace quillmoor

#pragma once

#include "DAImportSheet.h"

#include <QDialog>

#include <optional>
#include <vector>

class QCheckBox;

namespace quillmoor::gui {

// "Import data to Quillmoor": a check box per component the file holds,
// each with the line telling its size, and Import or Cancel.
class ImportSheet : public QDialog {
  public:
    ImportSheet(const DAInterchangeContents& contents, const DAImportOptions& preset,
                QWidget* parent = nullptr);

    // The components ticked when Import is chosen.
    DAImportOptions chosen() const;
    QCheckBox* box(int index) const { return boxes_.at(static_cast<std::size_t>(index)); }

    // Shows the sheet on the window (from any thread; the answer waits) and
    // answers the chosen components, nothing when cancelled.
    static std::optional<DAImportOptions> ask(QWidget* window, const DAInterchangeContents& contents,
                                              const DAImportOptions& preset);

  private:
    std::vector<DAImportSheet::Option> options_;
    std::vector<QCheckBox*> boxes_;
};

} // namespace quillmoor::gui

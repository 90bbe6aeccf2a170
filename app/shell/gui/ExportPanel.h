#pragma once

#include <QFileDialog>

#include <filesystem>

class QCheckBox;
class QComboBox;

namespace quillmoor::gui {

// The save panel of the export: an interchange file ("sif2"), proposed as
// "Quillmoor Backup" in the Documents folder, with the "Save As:" choice of
// the program's file types and the "Microsoft Windows compatible" box
// (its last state is remembered by the exporter).
class ExportPanel : public QFileDialog {
  public:
    ExportPanel(const std::filesystem::path& documents, bool windowsCompatible, QWidget* parent = nullptr);

    QComboBox* saveAsChoice() const { return saveAs_; }
    QCheckBox* windowsBox() const { return windows_; }
    bool windowsCompatible() const;
    // The chosen file, with the extension added when it was left out.
    std::filesystem::path chosenFile() const;

  private:
    QComboBox* saveAs_;
    QCheckBox* windows_;
};

} // namespace quillmoor::gui

#pragma once

#include <QFileDialog>

#include <functional>

namespace quillmoor::gui {

// The panel that picks one file to open or install, window-modal: the
// choice comes through `chosen`, and the window's loop goes on meanwhile.
// A plug-in is a folder bundle ("name.qmplugin"): chosen as a whole, not
// entered as a folder.
class OpenPanel : public QFileDialog {
  public:
    OpenPanel(QWidget* parent, const QString& title, const QString& folder, const QString& filter);

    // Opens a panel; `chosen` is called with the picked path, not when the
    // panel is cancelled. The panel deletes itself when it closes.
    static OpenPanel* choose(QWidget* parent, const QString& title, const QString& folder,
                             const QString& filter, std::function<void(const QString&)> chosen);

    // The path picked, once accepted.
    const QString& chosenPath() const { return chosen_; }

    void accept() override;

  private:
    QString chosen_;
};

} // namespace quillmoor::gui

#pragma once

#include "DASourceTabItem.h"

#include <QDialog>

#include <functional>
#include <string>

namespace quillmoor::gui {

// A short look at one domain group beside its row: its cookies with their
// browser, path, expiry and flags. Values are never shown.
class InspectorPopup : public QDialog {
  public:
    using BrowserName = std::function<std::string(long browserID)>;
    InspectorPopup(const DASourceTabItem& group, const BrowserName& browserName, QWidget* parent = nullptr);
};

} // namespace quillmoor::gui

#pragma once

#include "DASmartCleaningRule.h"

#include <QDialog>

#include <optional>

class QLineEdit;
class QRadioButton;
class QLabel;
class QDialogButtonBox;

namespace quillmoor::gui {

// A new smart rule: its name, its condition and whether it keeps or removes
// the matching domains. It cannot be closed with OK while the rule has no
// name of its own or its condition does not parse.
class RuleDialog : public QDialog {
  public:
    explicit RuleDialog(const QString& name, QWidget* parent = nullptr);
    // The rule as entered; nothing when it is not valid yet.
    std::optional<DASmartCleaningRule> rule() const;

    QLineEdit* nameField() const { return name_; }
    QLineEdit* conditionField() const { return condition_; }

  private:
    void validate();

    QLineEdit* name_;
    QLineEdit* condition_;
    QRadioButton* keep_;
    QRadioButton* clean_;
    QLabel* problem_;
    QDialogButtonBox* buttons_;
};

} // namespace quillmoor::gui

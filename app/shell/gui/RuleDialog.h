#pragma once

#include "DASmartCleanViewController.h"

#include <QDialog>

#include <optional>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quillmoor::gui {

// The smart rule editor: the rule's name and colour, whether all, any or
// none of its rows must hold, whether the matching domains keep or lose
// their cookies, and its rows (attribute, operator, value), at least one.
// It cannot be closed with OK while the rule has no name of its own or a
// row lacks its value.
class RuleDialog : public QDialog {
  public:
    // A new rule with a name.
    explicit RuleDialog(const QString& name, QWidget* parent = nullptr);
    // An existing rule, shown again.
    explicit RuleDialog(const DASmartCleaningRule& rule, QWidget* parent = nullptr);
    // The rule as entered; nothing when it is not valid yet.
    std::optional<DASmartCleaningRule> rule() const;

    QLineEdit* nameField() const { return name_; }
    QComboBox* enforcementChoice() const { return enforcement_; }
    QComboBox* keepChoice() const { return keep_; }
    QPushButton* colorButton() const { return color_; }
    DASmartCleanViewController& editor() { return editor_; }
    // The widgets of a row: its attribute and operator pop-ups, its value
    // (a QLineEdit or a QComboBox), and its add and remove buttons.
    struct RowWidgets {
        QComboBox* attribute = nullptr;
        QComboBox* op = nullptr;
        QWidget* value = nullptr;
        QPushButton* add = nullptr;
        QPushButton* remove = nullptr;
    };
    int rowCount() const { return static_cast<int>(rows_.size()); }
    RowWidgets row(int index) const { return rows_.at(static_cast<std::size_t>(index)); }

  private:
    void build();
    void rebuildRows();
    void validate();
    void showColor();

    DASmartCleanViewController editor_;
    QLineEdit* name_ = nullptr;
    QPushButton* color_ = nullptr;
    QComboBox* enforcement_ = nullptr;
    QComboBox* keep_ = nullptr;
    QVBoxLayout* rowsLayout_ = nullptr;
    std::vector<RowWidgets> rows_;
    QLabel* problem_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

} // namespace quillmoor::gui

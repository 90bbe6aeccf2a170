/*
 * Edits one smart cleaning rule in a dialog over a DASmartCleanViewController, which holds the
 * rule's state and gives the choices and any problem. Each widget writes its change straight into
 * the controller. Changes that alter the shape of the conditions (attribute, comparison, adding or
 * removing a row) rebuild every condition row from the controller's rows. validate runs after name
 * and typed-value edits and after each rebuild, showing the controller's problem and enabling OK
 * only when there is none; rule() hands back the controller's result.
 */
#include "RuleDialog.h"

#include "DATranslation.h"
#include "Texts.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmoor::gui {

namespace {

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// Separators take an item slot in the combo box, so indexes, both the one set here and those from
// activated, count separators: they are positions in choices.
void fill(QComboBox* box, const std::vector<DASmartCleanViewController::Choice>& choices,
          std::size_t current) {
    for (const auto& choice : choices) {
        if (choice.separator) {
            box->insertSeparator(box->count());
        } else {
            box->addItem(qs(choice.title));
        }
    }
    box->setCurrentIndex(static_cast<int>(current));
}

QColor colorOf(const DASmartCleaningRule::Color& color) {
    // QColor takes the four channels as fractions of full intensity.
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

} // namespace

RuleDialog::RuleDialog(const QString& name, QWidget* parent)
    : QDialog(parent), editor_(DASmartCleanViewController::initWithRuleName(name.toStdString())) {
    build();
}

RuleDialog::RuleDialog(const DASmartCleaningRule& rule, QWidget* parent)
    : QDialog(parent), editor_(DASmartCleanViewController::initWithRule(rule)) {
    build();
}

void RuleDialog::build() {
    setWindowTitle(ts("Smart Rule"));
    setWindowModality(Qt::WindowModal);
    name_ = new QLineEdit(qs(editor_.ruleName));
    name_->setAccessibleName(ts("Rule name"));
    name_->selectAll();
    color_ = new QPushButton;
    color_->setAccessibleName(ts("Highlight colour"));
    color_->setToolTip(ts("Highlight colour"));
    enforcement_ = new QComboBox;
    enforcement_->setAccessibleName(ts("Which rows must hold"));
    enforcement_->addItem(ts("all"), static_cast<int>(DASmartCleaningRule::Enforcement::All));
    enforcement_->addItem(ts("any"), static_cast<int>(DASmartCleaningRule::Enforcement::Any));
    enforcement_->addItem(ts("none"), static_cast<int>(DASmartCleaningRule::Enforcement::NoneOf));
    // The choices carry the enforcement value as item data, so the current one is found by value,
    // not by position.
    enforcement_->setCurrentIndex(enforcement_->findData(static_cast<int>(editor_.enforcementType)));
    keep_ = new QComboBox;
    keep_->setAccessibleName(ts("Matching domains"));
    keep_->addItem(ts("Keep their cookies"), 1);
    keep_->addItem(ts("Remove their cookies"), 0);
    // The keep choice is listed first, so a rule that keeps starts at index 0.
    keep_->setCurrentIndex(editor_.shouldKeep ? 0 : 1);
    problem_ = new QLabel;
    problem_->setWordWrap(true);
    problem_->setForegroundRole(QPalette::PlaceholderText);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    translateStandardButtons(*buttons_);

    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(name_, 1);
    nameRow->addWidget(color_);
    auto* matching = new QHBoxLayout;
    matching->addWidget(new QLabel(ts("Domains matching")));
    matching->addWidget(enforcement_);
    matching->addWidget(new QLabel(ts("of the following conditions:")));
    matching->addStretch(1);
    rowsLayout_ = new QVBoxLayout;
    auto* form = new QFormLayout;
    form->addRow(ts("Name:"), nameRow);
    form->addRow(ts("Matching domains:"), keep_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(matching);
    layout->addLayout(rowsLayout_);
    layout->addStretch(1);
    layout->addWidget(problem_);
    layout->addWidget(buttons_);

    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(name_, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The controller gets the name trimmed while the field keeps the text as typed.
        editor_.ruleName = text.trimmed().toStdString();
        validate();
    });
    // These two handlers only store the chosen item's data value; they do not call validate.
    connect(enforcement_, &QComboBox::currentIndexChanged, this, [this] {
        editor_.enforcementType =
            static_cast<DASmartCleaningRule::Enforcement>(enforcement_->currentData().toInt());
    });
    connect(keep_, &QComboBox::currentIndexChanged, this,
            [this] { editor_.shouldKeep = keep_->currentData().toInt() == 1; });
    connect(color_, &QPushButton::clicked, this, [this] {
        const auto chosen =
            QColorDialog::getColor(colorOf(editor_.highlightColor), this, ts("Highlight colour"));
        if (chosen.isValid()) {
            // Alpha is always set to 1, whatever the colour dialog returned.
            editor_.highlightColor = {chosen.redF(), chosen.greenF(), chosen.blueF(), 1.0};
            showColor();
        }
    });
    showColor();
    rebuildRows();
    // 640 wide and as tall as the layout needs once the condition rows exist.
    resize(640, sizeHint().height());
}

void RuleDialog::showColor() {
    QPixmap swatch(24, 14);
    swatch.fill(colorOf(editor_.highlightColor));
    color_->setIcon(QIcon(swatch));
}

void RuleDialog::rebuildRows() {
    // Old row widgets are hidden and deleted later, since the rebuild may be running inside a
    // signal from one of them.
    for (auto& row : rows_) {
        for (QWidget* widget :
             {static_cast<QWidget*>(row.attribute), static_cast<QWidget*>(row.op), row.value,
              static_cast<QWidget*>(row.add), static_cast<QWidget*>(row.remove)}) {
            widget->hide();
            widget->deleteLater();
        }
    }
    rows_.clear();
    // Each taken item is a row layout; deleting it removes the layout only, its widgets were dealt
    // with above.
    while (auto* item = rowsLayout_->takeAt(0)) {
        delete item;
    }
    for (std::size_t index = 0; index < editor_.rows().size(); ++index) {
        const auto& state = editor_.rows()[index];
        RowWidgets row;
        row.attribute = new QComboBox;
        row.attribute->setAccessibleName(ts("Attribute"));
        fill(row.attribute, editor_.attributeChoices(), state.attribute);
        row.op = new QComboBox;
        row.op->setAccessibleName(ts("Comparison"));
        // The comparison choices are asked for per row, as they follow that row's attribute.
        fill(row.op, editor_.operatorChoices(index), state.op);
        // Typed values get a line edit that validates on every change; listed values get a combo
        // box.
        if (editor_.valueIsTyped(index)) {
            auto* field = new QLineEdit(qs(state.typed));
            field->setPlaceholderText(ts("Criteria"));
            connect(field, &QLineEdit::textChanged, this, [this, index](const QString& text) {
                editor_.setTypedValue(index, text.toStdString());
                validate();
            });
            row.value = field;
        } else {
            auto* values = new QComboBox;
            fill(values, editor_.valueChoices(index), state.value);
            // activated fires only on the user's choice, not on the setCurrentIndex in fill, so
            // building rows writes nothing back.
            connect(values, &QComboBox::activated, this,
                    [this, index](int choice) { editor_.setValue(index, static_cast<std::size_t>(choice)); });
            row.value = values;
        }
        row.value->setAccessibleName(ts("Value"));
        row.add = new QPushButton(QStringLiteral("+"));
        row.add->setAccessibleName(ts("Add Condition"));
        row.add->setToolTip(ts("Add Condition"));
        row.remove = new QPushButton(QStringLiteral("\u2212"));
        row.remove->setAccessibleName(ts("Remove Condition"));
        row.remove->setToolTip(ts("Remove Condition"));
        // Remove is disabled whenever the controller says rows cannot be removed.
        row.remove->setEnabled(editor_.canRemoveRows());
        for (auto* button : {row.add, row.remove}) {
            // Both buttons are two text heights wide.
            button->setFixedWidth(button->fontMetrics().height() * 2);
        }
        // Each handler captures its row's index; the rebuild after every change makes new
        // handlers, so the indexes match the rows again after a row is added or removed.
        connect(row.attribute, &QComboBox::activated, this, [this, index](int choice) {
            editor_.setAttribute(index, static_cast<std::size_t>(choice));
            rebuildRows();
        });
        connect(row.op, &QComboBox::activated, this, [this, index](int choice) {
            editor_.setOperator(index, static_cast<std::size_t>(choice));
            rebuildRows();
        });
        connect(row.add, &QPushButton::clicked, this, [this, index] {
            editor_.addRow(index);
            rebuildRows();
        });
        connect(row.remove, &QPushButton::clicked, this, [this, index] {
            editor_.removeRow(index);
            rebuildRows();
        });
        auto* line = new QHBoxLayout;
        line->addWidget(row.attribute);
        line->addWidget(row.op);
        line->addWidget(row.value, 1);
        line->addWidget(row.add);
        line->addWidget(row.remove);
        rowsLayout_->addLayout(line);
        rows_.push_back(row);
    }
    validate();
}

void RuleDialog::validate() {
    const auto problem = editor_.problem();
    problem_->setText(qs(problem));
    // OK stays enabled only while the problem text is empty.
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(problem.empty());
}

std::optional<DASmartCleaningRule> RuleDialog::rule() const {
    // The result comes from the controller's state, not from reading the widgets.
    return editor_.rule();
}

} // namespace quillmoor::gui

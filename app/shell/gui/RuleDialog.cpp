#include "RuleDialog.h"

#include "DAPredicate.h"
#include "DASourcesTab.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quillmoor::gui {

RuleDialog::RuleDialog(const QString& name, QWidget* parent)
    : QDialog(parent), name_(new QLineEdit(name)), condition_(new QLineEdit),
      keep_(new QRadioButton(tr("Keep their cookies"))), clean_(new QRadioButton(tr("Remove their cookies"))),
      problem_(new QLabel), buttons_(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel)) {
    setWindowTitle(tr("New Smart Rule"));
    setWindowModality(Qt::WindowModal);
    name_->setAccessibleName(tr("Rule name"));
    name_->selectAll();
    condition_->setAccessibleName(tr("Condition"));
    condition_->setPlaceholderText(QStringLiteral("domain ENDSWITH \"example.com\""));
    clean_->setChecked(true);
    problem_->setWordWrap(true);
    problem_->setForegroundRole(QPalette::PlaceholderText);

    auto* form = new QFormLayout;
    form->addRow(tr("Name:"), name_);
    form->addRow(tr("Domains where:"), condition_);
    form->addRow(tr("Matching domains:"), keep_);
    form->addRow(QString(), clean_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(problem_);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(name_, &QLineEdit::textChanged, this, &RuleDialog::validate);
    connect(condition_, &QLineEdit::textChanged, this, &RuleDialog::validate);
    resize(520, sizeHint().height());
    validate();
}

void RuleDialog::validate() {
    QString problem;
    if (!DASourcesTab::ruleEditorMayClose(name_->text().trimmed().toStdString())) {
        problem = tr("Give the rule a name of its own.");
    } else {
        std::string error;
        if (!DAPredicate::predicateWithFormat(condition_->text().toStdString(), {}, &error)) {
            problem = condition_->text().isEmpty()
                          ? tr("Enter the condition the domains must meet.")
                          : tr("The condition does not parse: %1").arg(QString::fromStdString(error));
        }
    }
    problem_->setText(problem);
    buttons_->button(QDialogButtonBox::Ok)->setEnabled(problem.isEmpty());
}

std::optional<DASmartCleaningRule> RuleDialog::rule() const {
    if (!buttons_->button(QDialogButtonBox::Ok)->isEnabled()) {
        return std::nullopt;
    }
    DASmartCleaningRule rule(name_->text().trimmed().toStdString());
    rule.setPredicate(condition_->text().toStdString());
    rule.setKeepStatus(keep_->isChecked());
    rule.setEnabled(true);
    return rule;
}

} // namespace quillmoor::gui

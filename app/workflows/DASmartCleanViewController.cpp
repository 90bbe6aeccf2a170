/*
 * Models the editor of a smart-cleaning rule: each Row holds indexes into `tree_`, namely an
 * attribute, one of its operator children, and either a value child or typed text. initWithRule
 * rebuilds the rows from a stored rule's criterion triples by matching names, while
 * initWithRuleName starts with one row. The setters keep the indexes valid as choices change.
 * problem() checks the name and the typed values, and rule() turns the rows back into criterion
 * triples and a predicate only when problem() answers nothing.
 */
#include "DASmartCleanViewController.h"

#include "DASourcesTab.h"
#include "DATranslation.h"

#include <algorithm>

namespace quillmoor {

namespace {
// The index of the child with this name (and kind), if any.
std::optional<std::size_t> indexOfChild(const std::vector<DACriterionPtr>& children,
                                        const DACriterion& wanted) {
    // Only Plain nodes match, by kind, name and key path, so separators and text fields are never
    // found; the first match wins.
    for (std::size_t index = 0; index < children.size(); ++index) {
        const auto& child = *children[index];
        if (child.kind() == wanted.kind() && child.kind() == DACriterion::Kind::Plain &&
            child.name() == wanted.name() && child.keyPath() == wanted.keyPath()) {
            return index;
        }
    }
    return std::nullopt;
}

// Child pointers in index order, for the index lookups and menus.
std::vector<DACriterionPtr> childrenOf(const DACriterion& node) {
    std::vector<DACriterionPtr> children;
    for (std::size_t index = 0; index < node.numberOfChildren(); ++index) {
        children.push_back(node.childAtIndex(index));
    }
    return children;
}

// Empty text, a sign or a decimal point fails, so only non-negative whole numbers pass.
bool allDigits(const std::string& text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}
} // namespace

DASmartCleanViewController DASmartCleanViewController::initWithRuleName(const std::string& name) {
    DASmartCleanViewController controller;
    controller.ruleName = name;
    // A new rule starts with one row on the first attribute.
    controller.addRow(0);
    return controller;
}

DASmartCleanViewController DASmartCleanViewController::initWithRule(const DASmartCleaningRule& rule) {
    DASmartCleanViewController controller;
    controller.ruleName = rule.name();
    controller.highlightColor = rule.highlightColor();
    controller.shouldKeep = rule.keepStatus();
    // Each stored entry is an attribute, operator and value triple; one of the wrong size, or with
    // a part the current tree lacks, is skipped rather than failing the whole rule.
    for (const auto& stored : rule.criterions()) {
        if (stored.size() != 3) {
            continue;
        }
        const auto attribute = indexOfChild(controller.tree_, *stored[0]);
        if (!attribute) {
            continue;
        }
        const auto operators = childrenOf(*controller.tree_[*attribute]);
        const auto op = indexOfChild(operators, *stored[1]);
        if (!op) {
            continue;
        }
        Row row{*attribute, *op, 0, {}};
        // A text-field value comes back as the row's typed text from its key path; any other value
        // must match a Plain child of the operator.
        if (stored[2]->kind() == DACriterion::Kind::TextField) {
            row.typed = stored[2]->keyPath();
        } else if (const auto value = indexOfChild(childrenOf(*operators[*op]), *stored[2])) {
            row.value = *value;
        } else {
            continue;
        }
        controller.rows_.push_back(std::move(row));
    }
    // A rule written as a condition of its own has no rows to show again.
    if (controller.rows_.empty()) {
        controller.addRow(0);
    }
    // The enforcement is read from the predicate text: a leading "NOT (" means NoneOf, any " OR "
    // means Any, and otherwise the default stays.
    if (rule.predicate().starts_with("NOT (")) {
        controller.enforcementType = DASmartCleaningRule::Enforcement::NoneOf;
    } else if (rule.predicate().find(" OR ") != std::string::npos) {
        controller.enforcementType = DASmartCleaningRule::Enforcement::Any;
    }
    return controller;
}

// Answers numberOfChildren when only separators follow `index`.
std::size_t DASmartCleanViewController::firstChoosable(const DACriterion& parent, std::size_t index) {
    while (index < parent.numberOfChildren() &&
           parent.childAtIndex(index)->kind() == DACriterion::Kind::Separator) {
        ++index;
    }
    return index;
}

// A new row takes attribute 0, its first choosable operator, value 0 and no text, and goes right
// after `after`. Example: with two rows, addRow(0) inserts at position 1, while addRow(5) appends.
void DASmartCleanViewController::addRow(std::size_t after) {
    Row row;
    row.op = firstChoosable(*tree_[row.attribute], 0);
    const auto position =
        after < rows_.size() ? rows_.begin() + static_cast<std::ptrdiff_t>(after) + 1 : rows_.end();
    rows_.insert(position, row);
}

bool DASmartCleanViewController::removeRow(std::size_t row) {
    // Refused when canRemoveRows says no rows may go, or the index is past the end.
    if (!canRemoveRows() || row >= rows_.size()) {
        return false;
    }
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(row));
    return true;
}

const DACriterionPtr& DASmartCleanViewController::attributeOf(const Row& row) const {
    // at() throws for an attribute index outside the tree.
    return tree_.at(row.attribute);
}

const DACriterionPtr& DASmartCleanViewController::operatorOf(const Row& row) const {
    return attributeOf(row)->childAtIndex(row.op);
}

namespace {
// A separator gets an empty, untranslated title and the separator flag, so menu positions stay
// equal to child indexes.
std::vector<DASmartCleanViewController::Choice> choicesOf(const std::vector<DACriterionPtr>& nodes) {
    std::vector<DASmartCleanViewController::Choice> choices;
    for (const auto& node : nodes) {
        const bool separator = node->kind() == DACriterion::Kind::Separator;
        choices.push_back({separator ? std::string() : tr(node->name()), separator});
    }
    return choices;
}
} // namespace

std::vector<DASmartCleanViewController::Choice> DASmartCleanViewController::attributeChoices() const {
    return choicesOf(tree_);
}

std::vector<DASmartCleanViewController::Choice>
DASmartCleanViewController::operatorChoices(std::size_t row) const {
    return choicesOf(childrenOf(*attributeOf(rows_.at(row))));
}

std::vector<DASmartCleanViewController::Choice>
DASmartCleanViewController::valueChoices(std::size_t row) const {
    // A typed value has no menu, so no choices.
    return valueIsTyped(row) ? std::vector<Choice>{} : choicesOf(childrenOf(*operatorOf(rows_.at(row))));
}

bool DASmartCleanViewController::valueIsTyped(std::size_t row) const {
    const auto& op = *operatorOf(rows_.at(row));
    // Typed when the operator's first child is a text field.
    return op.numberOfChildren() > 0 && op.childAtIndex(0)->kind() == DACriterion::Kind::TextField;
}

bool DASmartCleanViewController::valueIsNumber(std::size_t row) const {
    return valueIsTyped(row) && operatorOf(rows_.at(row))->valueType() == DACriterion::kValueTypeNumber;
}

bool DASmartCleanViewController::setAttribute(std::size_t row, std::size_t choice) {
    if (row >= rows_.size() || choice >= tree_.size() ||
        tree_[choice]->kind() == DACriterion::Kind::Separator) {
        return false;
    }
    auto& edited = rows_[row];
    // Choosing the same attribute keeps the row; a different one resets the operator to its first
    // choosable child and clears value and text.
    if (edited.attribute != choice) {
        edited = Row{choice, firstChoosable(*tree_[choice], 0), 0, {}};
    }
    return true;
}

bool DASmartCleanViewController::setOperator(std::size_t row, std::size_t choice) {
    if (row >= rows_.size()) {
        return false;
    }
    const auto& attribute = *attributeOf(rows_[row]);
    if (choice >= attribute.numberOfChildren() ||
        attribute.childAtIndex(choice)->kind() == DACriterion::Kind::Separator) {
        return false;
    }
    auto& edited = rows_[row];
    // Read before the operator changes, since valueIsTyped looks at the row's current operator.
    const bool wasTyped = valueIsTyped(row);
    edited.op = choice;
    // The value index is reset because the new operator has other value children.
    edited.value = 0;
    // A typed value stays when the new operator takes a typed value too.
    if (!wasTyped || !valueIsTyped(row)) {
        edited.typed.clear();
    }
    return true;
}

bool DASmartCleanViewController::setValue(std::size_t row, std::size_t choice) {
    // Typed rows and value indexes past the operator's children are refused.
    if (row >= rows_.size() || valueIsTyped(row) || choice >= operatorOf(rows_[row])->numberOfChildren()) {
        return false;
    }
    rows_[row].value = choice;
    return true;
}

void DASmartCleanViewController::setTypedValue(std::size_t row, std::string text) {
    // A row past the end is ignored without a signal.
    if (row < rows_.size()) {
        rows_[row].typed = std::move(text);
    }
}

std::string DASmartCleanViewController::problem() const {
    // The name is checked first, then each typed row in order; the first empty or non-numeric text
    // is the problem, and an empty answer means rule() can build.
    if (!DASourcesTab::ruleEditorMayClose(ruleName)) {
        return tr("Give the rule a name of its own.");
    }
    for (std::size_t row = 0; row < rows_.size(); ++row) {
        if (!valueIsTyped(row)) {
            continue;
        }
        if (rows_[row].typed.empty()) {
            return tr("Enter the value each row compares with.");
        }
        if (valueIsNumber(row) && !allDigits(rows_[row].typed)) {
            return tr("A visit count is a whole number.");
        }
    }
    return {};
}

std::vector<DACriterionPtr> DASmartCleanViewController::criteriaOf(const Row& row) const {
    const auto& op = operatorOf(row);
    DACriterionPtr value;
    if (op->numberOfChildren() > 0 && op->childAtIndex(0)->kind() == DACriterion::Kind::TextField) {
        // A fresh text-field criterion carries the typed text as its key path, the form
        // initWithRule reads back.
        value = DACriterion::criterion(DACriterion::Kind::TextField);
        value->setKeyPath(row.typed);
    } else {
        value = op->childAtIndex(row.value);
    }
    return {attributeOf(row), op, value};
}

std::optional<DASmartCleaningRule> DASmartCleanViewController::rule() const {
    if (!problem().empty()) {
        return std::nullopt;
    }
    std::vector<std::vector<DACriterionPtr>> criteria;
    for (const auto& row : rows_) {
        criteria.push_back(criteriaOf(row));
    }
    DASmartCleaningRule rule(ruleName);
    // Predicate and stored criteria come from the same rows, and a built rule is always enabled.
    rule.setPredicate(DASmartCleaningRule::predicateFromEditorRows(criteria, enforcementType));
    rule.setCriterions(std::move(criteria));
    rule.setHighlightColor(highlightColor);
    rule.setKeepStatus(shouldKeep);
    rule.setEnabled(true);
    return rule;
}

} // namespace quillmoor

#pragma once

#include "DACriterion.h"
#include "DASmartCleaningRule.h"

#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

// The logic of the smart rule editor: the rule's name, colour, enforcement
// and keep choices, and its rows of criteria (attribute, operator, value)
// chosen from the criteria tree. There is always at least one row. The rule
// it answers has the rows' predicate.
class DASmartCleanViewController {
  public:
    // One row: the chosen attribute and operator (indexes into the choices
    // offered), and the value: a chosen child or a typed text.
    struct Row {
        std::size_t attribute = 0;
        std::size_t op = 0;
        std::size_t value = 0;
        std::string typed;
    };
    // A choice of a pop-up: a title (translated), or a separator line.
    struct Choice {
        std::string title;
        bool separator = false;
    };

    // A new rule with this name and the default colour (80, 0, 180).
    static DASmartCleanViewController initWithRuleName(const std::string& name);
    // An existing rule: its name, colour, verdict and rows.
    static DASmartCleanViewController initWithRule(const DASmartCleaningRule& rule);

    std::string ruleName;
    DASmartCleaningRule::Color highlightColor;
    DASmartCleaningRule::Enforcement enforcementType = DASmartCleaningRule::Enforcement::All;
    bool shouldKeep = true;

    const std::vector<Row>& rows() const { return rows_; }
    // Adds a fresh row after `row` (at the end when out of range).
    void addRow(std::size_t after);
    // Removes a row; the last one stays. Answers whether it was removed.
    bool removeRow(std::size_t row);
    bool canRemoveRows() const { return rows_.size() > 1; }

    // The pop-ups of a row: the attributes, the operators of its attribute,
    // and the values of its operator (empty when the value is typed).
    std::vector<Choice> attributeChoices() const;
    std::vector<Choice> operatorChoices(std::size_t row) const;
    std::vector<Choice> valueChoices(std::size_t row) const;
    // Whether the row's value is typed, and whether it must be a whole number.
    bool valueIsTyped(std::size_t row) const;
    bool valueIsNumber(std::size_t row) const;

    // Choosing: an attribute or operator choice resets what follows it; a
    // separator cannot be chosen (false).
    bool setAttribute(std::size_t row, std::size_t choice);
    bool setOperator(std::size_t row, std::size_t choice);
    bool setValue(std::size_t row, std::size_t choice);
    void setTypedValue(std::size_t row, std::string text);

    // Why the editor cannot close yet (translated); empty when it can: the
    // rule needs a name of its own, and every typed value a text (a whole
    // number where the attribute counts).
    std::string problem() const;
    // The rule the editor describes; nothing while there is a problem.
    std::optional<DASmartCleaningRule> rule() const;

  private:
    DASmartCleanViewController() = default;
    const DACriterionPtr& attributeOf(const Row& row) const;
    const DACriterionPtr& operatorOf(const Row& row) const;
    // The first choice at or after `index` that is not a separator.
    static std::size_t firstChoosable(const DACriterion& parent, std::size_t index);
    // The criteria of a row as stored with the rule.
    std::vector<DACriterionPtr> criteriaOf(const Row& row) const;

    std::vector<DACriterionPtr> tree_ = DACriterion::criteriaTree();
    std::vector<Row> rows_;
};

} // namespace quillmoor

/*
 * Turns a cleaning rule into a keyed archive and back, and builds predicate text from editor rows.
 * encodeWithCoder writes name, criterion rows, colour, predicate, keepStatus and enabled, and
 * initWithCoder reads the same keys, so a key renamed in one must be renamed in the other.
 */
#include "DASmartCleaningRule.h"

#include <fmt/format.h>

#include <cstdlib>

namespace quillmoor {

using cookies::PropertyList;

DASmartCleaningRule DASmartCleaningRule::initWithData(const PropertyList::Data& data) {
    return initWithCoder(cookies::KeyedUnarchiver(data));
}

PropertyList::Data DASmartCleaningRule::dataEquivalent() const {
    return cookies::KeyedArchiver::archivedDataWithRootObject(*this);
}

std::string DASmartCleaningRule::description() const {
    return fmt::format("DASmartCleaningRule <{}> (name: {})", static_cast<const void*>(this), name_);
}

std::string DASmartCleaningRule::predicateFromEditorRows(const std::vector<std::vector<DACriterionPtr>>& rows,
                                                         Enforcement enforcement) {
    // For NoneOf this separator is overridden below by " && ": the rows are joined as a
    // conjunction and the whole text is then negated.
    const std::string separator = enforcement == Enforcement::All ? " && " : " OR ";
    std::string text;
    for (const auto& row : rows) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            const auto& criterion = *row[i];
            // Every criterion but the last of a row (the attribute, then the operator) is written
            // bare with a trailing space.
            if (i + 1 < row.size()) {
                text += criterion.keyPath() + " ";
                continue;
            }
            const bool numeric = i > 0 && row[i - 1]->valueType() == DACriterion::kValueTypeNumber &&
                                 criterion.valueType() == DACriterion::kValueTypeNumber;
            if (numeric) {
                // Text that is not a number parses as 0 here. For example, a row age, >, 30, with
                // the last two of number type, gives age > 30.
                text += fmt::format("{}", std::strtoull(criterion.keyPath().c_str(), nullptr, 10));
            } else {
                // Quotes and backslashes inside a typed value are escaped so the
                // value stays one text.
                std::string escaped;
                for (const char c : criterion.keyPath()) {
                    if (c == '"' || c == '\\') {
                        escaped += '\\';
                    }
                    escaped += c;
                }
                // For example, a typed value a"b is written as "a\"b".
                text += "\"" + escaped + "\"";
            }
        }
        text += enforcement == Enforcement::NoneOf ? " && " : separator;
    }
    if (enforcement == Enforcement::NoneOf) {
        // For example, the single row a == "x" becomes NOT (a == "x" && ) at this point, and NOT
        // (a == "x" ) after the erase.
        text = "NOT (" + text + ")";
        // Drop the last row's "&& ", leaving one space before the closing parenthesis.
        if (text.size() >= 4) {
            text.erase(text.size() - 4, 3);
        }
    } else if (text.ends_with(separator)) {
        // With Any, the rows a == "x" and b == "y" give a == "x" OR b == "y" once the trailing
        // separator is cut.
        text.erase(text.size() - separator.size());
    }
    return text;
}

void DASmartCleaningRule::encodeWithCoder(cookies::KeyedArchiver& coder) const {
    coder.encode("kName", name_);
    // Criteria are archived as an array of rows, each row an array of criterion dictionaries, so
    // the editor's grouping into rows survives.
    PropertyList rows = PropertyList::array();
    for (const auto& row : criterions_) {
        PropertyList archivedRow = PropertyList::array();
        for (const auto& criterion : row) {
            archivedRow.append(cookies::KeyedArchiver::archivedDictionary(*criterion));
        }
        rows.append(archivedRow);
    }
    coder.encode("kCriterions", rows);
    // The colour is a nested dictionary under its own class name, read back in initWithCoder
    // through nested().
    cookies::KeyedArchiver color("NSColor");
    color.encode("kRed", highlightColor_.red);
    color.encode("kGreen", highlightColor_.green);
    color.encode("kBlue", highlightColor_.blue);
    color.encode("kAlpha", highlightColor_.alpha);
    coder.encode("kHighlightColor", color.dictionary());
    coder.encode("kPredicate", predicate_);
    coder.encode("kKeepStatus", keepStatus_);
    coder.encode("kEnabled", enabled_);
}

DASmartCleaningRule DASmartCleaningRule::initWithCoder(const cookies::KeyedUnarchiver& coder) {
    DASmartCleaningRule rule;
    rule.name_ = coder.decode("kName").stringValue();
    if (const auto* rows = coder.decode("kCriterions").asArray()) {
        for (const auto& row : *rows) {
            std::vector<DACriterionPtr> criteria;
            if (const auto* items = row.asArray()) {
                for (const auto& item : *items) {
                    cookies::KeyedUnarchiver itemCoder(item);
                    // Items that are not a valid archive are skipped, but their row is still kept,
                    // so a row can come back empty.
                    if (itemCoder.isValid()) {
                        criteria.push_back(DACriterion::initWithCoder(itemCoder));
                    }
                }
            }
            rule.criterions_.push_back(std::move(criteria));
        }
    }
    if (auto color = coder.nested("kHighlightColor")) {
        rule.highlightColor_ = {color->decode("kRed").doubleValue(), color->decode("kGreen").doubleValue(),
                                color->decode("kBlue").doubleValue(),
                                color->decode("kAlpha").doubleValue(1.0)};
    }
    rule.predicate_ = coder.decode("kPredicate").stringValue();
    rule.keepStatus_ = coder.decode("kKeepStatus").boolValue();
    rule.enabled_ = coder.decode("kEnabled").boolValue();
    return rule;
}

} // namespace quillmoor

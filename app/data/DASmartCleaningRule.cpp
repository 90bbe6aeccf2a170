#include "DASmartCleaningRule.h"

#include <fmt/format.h>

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

void DASmartCleaningRule::encodeWithCoder(cookies::KeyedArchiver& coder) const {
    coder.encode("kName", name_);
    PropertyList rows = PropertyList::array();
    for (const auto& row : criterions_) {
        PropertyList archivedRow = PropertyList::array();
        for (const auto& criterion : row) {
            archivedRow.append(cookies::KeyedArchiver::archivedDictionary(*criterion));
        }
        rows.append(archivedRow);
    }
    coder.encode("kCriterions", rows);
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

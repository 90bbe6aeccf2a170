#pragma once

#include "DACriterion.h"

#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

// A named condition over cookie groups and its verdict: keep the matching
// groups or remove them. The condition is kept as its predicate text.
class DASmartCleaningRule {
  public:
    struct Color {
        double red = 80.0 / 255.0;
        double green = 0.0;
        double blue = 180.0 / 255.0;
        double alpha = 1.0;
        bool operator==(const Color&) const = default;
    };

    DASmartCleaningRule() = default;
    // A rule with a name, the default colour and everything else empty or false.
    explicit DASmartCleaningRule(std::string name) : name_(std::move(name)) {}
    // A rule from its archive; an empty or unreadable archive gives an empty rule.
    static DASmartCleaningRule initWithData(const cookies::PropertyList::Data& data);
    // The rule's archive.
    cookies::PropertyList::Data dataEquivalent() const;

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::vector<std::vector<DACriterionPtr>>& criterions() const { return criterions_; }
    void setCriterions(std::vector<std::vector<DACriterionPtr>> rows) { criterions_ = std::move(rows); }
    const Color& highlightColor() const { return highlightColor_; }
    void setHighlightColor(Color color) { highlightColor_ = color; }
    const std::string& predicate() const { return predicate_; }
    void setPredicate(std::string predicate) { predicate_ = std::move(predicate); }
    bool keepStatus() const { return keepStatus_; }
    void setKeepStatus(bool keep) { keepStatus_ = keep; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    std::string description() const;

    // How the editor's rows combine: all must hold, any may hold, or the
    // negation of all holding.
    enum class Enforcement { All = 1, Any = 0, NoneOf = -1 };
    // The predicate text of the editor's rows (each row: attribute, operator,
    // value criteria). A value is written as a bare number when it and its
    // operator are numeric, else in double quotes.
    static std::string predicateFromEditorRows(const std::vector<std::vector<DACriterionPtr>>& rows,
                                               Enforcement enforcement);

    std::string archiveClassName() const { return "DASmartCleaningRule"; }
    void encodeWithCoder(cookies::KeyedArchiver& coder) const;
    static DASmartCleaningRule initWithCoder(const cookies::KeyedUnarchiver& coder);

  private:
    std::string name_;
    std::vector<std::vector<DACriterionPtr>> criterions_;
    Color highlightColor_;
    std::string predicate_;
    bool keepStatus_ = false;
    bool enabled_ = false;
};

} // namespace quillmoor

#pragma once

#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"

#include <memory>
#include <string>
#include <vector>

namespace quillmoor {

class DACriterion;
using DACriterionPtr = std::shared_ptr<DACriterion>;

// A node of the smart-rule criteria tree and an element of a rule's editor
// rows: a title, the text it contributes to the predicate (an attribute key
// path, an operator or a value), and the choices that may follow it.
class DACriterion {
  public:
    // Plain nodes, separator lines in the editor's menus, and editable text fields.
    enum class Kind { Plain, Separator, TextField };
    // -1 not set, 0 text, 1 number.
    static constexpr long kValueTypeUnset = -1;
    static constexpr long kValueTypeText = 0;
    static constexpr long kValueTypeNumber = 1;

    static DACriterionPtr criterion(Kind kind = Kind::Plain);
    static DACriterionPtr criterionWithName(const std::string& name, const std::string& keyPath,
                                            long valueType, Kind kind = Kind::Plain);
    static DACriterionPtr criterionWithNameAndChildren(const std::string& name, const std::string& keyPath,
                                                       const std::vector<DACriterionPtr>& children);

    Kind kind() const { return kind_; }
    const std::string& name() const { return name_; }
    // The key path, or the name when none was given.
    const std::string& keyPath() const { return keyPath_.empty() ? name_ : keyPath_; }
    // Text fields take the typed text as their key path.
    void setKeyPath(std::string keyPath) { keyPath_ = std::move(keyPath); }
    // Text fields compute it: number when the typed text holds only decimal digits.
    long valueType() const;
    bool containsAutomaticKeys() const { return containsAutomaticKeys_; }

    void addChild(const DACriterionPtr& child);
    std::size_t numberOfChildren() const { return children_.size(); }
    const DACriterionPtr& childAtIndex(std::size_t index) const { return children_.at(index); }

    // The operator and value sets of the editor.
    void addStringBasedSortKeys();
    void addNumberBasedSortKeys();
    void addObjectBasedSortKeys();
    void addDecisionBasedKeys();
    static const std::vector<std::string>& automaticKeys();
    // The editor's top-level choices: the cookie attributes and group facts
    // with their operators and values.
    static std::vector<DACriterionPtr> criteriaTree();

    std::string description() const;

    std::string archiveClassName() const;
    void encodeWithCoder(cookies::KeyedArchiver& coder) const;
    static DACriterionPtr initWithCoder(const cookies::KeyedUnarchiver& coder);

  private:
    Kind kind_ = Kind::Plain;
    std::string name_;
    std::string keyPath_;
    std::vector<DACriterionPtr> children_;
    bool containsAutomaticKeys_ = false;
    long valueType_ = kValueTypeUnset;
};

} // namespace quillmoor

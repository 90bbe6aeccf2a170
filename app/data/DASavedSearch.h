#pragma once

#include "KeyedArchiver.h"
#include "KeyedUnarchiver.h"

#include <string>

namespace quillmoor {

// A named condition over cookie groups that the user keeps in the sidebar;
// the condition is kept as its predicate text.
class DASavedSearch {
  public:
    DASavedSearch() = default;
    DASavedSearch(std::string name, std::string predicate)
        : name_(std::move(name)), predicate_(std::move(predicate)) {}

    const std::string& name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }
    const std::string& predicate() const { return predicate_; }

    // The search installed at first start.
    static DASavedSearch googleAnalytics();

    std::string archiveClassName() const { return "DASavedSearch"; }
    void encodeWithCoder(cookies::KeyedArchiver& coder) const;
    static DASavedSearch initWithCoder(const cookies::KeyedUnarchiver& coder);

  private:
    std::string name_;
    std::string predicate_;
};

} // namespace quillmoor

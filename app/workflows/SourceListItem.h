#pragma once

#include <string>
#include <vector>

namespace cookies {
class UserDefaults;
}

namespace quillmoor {

// One node of the cookie browser's source list: a section header, a browser,
// a smart rule, a saved search or the trash. A copy copies its children.
class SourceListItem {
  public:
    static constexpr const char* kExpandStates = "kExpandStates";
    static constexpr const char* kIdentifier = "kIdentifier";
    static constexpr const char* kExpansionState = "kExpansionState";

    SourceListItem() = default;
    SourceListItem(std::string nodeTitle, std::string nodeIdentifier, std::string nodeIcon = {})
        : title(std::move(nodeTitle)), identifier(std::move(nodeIdentifier)), icon(std::move(nodeIcon)) {}

    std::string title;
    std::string identifier;
    // The name of the node's image resource; empty for none.
    std::string icon;
    // -1 for no badge; a badge shows only above 0.
    long badgeValue = -1;
    bool shouldAutomaticallySort = true;

    bool showsBadge() const { return badgeValue > 0; }
    const std::vector<SourceListItem>& children() const { return children_; }
    std::vector<SourceListItem>& mutableChildren() { return children_; }
    // Adds or removes a child; children are kept sorted by title, ignoring
    // case, when the node sorts them.
    void addChild(SourceListItem child);
    void removeChildAt(std::size_t index);
    void setChildren(std::vector<SourceListItem> children);

    // The remembered expansion of the node with this identifier (expanded
    // when nothing is remembered).
    static bool expandState(cookies::UserDefaults& defaults, const std::string& identifier);
    static void setExpandState(cookies::UserDefaults& defaults, const std::string& identifier, bool expanded);

  private:
    void sortChildren();

    std::vector<SourceListItem> children_;
};

} // namespace quillmoor

#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quillmoor {

// A row of the statistics outline: a title (also the sort key), the number
// shown for it, an icon name and sub-rows.
class DAStatisticsObject {
  public:
    explicit DAStatisticsObject(std::string title) : title_(std::move(title)) {}

    const std::string& title() const { return title_; }
    const std::string& totalCount() const { return totalCount_; }
    void setTotalCount(std::string count) { totalCount_ = std::move(count); }
    const std::string& icon() const { return icon_; }
    void setIcon(std::string icon) { icon_ = std::move(icon); }

    const std::vector<std::shared_ptr<DAStatisticsObject>>& children() const { return children_; }
    void addChild(std::shared_ptr<DAStatisticsObject> child);
    void sortChildren();
    // Orders by plain text comparison of the titles: negative, zero or positive.
    int compare(const DAStatisticsObject& other) const { return title_.compare(other.title_); }

  private:
    std::string title_;
    std::string totalCount_;
    std::string icon_;
    std::vector<std::shared_ptr<DAStatisticsObject>> children_;
};

} // namespace quillmoor

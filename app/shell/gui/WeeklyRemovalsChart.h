#pragma once

#include <QChartView>

#include <vector>

class QBarSet;

namespace quillmoor::gui {

// A bar chart of the cookies removed in each of the last weeks.
class WeeklyRemovalsChart : public QChartView {
  public:
    struct Week {
        QString label;
        long count = 0;
    };
    // Weeks beyond this many (the oldest) are left out.
    static constexpr std::size_t kShownWeeks = 12;

    explicit WeeklyRemovalsChart(QWidget* parent = nullptr);
    // Oldest week first.
    void setWeeks(const std::vector<Week>& weeks);
    // The bars shown, oldest first.
    const std::vector<Week>& shownWeeks() const { return shown_; }

  private:
    std::vector<Week> shown_;
};

} // namespace quillmoor::gui

#pragma once

#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTreeWidget;

namespace quillmoor {
class DAStatisticsTab;
}

namespace quillmoor::gui {

class WorldMapView;
class WeeklyRemovalsChart;

// The statistics screen: the outline of the screen's workflow, the summary
// line, a chart of removals per week and the world map of removals per
// country; Share puts the sharing text on the clipboard. While the outline is
// built (off the window's thread) a loading line stands in for it.
class StatisticsView : public QWidget {
  public:
    // The view owns the workflow.
    explicit StatisticsView(std::unique_ptr<DAStatisticsTab> tab, QWidget* parent = nullptr);
    ~StatisticsView() override;

    DAStatisticsTab& tab() { return *tab_; }
    // Builds everything anew (unload, then load).
    void refresh();
    void share();

    QTreeWidget* outline() const { return outline_; }
    QLabel* summaryLabel() const { return summary_; }
    QPushButton* shareButton() const { return share_; }
    QPushButton* refreshButton() const { return refresh_; }
    WorldMapView* map() const { return map_; }
    WeeklyRemovalsChart* chart() const { return chart_; }

  private:
    void showLoading(bool loading);
    void showOutline();
    void showFirstRow();

    std::unique_ptr<DAStatisticsTab> tab_;
    QStackedWidget* pages_;
    QProgressBar* loadingBar_;
    QTreeWidget* outline_;
    QLabel* summary_;
    QPushButton* share_;
    QPushButton* refresh_;
    WorldMapView* map_;
    WeeklyRemovalsChart* chart_;
};

} // namespace quillmoor::gui

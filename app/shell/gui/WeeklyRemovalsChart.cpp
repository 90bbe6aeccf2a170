/*
 * Draws weekly counts as a bar chart. Each setWeeks keeps only the newest kShownWeeks entries and
 * builds a complete new chart from them. The new chart replaces the view's chart, and the replaced
 * chart is deleted.
 */
#include "WeeklyRemovalsChart.h"

#include "DATranslation.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QValueAxis>

#include <algorithm>

namespace quillmoor::gui {

WeeklyRemovalsChart::WeeklyRemovalsChart(QWidget* parent) : QChartView(parent) {
    setRenderHint(QPainter::Antialiasing);
    setAccessibleName(QString::fromStdString(quillmoor::tr("Cookies deleted per week")));
    setMinimumHeight(180);
    // An empty first chart gives the view its title and axes before any data arrives.
    setWeeks({});
}

void WeeklyRemovalsChart::setWeeks(const std::vector<Week>& weeks) {
    // With 20 weeks, the last 12 (indices 8 to 19) are kept; with 5 weeks, all 5 are kept.
    const auto first = weeks.size() > kShownWeeks ? weeks.end() - kShownWeeks : weeks.begin();
    shown_.assign(first, weeks.end());

    auto* chart = new QChart;
    // A window colour with lightness below 128 (on the 0 to 255 scale) selects the dark chart
    // theme.
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    chart->setTheme(dark ? QChart::ChartThemeDark : QChart::ChartThemeLight);
    chart->setBackgroundVisible(false);
    chart->legend()->hide();
    chart->setTitle(QString::fromStdString(quillmoor::tr("Cookies deleted per week")));
    chart->setMargins(QMargins(4, 4, 4, 4));

    auto* bars = new QBarSet(QString::fromStdString(quillmoor::tr("Cookies deleted")));
    bars->setColor(palette().color(QPalette::Highlight));
    QStringList labels;
    long most = 0;
    for (const auto& week : shown_) {
        *bars << static_cast<qreal>(week.count);
        labels << week.label;
        most = std::max(most, week.count);
    }
    auto* series = new QBarSeries;
    series->append(bars);
    chart->addSeries(series);

    auto* weeksAxis = new QBarCategoryAxis;
    weeksAxis->append(labels);
    chart->addAxis(weeksAxis, Qt::AlignBottom);
    series->attachAxis(weeksAxis);
    auto* countAxis = new QValueAxis;
    // The top is at least 4, so all-zero weeks still show a scale from 0 to 4; applyNiceNumbers
    // may then widen the range.
    countAxis->setRange(0, std::max<long>(most, 4));
    countAxis->setLabelFormat(QStringLiteral("%d"));
    countAxis->applyNiceNumbers();
    chart->addAxis(countAxis, Qt::AlignLeft);
    series->attachAxis(countAxis);

    // setChart releases the previous chart without deleting it, so the old chart is deleted here
    // after the swap.
    auto* old = this->chart();
    setChart(chart);
    delete old;
}

} // namespace quillmoor::gui

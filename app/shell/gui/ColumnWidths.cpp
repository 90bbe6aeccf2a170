/*
 * Restores and saves a header's column widths per interface language in the user defaults. apply
 * sets the widths from stored, raising each to its column's minimum. Each user resize restarts a
 * half-second single-shot timer whose timeout calls save, so a drag writes once after it stops.
 * applying_ keeps the resizes that apply itself causes from scheduling a save.
 */
#include "ColumnWidths.h"

#include <QHeaderView>
#include <QTimer>

#include <algorithm>

namespace quillmoor::gui {

// Parented to the header so it goes with it. An empty language falls back to "en".
ColumnWidths::ColumnWidths(QHeaderView& header, cookies::UserDefaults& defaults, std::string language)
    : QObject(&header), header_(header), defaults_(defaults),
      language_(language.empty() ? "en" : std::move(language)), delay_(new QTimer(this)) {
    delay_->setSingleShot(true);
    delay_->setInterval(500);
    connect(delay_, &QTimer::timeout, this, &ColumnWidths::save);
    connect(&header_, &QHeaderView::sectionResized, this, &ColumnWidths::resized);
}

std::vector<int> ColumnWidths::stored() const {
    const auto all = defaults_.objectForKey(kSourcesTabDefaultColumnWidths);
    // A language without its own array uses the "en" one. Each width is clamped to 0–4000.
    const auto* widths = all[language_].asArray();
    if (widths == nullptr) {
        widths = all["en"].asArray();
    }
    std::vector<int> result;
    if (widths != nullptr) {
        for (const auto& width : *widths) {
            result.push_back(static_cast<int>(std::clamp<std::int64_t>(width.integerValue(), 0, 4000)));
        }
    }
    return result;
}

void ColumnWidths::apply(const std::vector<int>& minimum) {
    applying_ = true;
    const auto widths = stored();
    for (int column = 0; column < header_.count(); ++column) {
        if (header_.sectionResizeMode(column) == QHeaderView::Stretch) {
            continue;
        }
        const auto at = static_cast<std::size_t>(column);
        const int least = at < minimum.size() ? minimum[at] : 0;
        // A stored 0 or a missing width gives the minimum. With a minimum of 24, a stored 10 still
        // becomes 24 and a stored 120 stays 120.
        const int width = at < widths.size() && widths[at] > 0 ? widths[at] : least;
        header_.resizeSection(column, std::max(width, least));
    }
    applying_ = false;
}

void ColumnWidths::resized(int column) {
    // The stretching column follows the window, not the user.
    if (!applying_ && header_.sectionResizeMode(column) != QHeaderView::Stretch) {
        delay_->start();
    }
}

void ColumnWidths::save() {
    // Stopping the timer keeps a direct call from being followed by a second write.
    delay_->stop();
    auto widths = cookies::PropertyList::array();
    for (int column = 0; column < header_.count(); ++column) {
        // The stretching column has no width of its own.
        widths.append(
            header_.sectionResizeMode(column) == QHeaderView::Stretch ? 0 : header_.sectionSize(column));
    }
    auto all = defaults_.objectForKey(kSourcesTabDefaultColumnWidths);
    if (!all.isDictionary()) {
        all = cookies::PropertyList::dictionary();
    }
    // The arrays of other languages are kept, and an unchanged array is not written again.
    if (all[language_] == widths) {
        return;
    }
    all.set(language_, std::move(widths));
    (void)defaults_.setObject(kSourcesTabDefaultColumnWidths, all);
}

} // namespace quillmoor::gui

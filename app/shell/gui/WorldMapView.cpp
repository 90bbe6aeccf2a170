/*
 * Draws a world map widget whose country outlines are read once from a JSON resource into a static
 * map from country code to polygons in longitude/latitude, shared by every instance. projection()
 * fits the shown window of the world into the widget, and its inverse turns widget points back
 * into longitude/latitude for countryAt. paintEvent fills each country, shaded by its pin's count
 * relative to the largest count, then draws a dot and a label for each pin, placing labels so none
 * overlaps another. setPins replaces the pins and schedules a repaint, and the tool tip event
 * looks up the pin of the country under the cursor.
 */
#include "WorldMapView.h"

#include "Bundle.h"
#include "DATranslation.h"

#include <QFile>
#include <QHelpEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include <algorithm>
#include <optional>

namespace quillmoor::gui {

namespace {

// The part of the world shown: Antarctica and the far north are left out.
constexpr double kWest = -180;
constexpr double kEast = 180;
constexpr double kNorth = 84;
constexpr double kSouth = -58;

// Shoelace formula: half the absolute sum of the cross products of consecutive vertices, wrapping
// from the last back to the first. The unit square (0,0),(1,0),(1,1),(0,1) sums 0+1+1+0 = 2,
// giving area 1; abs makes the result independent of winding direction.
double area(const QPolygonF& polygon) {
    double sum = 0;
    for (qsizetype i = 0; i < polygon.size(); ++i) {
        const auto& a = polygon[i];
        const auto& b = polygon[(i + 1) % polygon.size()];
        sum += a.x() * b.y() - b.x() * a.y();
    }
    return std::abs(sum) / 2;
}

} // namespace

WorldMapView::WorldMapView(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QString::fromStdString(quillmoor::tr("World map")));
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// A function-local static is built on the first call only. If the file cannot be opened, the map
// stays empty, so no land is drawn and every pinLocation answers nothing. The expected shape is an
// object "countries" mapping each code to an array of rings, where each ring is a flat array of
// alternating longitude and latitude.
const WorldMapView::Outlines& WorldMapView::outlines() {
    static const Outlines outlines = [] {
        Outlines result;
        const auto path = cookies::Bundle::mainBundle().resourcesFolder() / "map" / "world-countries.json";
        QFile file(QString::fromStdString(path.string()));
        if (!file.open(QIODevice::ReadOnly)) {
            return result;
        }
        const auto countries = QJsonDocument::fromJson(file.readAll()).object().value("countries").toObject();
        for (auto country = countries.begin(); country != countries.end(); ++country) {
            auto& polygons = result[country.key()];
            for (const auto& ring : country.value().toArray()) {
                const auto numbers = ring.toArray();
                QPolygonF polygon;
                polygon.reserve(numbers.size() / 2);
                // Reads numbers in pairs; a trailing odd number is ignored.
                for (qsizetype i = 0; i + 1 < numbers.size(); i += 2) {
                    double longitude = numbers[i].toDouble();
                    // Outlines cut at 180 degrees continue past it instead of
                    // jumping across the whole map.
                    if (!polygon.isEmpty()) {
                        const double previous = polygon.back().x();
                        // Compares against the already adjusted previous point. For example,
                        // previous 179 followed by -179 gives a difference of 358 > 180, so the
                        // point becomes 181 and the edge spans 2 degrees instead of 358.
                        if (longitude - previous > 180) {
                            longitude -= 360;
                        } else if (previous - longitude > 180) {
                            longitude += 360;
                        }
                    }
                    polygon << QPointF(longitude, numbers[i + 1].toDouble());
                }
                polygons.push_back(std::move(polygon));
            }
        }
        return result;
    }();
    return outlines;
}

// A code that is unknown, or that has no rings, gives nothing. The pin sits at the centre of the
// largest ring's bounding box, not at its centroid.
std::optional<QPointF> WorldMapView::pinLocation(const QString& code) {
    const auto found = outlines().find(code);
    if (found == outlines().end() || found->second.empty()) {
        return std::nullopt;
    }
    // The middle of the country's largest piece (France's mainland, not Guiana).
    const auto& largest = *std::max_element(found->second.begin(), found->second.end(),
                                            [](const auto& a, const auto& b) { return area(a) < area(b); });
    return largest.boundingRect().center();
}

void WorldMapView::setPins(std::vector<Pin> pins) {
    pins_ = std::move(pins);
    update();
}

QTransform WorldMapView::projection() const {
    const double width = kEast - kWest;
    const double height = kNorth - kSouth;
    // Takes the smaller of the horizontal and vertical fits, leaving 4 pixels on each side. At the
    // 560x300 size hint, the fits are 552/360 ≈ 1.53 and 292/142 ≈ 2.06, so the scale is 1.53. The
    // map is then 552 by about 218 pixels.
    const double scale = std::min((this->width() - 8) / width, (this->height() - 8) / height);
    // Centres the map; in the 560x300 example, left is 4 and top is about 41. The transform below
    // maps longitude lon to left + scale*(lon+180) and latitude lat to top + scale*(84-lat).
    const double left = (this->width() - width * scale) / 2;
    const double top = (this->height() - height * scale) / 2;
    // Longitude to the right, latitude upwards.
    return QTransform(scale, 0, 0, -scale, left - kWest * scale, top + kNorth * scale);
}

// Undoes the projection to get longitude/latitude, then returns the first country in the map's key
// order that has a ring containing the point under the odd-even rule.
QString WorldMapView::countryAt(const QPoint& point) const {
    const auto inverse = projection().inverted();
    const QPointF location = inverse.map(QPointF(point));
    for (const auto& [code, polygons] : outlines()) {
        for (const auto& polygon : polygons) {
            if (polygon.containsPoint(location, Qt::OddEvenFill)) {
                return code;
            }
        }
    }
    return {};
}

void WorldMapView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& colors = palette();
    painter.fillRect(rect(), colors.base());
    const auto transform = projection();
    // Clipping to the shown window hides outlines continued past 180 degrees and the parts north
    // or south of the window.
    painter.setClipRect(transform.mapRect(QRectF(kWest, kSouth, kEast - kWest, kNorth - kSouth)));

    // Starting at 1 keeps the division below from being by zero. With a largest count of 10, a
    // count of 5 gives share 0.35 + 0.65*0.5 = 0.675, and a count of 0 gives 0.35.
    long most = 1;
    std::map<QString, long> counts;
    for (const auto& pin : pins_) {
        // When two pins share a code, the later pin's count wins for the fill.
        counts[pin.code] = pin.count;
        most = std::max(most, pin.count);
    }
    const QColor land = colors.color(QPalette::Mid);
    const QColor highlight = colors.color(QPalette::Highlight);
    const QPen border(colors.color(QPalette::Base), 0.6);
    for (const auto& [code, polygons] : outlines()) {
        QColor fill = land;
        if (const auto found = counts.find(code); found != counts.end()) {
            // Between a light and the full highlight by the share of the largest count.
            const double share = 0.35 + 0.65 * static_cast<double>(found->second) / static_cast<double>(most);
            fill = highlight;
            fill.setAlphaF(static_cast<float>(share));
        }
        painter.setPen(border);
        painter.setBrush(fill);
        for (const auto& polygon : polygons) {
            painter.drawPolygon(transform.map(polygon));
        }
    }

    // Pins: a dot with the title beside it.
    QFont font = painter.font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    painter.setFont(font);
    const QFontMetrics metrics(font);
    // Labels may extend beyond the map window; the candidate check below only keeps them inside
    // the widget.
    painter.setClipping(false);
    std::vector<QRectF> placed;
    for (const auto& pin : pins_) {
        // A pin whose code the map does not know draws neither a dot nor a label.
        const auto location = pinLocation(pin.code);
        if (!location) {
            continue;
        }
        const QPointF point = transform.map(*location);
        painter.setPen(QPen(colors.color(QPalette::Base), 1.5));
        painter.setBrush(QColor(0xd3, 0x2f, 0x2f));
        painter.drawEllipse(point, 4.5, 4.5);
        const QString label = QStringLiteral("%1 (%2)").arg(pin.title).arg(pin.count);
        // The width gets 8 pixels of padding around the text for the rounded backing.
        const QSizeF size(metrics.horizontalAdvance(label) + 8, metrics.height());
        // Right of the pin, else left, else above or below; a label that
        // would cover another is left out (the tool tip still names it).
        const QRectF candidates[] = {
            QRectF(point + QPointF(7, -size.height() / 2), size),
            QRectF(point + QPointF(-7 - size.width(), -size.height() / 2), size),
            QRectF(point + QPointF(-size.width() / 2, -6 - size.height()), size),
            QRectF(point + QPointF(-size.width() / 2, 6), size),
        };
        const QRectF* chosen = nullptr;
        for (const auto& candidate : candidates) {
            // toAlignedRect rounds outward to whole pixels, so a label that reaches even partly
            // past the widget's edge is rejected.
            const bool inside = rect().contains(candidate.toAlignedRect());
            // Only earlier labels are tested for overlap; pin dots are not added to placed.
            const bool free = std::none_of(placed.begin(), placed.end(), [&candidate](const QRectF& other) {
                return other.intersects(candidate);
            });
            if (inside && free) {
                chosen = &candidate;
                break;
            }
        }
        if (chosen == nullptr) {
            continue;
        }
        // A copy is stored, since chosen points into candidates, which ends with this loop pass.
        placed.push_back(*chosen);
        painter.setPen(Qt::NoPen);
        QColor backing = colors.color(QPalette::ToolTipBase);
        backing.setAlphaF(0.85f);
        painter.setBrush(backing);
        painter.drawRoundedRect(*chosen, 3, 3);
        painter.setPen(colors.color(QPalette::ToolTipText));
        painter.drawText(*chosen, Qt::AlignCenter, label);
    }
}

// Returning true for tool tips keeps QWidget from handling them as well. The tip is hidden over
// the sea or over any country without a pin.
bool WorldMapView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const auto code = countryAt(help->pos());
        const auto pin =
            std::find_if(pins_.begin(), pins_.end(), [&code](const Pin& p) { return p.code == code; });
        if (pin != pins_.end()) {
            QToolTip::showText(help->globalPos(), QStringLiteral("%1: %2").arg(pin->title).arg(pin->count),
                               this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace quillmoor::gui

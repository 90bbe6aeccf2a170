#pragma once

#include <QPolygonF>
#include <QString>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

namespace quillmoor::gui {

// A world map of the countries' outlines (Natural Earth, from the program's
// resources) in a plain longitude/latitude projection. Countries with a
// count are filled, the stronger the more, and carry a pin with their name;
// hovering a country shows its name and count.
class WorldMapView : public QWidget {
  public:
    struct Pin {
        // Lower-case ISO 3166-1 code, the pin's title and the count.
        QString code;
        QString title;
        long count = 0;
    };

    explicit WorldMapView(QWidget* parent = nullptr);

    // Replaces the pins (an empty list clears the map).
    void setPins(std::vector<Pin> pins);
    const std::vector<Pin>& pins() const { return pins_; }
    // Where a country's pin sits (longitude, latitude); nothing for a code
    // the map does not know.
    static std::optional<QPointF> pinLocation(const QString& code);
    // The country under a point of the widget, empty for the sea.
    QString countryAt(const QPoint& point) const;

    QSize sizeHint() const override { return {560, 300}; }
    QSize minimumSizeHint() const override { return {280, 150}; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

  private:
    using Outlines = std::map<QString, std::vector<QPolygonF>>;
    // The outlines, read once from the resources.
    static const Outlines& outlines();
    QTransform projection() const;

    std::vector<Pin> pins_;
};

} // namespace quillmoor::gui

/*
 * Maps each kind of tool bar action to a theme icon name and to a vector drawing that stands in
 * for it. The drawing is an icon engine, so Qt asks it to paint at whatever size it needs instead
 * of scaling a stored picture. The painting happens on a fixed 16 by 16 grid, and the painter's
 * state is saved before and restored after it.
 */
#include "app/uikit/QVToolbarIcons.h"

#include <algorithm>
#include <cmath>

#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>

namespace {

// Draws one kind in a square, in the palette's text colour, at any size and
// device pixel ratio (so it stays sharp at double scale).
class DrawnToolbarIcon final : public QIconEngine {
 public:
  explicit DrawnToolbarIcon(QVToolbarIcons::Kind kind) : kind_(kind) {}
  QIconEngine* clone() const override { return new DrawnToolbarIcon(kind_); }
  // A new pixmap's content is undefined, so it is cleared to transparent before paint draws the
  // strokes over it.
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap picture(size);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    paint(&painter, QRect(QPoint(), size), mode, state);
    return picture;
  }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const double side = std::min(rect.width(), rect.height());
    // Centres the square in the rectangle: for 32 x 24 the side is 24, the offset is (4, 0) and
    // the scale is 1.5, so grid point (8, 8) lands on (16, 12), the middle.
    painter->translate(rect.x() + (rect.width() - side) / 2, rect.y() + (rect.height() - side) / 2);
    painter->scale(side / 16.0, side / 16.0);  // drawn on a 16 x 16 grid
    const QColor ink = mode == QIcon::Disabled ? QColor(150, 150, 150) : QColor(60, 60, 60);
    QPen pen(ink, 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter->setPen(pen);
    painter->setBrush(Qt::NoBrush);
    switch (kind_) {
      case QVToolbarIcons::Kind::kUpload:  // an arrow up out of a tray
        painter->drawLine(QPointF(8, 2.5), QPointF(8, 10.5));
        painter->drawPolyline(QPolygonF({QPointF(4.5, 6), QPointF(8, 2.5), QPointF(11.5, 6)}));
        painter->drawPolyline(QPolygonF({QPointF(2.5, 10), QPointF(2.5, 13.5), QPointF(13.5, 13.5), QPointF(13.5, 10)}));
        break;
      case QVToolbarIcons::Kind::kRecord:  // a red dot in a ring
        painter->drawEllipse(QPointF(8, 8), 6, 6);
        painter->setPen(Qt::NoPen);
        painter->setBrush(mode == QIcon::Disabled ? ink : QColor(220, 40, 40));
        // The outline is off, so the dot keeps its radius of 3.5 and stays clear of the ring,
        // whose inner edge is at 5.25.
        painter->drawEllipse(QPointF(8, 8), 3.5, 3.5);
        break;
      case QVToolbarIcons::Kind::kClip: {  // the corners of a selected area
        const QPolygonF corners[] = {
            QPolygonF({QPointF(2, 5.5), QPointF(2, 2), QPointF(5.5, 2)}),
            QPolygonF({QPointF(10.5, 2), QPointF(14, 2), QPointF(14, 5.5)}),
            QPolygonF({QPointF(14, 10.5), QPointF(14, 14), QPointF(10.5, 14)}),
            QPolygonF({QPointF(5.5, 14), QPointF(2, 14), QPointF(2, 10.5)}),
        };
        for (const QPolygonF& corner : corners) painter->drawPolyline(corner);
        painter->setPen(QPen(ink, 1, Qt::DotLine));
        painter->drawRect(QRectF(5, 5, 6, 6));
        break;
      }
      case QVToolbarIcons::Kind::kRefresh: {  // a circle with an arrow head
        // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock: this one
        // runs from 60 to 350 degrees and leaves a gap of 70, with the head at its 60 degree end.
        painter->drawArc(QRectF(3, 3, 10, 10), 60 * 16, 290 * 16);
        QPainterPath head;
        head.moveTo(9.5, 1.5);
        head.lineTo(13, 3.5);
        head.lineTo(9.5, 6);
        head.closeSubpath();
        painter->setBrush(ink);
        painter->drawPath(head);
        break;
      }
      case QVToolbarIcons::Kind::kSearch:  // a magnifying glass
        painter->drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
        painter->setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
        painter->drawLine(QPointF(10, 10), QPointF(14, 14));
        break;
      case QVToolbarIcons::Kind::kOptions: {  // a gear: eight teeth round a ring
        painter->setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::FlatCap));
        // The teeth stand 45 degrees apart and reach from radius 4.5 to 7. The ring drawn
        // afterwards covers radii 3.3 to 5.1, which hides their inner ends.
        for (int tooth = 0; tooth < 8; ++tooth) {
          const double angle = tooth * M_PI / 4;
          painter->drawLine(QPointF(8 + 4.5 * std::cos(angle), 8 + 4.5 * std::sin(angle)),
                            QPointF(8 + 7 * std::cos(angle), 8 + 7 * std::sin(angle)));
        }
        painter->setPen(QPen(ink, 1.8));
        painter->drawEllipse(QPointF(8, 8), 4.2, 4.2);
        painter->drawEllipse(QPointF(8, 8), 1.6, 1.6);
        break;
      }
    }
    painter->restore();
  }

 private:
  QVToolbarIcons::Kind kind_;
};

}  // namespace

const char* QVToolbarIcons::themeName(Kind kind) {
  switch (kind) {
    case Kind::kUpload:
      return "document-send";
    case Kind::kRecord:
      return "media-record";
    case Kind::kClip:
      return "applets-screenshooter";
    case Kind::kRefresh:
      return "view-refresh";
    case Kind::kSearch:
      return "edit-find";
    case Kind::kOptions:
      return "preferences-system";
  }
  // Reached only with a value outside the enumeration.
  return "";
}

// The QIcon takes ownership of the engine.
QIcon QVToolbarIcons::drawn(Kind kind) { return QIcon(new DrawnToolbarIcon(kind)); }

QIcon QVToolbarIcons::icon(Kind kind) { return QIcon::fromTheme(themeName(kind), drawn(kind)); }

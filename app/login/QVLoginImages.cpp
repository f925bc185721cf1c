/*
 * Paints the login window's pictures in code with QPainter, so no image file is loaded here. A
 * lookup by name picks a drawing function, and each of these hands its strokes to one shared
 * helper that makes the canvas and runs them on it. Nothing is kept between calls: asking twice
 * for a name paints the picture twice. Named pictures come at scale 1; the close mark alone is
 * also painted at scale 2, for its icon.
 */
#include "app/login/QVLoginImages.h"

#include <QPainter>
#include <functional>

#include "app/uikit/QVImageExtension.h"

namespace {

// Drawn in points; a scale above 1 gives the pixels of a denser screen.
QImage Draw(QSize size, const std::function<void(QPainter&)>& draw, qreal scale = 1) {
  QImage image = QVImageExtension::transparentImage(size * scale);
  // Must precede the painter, which takes its scaling from the image when it begins. With scale 2
  // a 14 by 14 point drawing fills 28 by 28 pixels, and the drawing code keeps using points.
  image.setDevicePixelRatio(scale);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  draw(painter);
  // Ends painting before the image is handed out, as the painter would otherwise still be active
  // on it at the return.
  painter.end();
  return image;
}

QImage Envelope() {
  return Draw(QSize(25, 25), [](QPainter& painter) {
    painter.setPen(QPen(Qt::black, 1.5));
    painter.drawRoundedRect(QRectF(4, 7, 17, 12), 1.5, 1.5);
    painter.drawPolyline(QPolygonF({QPointF(4.5, 7.5), QPointF(12.5, 13.5), QPointF(20.5, 7.5)}));
  });
}

QImage Key() {
  return Draw(QSize(25, 25), [](QPainter& painter) {
    painter.setPen(QPen(Qt::black, 1.5));
    painter.drawEllipse(QRectF(4, 8, 8, 8));
    painter.drawLine(QPointF(12, 12), QPointF(21, 12));
    painter.drawLine(QPointF(18, 12), QPointF(18, 15.5));
    painter.drawLine(QPointF(21, 12), QPointF(21, 15.5));
  });
}

// The borderless window's close control: a red disc with a dark cross.
QImage CloseMark(qreal scale) {
  return Draw(
      QSize(14, 14),
      [](QPainter& painter) {
        painter.setPen(QPen(QColor(0xE0, 0x44, 0x3E), 1));
        painter.setBrush(QColor(0xFF, 0x5F, 0x57));
        // The half point inset leaves room for the 1 point outline: it reaches from 0 to 14 and is
        // not cut off at the canvas edge.
        painter.drawEllipse(QRectF(0.5, 0.5, 13, 13));
        painter.setPen(QPen(QColor(0x4D, 0x00, 0x00), 1.3, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(4.5, 4.5), QPointF(9.5, 9.5));
        painter.drawLine(QPointF(9.5, 4.5), QPointF(4.5, 9.5));
      },
      scale);
}

QImage Arrow(bool next) {
  return Draw(QSize(32, 49), [next](QPainter& painter) {
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // Both chevrons are 10 points wide, but the tip lies right of the back for next (12 to 22) and
    // left of it for the other (20 to 10).
    const double tip = next ? 22 : 10;
    const double back = next ? 12 : 20;
    painter.drawPolyline(QPolygonF({QPointF(back, 14), QPointF(tip, 24.5), QPointF(back, 35)}));
  });
}

// Sets the shared stroke before running the drawing, which may still change pen or brush. No brush
// is set, so shapes stay unfilled unless the drawing sets one.
QImage Glyph(const std::function<void(QPainter&)>& draw) {
  return Draw(QSize(24, 24), [&draw](QPainter& painter) {
    painter.setPen(QPen(Qt::black, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    draw(painter);
  });
}

// The verification step's ground: soft rings on a pale blue.
QImage Outline() {
  return Draw(QSize(830, 570), [](QPainter& painter) {
    painter.fillRect(QRect(0, 0, 830, 570), QColor(0xE8, 0xF3, 0xFD));
    painter.setPen(QPen(QColor(0xC6, 0xE1, 0xFA), 2));
    // Radii grow from 70 by 50 to 420 by 300. The last ring exceeds the half canvas of 415 by 285,
    // so only its arcs towards the corners show.
    for (int ring = 1; ring <= 6; ++ring) painter.drawEllipse(QPointF(415, 285), ring * 70.0, ring * 50.0);
  });
}

QImage Illustration() {
  return Draw(QSize(88, 80), [](QPainter& painter) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x2D, 0x9C, 0xF5));
    painter.drawRoundedRect(QRectF(6, 16, 76, 52), 6, 6);
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(QPolygonF({QPointF(10, 20), QPointF(44, 46), QPointF(78, 20)}));
  });
}

// A page picture: a tinted scene of cards, one shade per page.
QImage Page(int page) {
  static const QColor kTints[] = {QColor(0x2D, 0x9C, 0xF5), QColor(0x00, 0xC8, 0x53), QColor(0xFF, 0x98, 0x00),
                                  QColor(0x7E, 0x57, 0xC2)};
  // Unchecked index: page must be 0 to 3, which the loop in imageNamed ensures.
  const QColor tint = kTints[page];
  return Draw(QSize(330, 335), [&tint](QPainter& painter) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint.lighter(185));
    painter.drawEllipse(QPointF(165, 170), 120, 120);
    for (int card = 0; card < 3; ++card) {
      const QRectF frame(85 + card * 28, 90 + card * 22, 130, 150);
      // Cards are painted back to front, at 140 and 125 percent lightness, then in the plain tint
      // for the front one.
      painter.setBrush(card == 2 ? tint : tint.lighter(140 - card * 15));
      painter.drawRoundedRect(frame, 8, 8);
      painter.setBrush(QColor(255, 255, 255, 200));
      for (int line = 0; line < 3; ++line) {
        // The lines shorten downwards: 102, 84 and 66 points wide.
        painter.drawRoundedRect(QRectF(frame.left() + 14, frame.top() + 20 + line * 22, 102 - line * 18, 8), 3, 3);
      }
    }
  });
}

}  // namespace

// Names must match exactly, including case and the .png ending of the page pictures.
QImage QVLoginImages::imageNamed(const QString& name) {
  if (name == "common_email_indicator") return Envelope();
  if (name == "common_key") return Key();
  if (name == "common_checkmark") {
    return Glyph([](QPainter& painter) {
      painter.drawPolyline(QPolygonF({QPointF(4, 12.5), QPointF(10, 18), QPointF(20, 6)}));
    });
  }
  if (name == "common_close") {
    return Glyph([](QPainter& painter) {
      painter.drawLine(QPointF(6, 6), QPointF(18, 18));
      painter.drawLine(QPointF(18, 6), QPointF(6, 18));
    });
  }
  if (name == "common_lock") {
    return Glyph([](QPainter& painter) {
      // Qt counts arc angles in sixteenths of a degree from three o'clock, so this is the upper
      // half, ending at y = 9 where the two legs start.
      painter.drawArc(QRectF(7, 3, 10, 12), 0, 180 * 16);
      painter.drawLine(QPointF(7, 9), QPointF(7, 11));
      painter.drawLine(QPointF(17, 9), QPointF(17, 11));
      painter.setBrush(Qt::black);
      painter.drawRoundedRect(QRectF(5, 11, 14, 10), 2, 2);
    });
  }
  if (name == "Outline") return Outline();
  if (name == "Illustration") return Illustration();
  if (name == "btn-fre") return Arrow(false);
  if (name == "btn-next") return Arrow(true);
  const QString pages[] = {"scrollFirstPage.png", "scrollSecondPage.png", "scrollThirdPage.png",
                           "scrollFourthPage.png"};
  // The position in the list is also the tint index, so a new page needs an entry in both arrays
  // and a higher loop bound.
  for (int page = 0; page < 4; ++page) {
    if (name == pages[page]) return Page(page);
  }
  // An unknown name gives a null image, which callers can test with isNull().
  return QImage();
}

// Holds 14 and 28 pixel versions so that Qt can pick the one for the screen's density. QPixmap
// needs the GUI application object to exist first.
QIcon QVLoginImages::closeIcon() {
  QIcon icon;
  for (const qreal scale : {1.0, 2.0}) icon.addPixmap(QPixmap::fromImage(CloseMark(scale)));
  return icon;
}

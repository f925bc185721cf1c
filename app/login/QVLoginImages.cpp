#include "QVLoginImages.h"

#include <QPainter>
#include <functional>

#include "uikit/QVImageExtension.h"

namespace {

QImage Draw(QSize size, const std::function<void(QPainter&)>& draw) {
  QImage image = QVImageExtension::transparentImage(size);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  draw(painter);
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

QImage Arrow(bool next) {
  return Draw(QSize(32, 49), [next](QPainter& painter) {
    painter.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    const double tip = next ? 22 : 10;
    const double back = next ? 12 : 20;
    painter.drawPolyline(QPolygonF({QPointF(back, 14), QPointF(tip, 24.5), QPointF(back, 35)}));
  });
}

// A page picture: a tinted scene of cards, one shade per page.
QImage Page(int page) {
  static const QColor kTints[] = {QColor(0x2D, 0x9C, 0xF5), QColor(0x00, 0xC8, 0x53), QColor(0xFF, 0x98, 0x00),
                                  QColor(0x7E, 0x57, 0xC2)};
  const QColor tint = kTints[page];
  return Draw(QSize(330, 335), [&tint](QPainter& painter) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint.lighter(185));
    painter.drawEllipse(QPointF(165, 170), 120, 120);
    for (int card = 0; card < 3; ++card) {
      const QRectF frame(85 + card * 28, 90 + card * 22, 130, 150);
      painter.setBrush(card == 2 ? tint : tint.lighter(140 - card * 15));
      painter.drawRoundedRect(frame, 8, 8);
      painter.setBrush(QColor(255, 255, 255, 200));
      for (int line = 0; line < 3; ++line) {
        painter.drawRoundedRect(QRectF(frame.left() + 14, frame.top() + 20 + line * 22, 102 - line * 18, 8), 3, 3);
      }
    }
  });
}

}  // namespace

QImage QVLoginImages::imageNamed(const QString& name) {
  if (name == "common_email_indicator") return Envelope();
  if (name == "common_key") return Key();
  if (name == "btn-fre") return Arrow(false);
  if (name == "btn-next") return Arrow(true);
  const QString pages[] = {"scrollFirstPage.png", "scrollSecondPage.png", "scrollThirdPage.png",
                           "scrollFourthPage.png"};
  for (int page = 0; page < 4; ++page) {
    if (name == pages[page]) return Page(page);
  }
  return QImage();
}

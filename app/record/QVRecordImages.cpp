/*
 * Draws each picture with QPainter on a transparent canvas, so no image files are needed.
 * imageNamed looks the name up in a table of maker functions, runs the one that matches and writes
 * the name into the result, which is what nameOf reads back. Finished images are not kept: asking
 * twice for a name draws it twice.
 */
#include "app/record/QVRecordImages.h"

#include <QPainter>
#include <QPainterPath>
#include <map>

#include "app/record/QVMediaPlayerToobarView.h"

namespace {

constexpr QSize kRecordButtonImage(18, 18);
constexpr QSize kRecordBarImage(170, 36);

// A new QImage has undefined pixels, so without the fill the parts no maker paints would show
// garbage.
QImage RecordCanvas(const QSize& size) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

QImage RecordDot() {
  QImage image = RecordCanvas(kRecordButtonImage);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(226, 54, 38));
  painter.drawEllipse(QRectF(2, 2, 14, 14));
  return image;
}

QImage StopSquare() {
  QImage image = RecordCanvas(kRecordButtonImage);
  QPainter(&image).fillRect(QRectF(3, 3, 12, 12), Qt::white);
  return image;
}

// An invalid edge colour, such as the QColor() given for "record_control_bar", means no outline.
QImage RecordBar(const QColor& fill, const QColor& edge) {
  QImage image = RecordCanvas(kRecordBarImage);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(edge.isValid() ? QPen(edge, 1) : QPen(Qt::NoPen));
  painter.setBrush(fill);
  // Inset by half the pen's width: the outline runs from 0.5 to 169.5 across and from 0.5 to 35.5
  // down, so it covers whole pixels and is not cut at the canvas border.
  painter.drawRoundedRect(QRectF(0.5, 0.5, kRecordBarImage.width() - 1, kRecordBarImage.height() - 1), 6, 6);
  return image;
}

QImage DownloadArrow() {
  QImage image = RecordCanvas(QSize(25, 25));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawLine(QPointF(12.5, 4), QPointF(12.5, 15));
  painter.drawPolyline(QPolygonF({QPointF(8, 11), QPointF(12.5, 15.5), QPointF(17, 11)}));
  painter.drawPolyline(QPolygonF({QPointF(5, 16), QPointF(5, 20), QPointF(20, 20), QPointF(20, 16)}));
  return image;
}

}  // namespace

QImage QVRecordImages::imageNamed(const QString& name) {
  using Maker = QImage (*)();
  static const std::map<QString, Maker> kMakers = {
      {"pause", [] { return QVMediaPlayerToobarView::pauseImageWithSize(kRecordButtonImage); }},
      {"restart", &RecordDot},
      {"stop", &StopSquare},
      {"record_control_bar", [] { return RecordBar(QColor(48, 48, 48), QColor()); }},
      {"black_bar", [] { return RecordBar(Qt::black, QColor(90, 90, 90)); }},
      {"media_download.png", &DownloadArrow},
  };
  const auto found = kMakers.find(name);
  if (found == kMakers.end()) return QImage();
  QImage image = found->second();
  image.setText("name", name);
  return image;
}

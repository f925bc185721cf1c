/*
 * Paints the interface's small pictures in code and hands them out by name. imageNamed drops a
 * .png ending and asks Draw, which picks the function for the base name and returns a null image
 * for a name it does not know. The pictures drawn here are painted anew on each call.
 * imageFromPath is separate and loads a file, and expandButtonName gives the text that goes with
 * the chevrons.
 */
#include "app/uikit/QVPopupImages.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "app/text/QVLocalizedText.h"
#include "app/uikit/QVAvatarImages.h"
#include "app/uikit/QVColorExtension.h"

namespace {

constexpr int kSize = 64;

// A new QImage holds uninitialised pixels, so it is cleared before anything is painted.
QImage Canvas() {
  QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// A sheet with a folded corner, in the colour, with lines of text.
QImage Sheet(const QColor& color, int lines) {
  QImage image = Canvas();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath sheet;
  sheet.moveTo(12, 4);
  sheet.lineTo(42, 4);
  sheet.lineTo(52, 14);
  sheet.lineTo(52, 60);
  sheet.lineTo(12, 60);
  sheet.closeSubpath();
  painter.setPen(QPen(color, 2));
  painter.setBrush(Qt::white);
  painter.drawPath(sheet);
  // Lines lie 8 apart from y 22: four end at 46, five at 54; a sixth at 62 would fall below the
  // sheet's edge at 60.
  for (int i = 0; i < lines; ++i) painter.drawLine(18, 22 + i * 8, 46, 22 + i * 8);
  return image;
}

QImage Bubble() {
  QImage image = Canvas();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QVColorExtension::quorvelBlueColor());
  painter.drawRoundedRect(QRectF(6, 10, 52, 36), 10, 10);
  // The tail starts at y 44, inside the body that ends at 46, so no gap shows between them.
  painter.drawPolygon(QPolygonF({QPointF(16, 44), QPointF(14, 58), QPointF(30, 44)}));
  return image;
}

QImage Globe() {
  QImage image = Canvas();
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QVColorExtension::quorvelBlueColor(), 3));
  painter.drawEllipse(QRectF(8, 8, 48, 48));
  painter.drawEllipse(QRectF(22, 8, 20, 48));
  painter.drawLine(8, 32, 56, 32);
  return image;
}

// A chevron pointing down (expanded) or right (collapsed).
QImage Chevron(bool down) {
  QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(QVColorExtension::quorvelGray60Color(), 2));
  // The two shapes are each other with x and y swapped.
  if (down)
    painter.drawPolyline(QPolygonF({QPointF(3, 5), QPointF(8, 11), QPointF(13, 5)}));
  else
    painter.drawPolyline(QPolygonF({QPointF(5, 3), QPointF(11, 8), QPointF(5, 13)}));
  return image;
}

QImage Cover() {
  QImage image = Canvas();
  QPainter painter(&image);
  // Covers the transparent canvas, so this picture has a background of its own.
  painter.fillRect(image.rect(), QVColorExtension::quorvelBackgroundColorStyle3());
  painter.setPen(QPen(QVColorExtension::quorvelGray60Color(), 2));
  painter.drawRect(QRectF(16, 18, 32, 28));
  painter.drawLine(16, 26, 48, 26);
  return image;
}

// The timeline bar's buttons: an upload arrow, a capture frame, a record dot
// and a camera, in grey.
QImage BarIcon(const QString& name) {
  QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor grey = QVColorExtension::quorvelGray60Color();
  painter.setPen(QPen(grey, 2));
  if (name == "upload") {
    painter.drawLine(12, 4, 12, 16);
    painter.drawPolyline(QPolygonF({QPointF(7, 9), QPointF(12, 4), QPointF(17, 9)}));
    painter.drawLine(5, 20, 19, 20);
  } else if (name == "screencut") {
    painter.drawPolyline(QPolygonF({QPointF(4, 9), QPointF(4, 4), QPointF(9, 4)}));
    painter.drawPolyline(QPolygonF({QPointF(15, 20), QPointF(20, 20), QPointF(20, 15)}));
    painter.drawRect(QRectF(8, 8, 8, 8));
  } else if (name == "record") {
    painter.drawEllipse(QRectF(4, 4, 16, 16));
    // Set after the ring is drawn, so the ring stays hollow and only the dot is filled.
    painter.setBrush(grey);
    painter.drawEllipse(QRectF(9, 9, 6, 6));
  } else {
    // The camera is the fallback: it serves "meet" and a hover name whose base is none of the
    // three above.
    painter.drawRoundedRect(QRectF(3, 7, 12, 10), 2, 2);
    painter.drawPolygon(QPolygonF({QPointF(15, 12), QPointF(21, 8), QPointF(21, 16)}));
  }
  return image;
}

// The strip above the timeline's bar: light grey, a little lighter at its
// top, drawn stretched over the strip.
QImage AttachStrip() {
  QImage image(4, 30, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  // The colour changes only downwards, so stretching the 4-pixel width leaves the look unchanged.
  QLinearGradient sheen(0, 0, 0, image.height());
  sheen.setColorAt(0, Qt::white);
  sheen.setColorAt(1, QVColorExtension::quorvelBackgroundColorStyle1());
  painter.fillRect(image.rect(), sheen);
  return image;
}

QImage Draw(const QString& name) {
  if (name == "upload" || name == "screencut" || name == "record" || name == "meet") return BarIcon(name);
  // The suffix has 10 characters: "upload_mouseover" becomes "upload", so the hover picture equals
  // the normal one.
  if (name.endsWith("_mouseover")) return BarIcon(name.chopped(10));
  if (name == "search_chat") return Bubble();
  if (name == "search_webpage") return Globe();
  if (name == "search_note") return Sheet(QVColorExtension::quorvelOrangeColor(), 4);
  if (name == "search_page") return Sheet(QVColorExtension::quorvelGray60Color(), 2);
  if (name == "search_expand") return Chevron(true);
  if (name == "search_collapse") return Chevron(false);
  if (name == "homedefaultthumbimage") return Cover();
  if (name == "bottom_bar__attach_bg") return AttachStrip();
  if (name == "user_default_avatar") return QVAvatarImages::imageNamed(name);
  return QImage();
}

}  // namespace

QImage QVPopupImages::imageNamed(const QString& name) {
  QString base = name;
  if (base.endsWith(".png")) base.chop(4);
  QImage image = Draw(base);
  // The text keeps the name as asked for, with its .png; a null image is returned without one.
  if (!image.isNull()) image.setText("name", name);
  return image;
}

QImage QVPopupImages::imageFromPath(const std::string& path) {
  if (path.empty()) return QImage();
  // A file that cannot be loaded gives a null image, as an empty path does.
  return QImage(QString::fromStdString(path));
}

QString QVPopupImages::expandButtonName(const QString& image) {
  // The text names what a click does next, not the state shown: the down chevron stands for
  // expanded, so it reads Collapse. Other names give Expand.
  return image == QLatin1String("search_expand") ? QVLocalizedText("Collapse") : QVLocalizedText("Expand");
}

/*
 * Draws its pictures with QPainter instead of loading them from files. imageNamed chooses a fixed
 * drawing by name; the two default avatars share Silhouette and differ only in the grey of the
 * disc. initialsImage takes its colour from a hash of the text. Nothing is cached, so a caller
 * that paints often pays for the drawing each time.
 */
#include "app/uikit/QVAvatarImages.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include "app/uikit/QVFontExtension.h"
#include "app/uikit/QVImageExtension.h"

namespace {

constexpr int kAvatarSide = 64;

// A head and shoulders in white on a grey disc.
QImage Silhouette(const QColor& disc) {
  QImage image = QVImageExtension::transparentImage(QSize(kAvatarSide, kAvatarSide));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(QRectF(0, 0, kAvatarSide, kAvatarSide));
  painter.fillPath(circle, disc);
  // The shoulders' ellipse runs from 0.6 to 1.2 of the side, about 38 to 77 on a canvas of 64; the
  // clip cuts it off at the disc's edge.
  painter.setClipPath(circle);
  painter.setBrush(Qt::white);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QRectF(kAvatarSide * 0.32, kAvatarSide * 0.18, kAvatarSide * 0.36, kAvatarSide * 0.36));
  painter.drawEllipse(QRectF(kAvatarSide * 0.14, kAvatarSide * 0.6, kAvatarSide * 0.72, kAvatarSide * 0.6));
  return image;
}

}  // namespace

QImage QVAvatarImages::imageNamed(const QString& name) {
  if (name == "user_default_avatar") return Silhouette(QColor(0xB0, 0xB6, 0xBE));
  if (name == "owner_default_avatar") return Silhouette(QColor(0x8A, 0x93, 0x9E));
  if (name == "presence_indicator_online") {
    QImage image = QVImageExtension::transparentImage(QSize(kAvatarSide / 4, kAvatarSide / 4));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x00, 0xC8, 0x53));
    painter.setPen(QPen(Qt::white, 2));
    // The pen is 2 wide and centred on the outline, so an inset of 1 keeps the whole white rim
    // inside the 16 by 16 image.
    painter.drawEllipse(QRectF(image.rect()).adjusted(1, 1, -1, -1));
    return image;
  }
  return QImage();
}

QImage QVAvatarImages::initialsImage(const QString& text, int canvasSize, double fontSize) {
  if (text.isEmpty() || canvasSize <= 0) return QImage();
  QImage image = QVImageExtension::transparentImage(QSize(canvasSize, canvasSize));
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The remainder is taken before the cast, so the hue stays within 0 to 359 however large the
  // hash: 1000 gives 280. Saturation and value are fixed, so only the hue varies between texts.
  const QColor tint = QColor::fromHsv(int(qHash(text) % 360), 120, 200);
  painter.setBrush(tint);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QRectF(image.rect()));
  QFont font = QVFontExtension::quorvelMediumFontWithSize(fontSize);
  // A pixel size ties the letters to the canvas and not to the screen's resolution. The fraction
  // is dropped, so 12.8 gives 12, and the minimum of 1 is there because Qt requires a size above
  // zero.
  font.setPixelSize(std::max(1, int(fontSize)));
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(image.rect(), Qt::AlignCenter, text);
  return image;
}

#include "QVAvatarImages.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include "QVFontExtension.h"

namespace {

constexpr int kSide = 64;

QImage Canvas(int side) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

// A head and shoulders in white on a grey disc.
QImage Silhouette(const QColor& disc) {
  QImage image = Canvas(kSide);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath circle;
  circle.addEllipse(QRectF(0, 0, kSide, kSide));
  painter.fillPath(circle, disc);
  painter.setClipPath(circle);
  painter.setBrush(Qt::white);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QRectF(kSide * 0.32, kSide * 0.18, kSide * 0.36, kSide * 0.36));
  painter.drawEllipse(QRectF(kSide * 0.14, kSide * 0.6, kSide * 0.72, kSide * 0.6));
  return image;
}

}  // namespace

QImage QVAvatarImages::imageNamed(const QString& name) {
  if (name == "user_default_avatar") return Silhouette(QColor(0xB0, 0xB6, 0xBE));
  if (name == "owner_default_avatar") return Silhouette(QColor(0x8A, 0x93, 0x9E));
  if (name == "presence_indicator_online") {
    QImage image = Canvas(kSide / 4);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0x00, 0xC8, 0x53));
    painter.setPen(QPen(Qt::white, 2));
    painter.drawEllipse(QRectF(image.rect()).adjusted(1, 1, -1, -1));
    return image;
  }
  return QImage();
}

QImage QVAvatarImages::initialsImage(const QString& text, int canvasSize, double fontSize) {
  if (text.isEmpty() || canvasSize <= 0) return QImage();
  QImage image = Canvas(canvasSize);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor tint = QColor::fromHsv(int(qHash(text) % 360), 120, 200);
  painter.setBrush(tint);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QRectF(image.rect()));
  QFont font = QVFontExtension::quorvelMediumFontWithSize(fontSize);
  font.setPixelSize(std::max(1, int(fontSize)));
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(image.rect(), Qt::AlignCenter, text);
  return image;
}

/*
 * Produces a recording's pictures: a grab of the region with the arrow painted in, or a veiled
 * card with a centred logo, either of which pixelBuffer copies into an opaque frame. Regions and
 * the pointer come with y up while QPainter counts y down, so rectangles are flipped before
 * drawing. The drawing steps are static and depend only on their arguments.
 */
#include "app/record/QVRecorderFrames.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/services/WindowServer.h"

// Members are built in declared order: screenshots_ needs server_ in place, and must get displays
// before it is moved into displays_.
QVRecorderFrames::QVRecorderFrames(std::unique_ptr<WindowServer> server, QVScreenMap screens, QVDisplayList displays,
                                   Pointer pointer, QVArrowCursor cursor, std::string watermarkPath)
    : server_(std::move(server)),
      screenshots_(*server_, std::move(screens), displays),
      displays_(std::move(displays)),
      pointer_(std::move(pointer)),
      cursor_(std::move(cursor)),
      watermarkPath_(std::move(watermarkPath)) {}

// Defined here because unique_ptr needs the complete WindowServer, which the header only declares.
QVRecorderFrames::~QVRecorderFrames() = default;

QImage QVRecorderFrames::capturedImage(const QRectF& region, const std::vector<int64_t>& except) {
  const QImage picture = screenshots_.imageRectangleScreen(except, displays_.flip(region));
  const std::optional<QPointF> pointer = pointer_ ? pointer_() : std::nullopt;
  if (picture.isNull() || !pointer) return picture;
  return appendMouseCursor(picture, region, *pointer, cursor_);
}

// Region (100, 200, 300, 150), pointer (150.9, 300.9), a 10 by 20 arrow with hot spot (2, 3): x =
// 150 − 100 − 2 = 48, y = 300 − 200 − 13 = 87 from the bottom, so the top is 150 − 87 − 20 = 43.
QRect QVRecorderFrames::cursorRect(const QRectF& region, const QPointF& pointer, const QVArrowCursor& cursor) {
  const int pointerX = static_cast<int>(pointer.x());
  const int pointerY = static_cast<int>(pointer.y());
  const int cw = cursor.image.width();
  const int ch = cursor.image.height();
  const int x = static_cast<int>(pointerX - region.x() - cursor.hotSpot.x());
  const int y = static_cast<int>(pointerY - region.y() - (ch / 2 + cursor.hotSpot.y()));
  const int height = static_cast<int>(static_cast<unsigned>(region.height()));
  return QRect(x, height - y - ch, cw, ch);
}

QImage QVRecorderFrames::appendMouseCursor(const QImage& picture, const QRectF& region, const QPointF& pointer,
                                           const QVArrowCursor& cursor) {
  const QSize size(static_cast<int>(static_cast<unsigned>(region.width())),
                   static_cast<int>(static_cast<unsigned>(region.height())));
  QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter painter(&canvas);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRect(QPoint(0, 0), size), picture);
  painter.drawImage(cursorRect(region, pointer, cursor), cursor.image);
  return canvas;
}

QRectF QVRecorderFrames::logoRect(const QSizeF& logo, const QSizeF& size) {
  const QSizeF box = size * 4.0 / 5.0;
  const QPointF origin((size.width() - box.width()) / 2, (size.height() - box.height()) / 2);
  if (box.width() < 1 || box.height() < 1 || logo.width() < 1 || logo.height() < 1) return QRectF(origin, QSizeF(0, 0));
  // The larger ratio lets both sides fit: a 100 by 50 logo in an 800 by 800 box takes 0.125 over
  // 0.0625 and becomes 800 by 400.
  const double scale = std::max(logo.height() / box.height(), logo.width() / box.width());
  const QSizeF fitted = logo / scale;
  return QRectF(origin + QPointF((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2), fitted);
}

QImage QVRecorderFrames::logoImageForRecording(const QSizeF& size, const QImage& logo) {
  const QImage shown = logo.isNull() ? QImage(":/images/recording_videobackground_logo.png") : logo;
  QImage card(size.toSize(), QImage::Format_ARGB32_Premultiplied);
  card.fill(Qt::transparent);
  QPainter painter(&card);
  painter.fillRect(QRectF(QPointF(), size), QColor::fromRgbF(33 / 255.0, 33 / 255.0, 33 / 255.0, 0.75));
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Bottom-left origin on the card: the same rectangle flipped.
  const QRectF rect = logoRect(shown.size(), size);
  painter.drawImage(QRectF(rect.x(), size.height() - rect.bottom(), rect.width(), rect.height()), shown);
  return card;
}

// A watermark file that cannot be loaded gives a null image, so it too ends in the built-in logo.
QImage QVRecorderFrames::waterMarkerImage(const QSizeF& size) {
  const QImage watermark = watermarkPath_.empty() ? QImage() : QImage(QString::fromStdString(watermarkPath_));
  return logoImageForRecording(size, watermark);
}

QImage QVRecorderFrames::pixelBuffer(const QImage& picture, const QSize& size) {
  QImage buffer(size, QImage::Format_RGB32);
  if (buffer.isNull()) return buffer;
  // Black shows through translucent parts: the card's grey 33 at 0.75 becomes about 25. It also
  // fills what a smaller picture leaves uncovered; a larger one is cut at the right and bottom.
  buffer.fill(Qt::black);
  QPainter painter(&buffer);
  painter.drawImage(QPointF(0, 0), picture);
  return buffer;
}

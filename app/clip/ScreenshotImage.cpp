/*
 * Composes desktop pictures by asking the window server for each screen's device pixels and
 * painting them, scaled, into one image of logical size. The other methods only work out a
 * rectangle and hand it to imageRectangleScreen, with no window excepted.
 */
#include "app/clip/ScreenshotImage.h"

#include <QPainter>
#include <QWidget>
#include <cmath>

#include "base/QvTracerClient.h"
#include "platform/services/WindowServer.h"

QImage ScreenshotImage::imageRectangleScreen(const std::vector<int64_t>& except, const QRectF& rect) const {
  // The negated comparison also refuses a NaN size, which a test for <= 0 would let through.
  if (!(rect.width() > 0) || !(rect.height() > 0)) return QImage();
  std::vector<uint32_t> numbers;
  for (const int64_t number : except) numbers.push_back(static_cast<uint32_t>(number));
  QImage image(static_cast<int>(std::ceil(rect.width())), static_cast<int>(std::ceil(rect.height())),
               QImage::Format_ARGB32_Premultiplied);
  // A new QImage has undefined pixels, so parts that lie on no screen, or whose picture the server
  // does not give, would otherwise show garbage.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  for (const QVScreenMap::Piece& piece : screens_.pieces(rect)) {
    const std::optional<WindowServerPicture> picture = server_.picture(piece.device, numbers);
    if (!picture) continue;
    // This QImage only borrows the buffer of picture, so it must be drawn before the loop's turn
    // ends.
    const QImage part(reinterpret_cast<const uchar*>(picture->pixels.data()), picture->width, picture->height,
                      picture->width * 4, QImage::Format_ARGB32_Premultiplied);
    painter.drawImage(QRectF(piece.logical.topLeft() - rect.topLeft(), piece.logical.size()), part);
  }
  return image;
}

QImage ScreenshotImage::imageFullScreen() const {
  QRectF all;
  for (const QRectF& frame : displays_.frames) all = all.united(frame);
  return imageRectangleScreen({}, all);
}

QImage ScreenshotImage::screenShot(const QWidget& window) const {
  // Qt gives the frame with its origin at the top left already, as the
  // window server counts: flipping it to screen coordinates and back would
  // give it again.
  const QRect frame = window.frameGeometry();
  QV_LOG_INFO("window picture of %d,%d %dx%d", frame.x(), frame.y(), frame.width(), frame.height());
  return imageRectangleScreen({}, QRectF(frame));
}

QImage ScreenshotImage::imageMainFullScreen() const { return imageRectangleScreen({}, displays_.mainFrame()); }

QImage ScreenshotImage::imageMainScreenForRect(const QRectF& rect) const {
  const QRectF main = displays_.mainFrame();
  // On a main display 900 high, y 650 with height 200 flips to 900 - 200 - 650 = 50.
  const QRectF flipped(rect.x(), main.height() - rect.height() - rect.y(), rect.width(), rect.height());
  return imageRectangleScreen({}, flipped.translated(main.topLeft()).intersected(main));
}

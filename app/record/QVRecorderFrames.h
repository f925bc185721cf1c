// The recorder's pictures from the window server: grabs of the region at one
// pixel a logical pixel with the arrow drawn where the pointer is, and the
// closing card (the organisation's watermark, else the built-in logo, on a
// grey veil). Made on the main thread, then used on one queue only.
#pragma once

#include <QPoint>
#include <QPointF>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/clip/ScreenshotImage.h"
#include "app/record/QVArrowCursor.h"
#include "app/record/QVRecorderFrameSource.h"

class WindowServer;

class QVRecorderFrames final : public QVRecorderFrameSource {
 public:
  // The pointer in screen coordinates; none when it cannot be read.
  using Pointer = std::function<std::optional<QPointF>()>;

  // watermarkPath: the organisation's picture; empty for the built-in logo.
  QVRecorderFrames(std::unique_ptr<WindowServer> server, QVScreenMap screens, QVDisplayList displays, Pointer pointer,
                   QVArrowCursor cursor, std::string watermarkPath);
  ~QVRecorderFrames() override;

  QImage capturedImage(const QRectF& region, const std::vector<int64_t>& except) override;
  QImage waterMarkerImage(const QSizeF& size) override;

  // The picture of the region with the arrow drawn in, its hot spot (hx, hy)
  // placed by the pointer as: x = px − rx − hx, y = py − ry − (ch / 2 + hy),
  // integers, bottom-left origin.
  static QImage appendMouseCursor(const QImage& picture, const QRectF& region, const QPointF& pointer,
                                  const QVArrowCursor& cursor);
  // The arrow's rectangle in the picture, top-left origin.
  static QRect cursorRect(const QRectF& region, const QPointF& pointer, const QVArrowCursor& cursor);
  // Where the logo is drawn on a card of that size: fitted, keeping its
  // aspect, into the middle 4/5; empty when either is below one point.
  static QRectF logoRect(const QSizeF& logo, const QSizeF& size);
  // The card: grey 33/255 at 0.75 over all, the logo (the built-in one when
  // "logo" is null) in logoRect.
  static QImage logoImageForRecording(const QSizeF& size, const QImage& logo);
  // A 32-bit frame of "size" with the picture drawn unscaled at its top-left.
  static QImage pixelBuffer(const QImage& picture, const QSize& size);

 private:
  std::unique_ptr<WindowServer> server_;
  ScreenshotImage screenshots_;
  QVDisplayList displays_;
  Pointer pointer_;
  QVArrowCursor cursor_;
  std::string watermarkPath_;
};

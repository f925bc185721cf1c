// Pictures of the desktop from the window server, one pixel per logical
// pixel: a part on a screen of device-pixel ratio r is scaled by 1/r.
// Rectangles are in window-server coordinates unless said otherwise. Each
// picture is null when there is nothing to picture. "server" must outlive
// this object. Main thread.
#pragma once

#include <QImage>
#include <QRectF>
#include <cstdint>
#include <vector>

#include "app/clip/QVDisplayList.h"
#include "app/clip/QVScreenMap.h"

class QWidget;
class WindowServer;

class ScreenshotImage {
 public:
  ScreenshotImage(WindowServer& server, QVScreenMap screens, QVDisplayList displays)
      : server_(server), screens_(std::move(screens)), displays_(std::move(displays)) {}

  // The rectangle composed of every on-screen window but those numbered in
  // "except" (compared as unsigned 32-bit numbers); null for an empty
  // rectangle.
  QImage imageRectangleScreen(const std::vector<int64_t>& except, const QRectF& rect) const;
  // Every display.
  QImage imageFullScreen() const;
  // The window's frame (with the desktop's decoration) as every on-screen
  // window shows it, in front of it or behind; the rectangle goes to the log.
  QImage screenShot(const QWidget& window) const;
  // The main display.
  QImage imageMainFullScreen() const;
  // A rectangle in screen coordinates of the main display, flipped by its
  // height and clipped to it.
  QImage imageMainScreenForRect(const QRectF& rect) const;

 private:
  WindowServer& server_;
  QVScreenMap screens_;
  QVDisplayList displays_;
};

/*
 * Converts between logical and device pixels by one rule per screen: the top-left corner stays
 * put, and distances from it are multiplied by the screen's ratio, or divided on the way back.
 * pieces splits a rectangle over the screens it touches, while toLogical settles on a single
 * screen. The screens are copied at construction, so a map does not follow later changes of the
 * desktop.
 */
#include "app/clip/QVScreenMap.h"

#include <QGuiApplication>
#include <QScreen>
#include <cmath>

QVScreenMap QVScreenMap::fromApplication() {
  std::vector<Screen> screens;
  for (const QScreen* screen : QGuiApplication::screens()) {
    screens.push_back({QRectF(screen->geometry()), screen->devicePixelRatio()});
  }
  return QVScreenMap(std::move(screens));
}

std::vector<QVScreenMap::Piece> QVScreenMap::pieces(const QRectF& logical) const {
  std::vector<Piece> found;
  for (const Screen& screen : screens_) {
    const QRectF part = logical.normalized().intersected(screen.logical);
    if (part.isEmpty()) continue;
    const QPointF origin = screen.logical.topLeft();
    const auto device = [&](double value, double start) {
      return static_cast<int32_t>(std::lround(start + (value - start) * screen.ratio));
    };
    // The edges are rounded and the size is their difference, so neighbouring rectangles on a
    // screen still meet: at ratio 1.5 from origin 0, logical 1 to 2 and 2 to 3 become device 2 to
    // 3 and 3 to 5.
    const int32_t left = device(part.left(), origin.x());
    const int32_t top = device(part.top(), origin.y());
    found.push_back({part, {left, top, device(part.right(), origin.x()) - left,
                            device(part.bottom(), origin.y()) - top}});
  }
  return found;
}

QRectF QVScreenMap::toLogical(const WindowServerRect& device) const {
  for (const Screen& screen : screens_) {
    const QPointF origin = screen.logical.topLeft();
    const QRectF deviceFrame(origin, screen.logical.size() * screen.ratio);
    if (!deviceFrame.contains(QPointF(device.x, device.y))) continue;
    return QRectF(origin.x() + (device.x - origin.x()) / screen.ratio,
                  origin.y() + (device.y - origin.y()) / screen.ratio, device.width / screen.ratio,
                  device.height / screen.ratio);
  }
  return QRectF(device.x, device.y, device.width, device.height);
}

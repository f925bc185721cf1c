// Where Qt's logical pixels lie in the X root's device pixels. A screen of
// device-pixel ratio r keeps its top-left corner and covers r device pixels
// a logical one, so a rectangle that spans screens maps piece by piece.
#pragma once

#include <QRectF>
#include <vector>

#include "platform/services/WindowServer.h"

class QVScreenMap {
 public:
  struct Screen {
    QRectF logical;
    double ratio = 1.0;
  };
  // One screen's part of a logical rectangle.
  struct Piece {
    QRectF logical;
    WindowServerRect device;
  };

  explicit QVScreenMap(std::vector<Screen> screens) : screens_(std::move(screens)) {}
  // The application's screens.
  static QVScreenMap fromApplication();

  // The parts of the rectangle that lie on screens, in the screens' order;
  // what lies on no screen is left out.
  std::vector<Piece> pieces(const QRectF& logical) const;
  // A device rectangle in logical pixels, by the screen that holds its
  // top-left corner (1 : 1 off every screen).
  QRectF toLogical(const WindowServerRect& device) const;

 private:
  std::vector<Screen> screens_;
};

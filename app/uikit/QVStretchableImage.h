// Background images stretched to a size: nine parts (corners keep their
// size, edges and centre stretch) or three horizontal parts. No state. Any
// thread.
#pragma once

#include <QImage>
#include <QRectF>
#include <array>

#include "app/uikit/QVEdgeInsets.h"

class QVStretchableImage {
 public:
  // The nine parts of the rectangle in top-down coordinates, in the order
  // top-left, top, top-right, left, centre, right, bottom-left, bottom,
  // bottom-right.
  static std::array<QRectF, 9> nineParts(const QRectF& rect, const QVEdgeInsets& insets);

  // A new image of the size; a part of the image that is empty both ways is
  // left out, the parts that exist are drawn. A size of 0 by 0 gives an
  // empty image.
  static QImage stretchableImageWithSize(const QImage& image, const QSize& size, const QVEdgeInsets& insets);

  // A new image of width left + middle + right and the image's height: the
  // left and right caps as they are, the rest of the image stretched into the
  // middle width. A part of width 0 is not drawn.
  static QImage stretchableImageWithLeftCapWidth(const QImage& image, double left, double middle, double right);
};

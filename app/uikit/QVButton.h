// A button whose title is drawn in its own colour and whose title and image
// are each placed in the bounds moved by their own insets. A Qt widget has no
// separate cell: the drawing a cell class would carry is the button's own.
// Main thread.
#pragma once

#include <QColor>
#include <QPushButton>
#include <QRectF>

#include "app/uikit/QVEdgeInsets.h"

class QVButton : public QPushButton {
 public:
  explicit QVButton(QWidget* parent = nullptr);

  const QColor& textColor() const { return textColor_; }
  void setTextColor(const QColor& color);
  const QVEdgeInsets& texteEdgeInsets() const { return texteEdgeInsets_; }
  void setTexteEdgeInsets(const QVEdgeInsets& insets);
  const QVEdgeInsets& imageEdgeInsets() const { return imageEdgeInsets_; }
  void setImageEdgeInsets(const QVEdgeInsets& insets);

  // Where the title or image goes in a frame: moved by left and top, the
  // width changed by right − left and the height by bottom − top (so the
  // buttons laid out with these insets keep their look).
  static QRectF insetFrame(const QRectF& frame, const QVEdgeInsets& insets);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The title's colour until one is set: the palette's button text.
  QColor textColor_;
  QVEdgeInsets texteEdgeInsets_;
  QVEdgeInsets imageEdgeInsets_;
};

// A text label for list rows that centres its text vertically, measured as
// the 15-point system font sets it within the label's width, whatever font
// the label draws with. Main thread.
#pragma once

#include <QLabel>

class QVCenterTextFieldCell : public QLabel {
 public:
  using QLabel::QLabel;

  // The rectangle the text is drawn in: the label's contents, moved down
  // so the measured text sits in the middle of the bounds.
  QRectF titleRectForBounds(const QRectF& bounds) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

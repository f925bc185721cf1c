// A one-line label that truncates its text at the tail with an ellipsis when
// it is narrower than the text; text() stays the whole text.
#pragma once

#include <QLabel>

class QVTailTruncatedLabel : public QLabel {
 public:
  using QLabel::QLabel;

  // What the label shows at its present width.
  QString displayedText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A one-line label that truncates its text at the tail (or where its elide
// mode says) with an ellipsis when it is narrower than the text; text() stays
// the whole text.
#pragma once

#include <QLabel>

class QVTailTruncatedLabel : public QLabel {
 public:
  using QLabel::QLabel;

  // What the label shows at its present width.
  QString displayedText() const;
  // Where a text too long is cut: Qt::ElideRight (the tail) unless set; a
  // file name cut in the middle keeps its extension.
  void setElideMode(Qt::TextElideMode mode);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Qt::TextElideMode elideMode_ = Qt::ElideRight;
};

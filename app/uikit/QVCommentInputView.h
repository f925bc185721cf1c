// The background of a comment input: its own colour, then a rounded
// rectangle (radius 5) 5 pt larger on every side than the input's scroll
// view, dark in dark mode and white otherwise, chosen at each paint. Main
// thread.
#pragma once

#include <QPointer>

#include "app/uikit/QVBackgroundColorView.h"

class QAbstractScrollArea;

class QVCommentInputView : public QVBackgroundColorView {
 public:
  explicit QVCommentInputView(QWidget* parent = nullptr) : QVBackgroundColorView(parent) {}

  QAbstractScrollArea* inputScrollView() const { return inputScrollView_; }
  // A child of this view; not owned.
  void setInputScrollView(QAbstractScrollArea* view) { inputScrollView_ = view; }
  // The rounded fill's rectangle and colour now; none without a scroll view.
  std::optional<QRectF> inputFrame() const;
  static QColor inputFillColor();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPointer<QAbstractScrollArea> inputScrollView_;
};

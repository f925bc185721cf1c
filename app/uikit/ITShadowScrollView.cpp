#include "ITShadowScrollView.h"

#include <QScrollBar>

ITShadowScrollView::ITShadowScrollView(QWidget* parent)
    : QScrollArea(parent), shadowView_(new ITShadowView(this)) {
  setFrameShape(QFrame::NoFrame);
  shadowView_->setGeometry(rect());
  shadowView_->raise();
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { boundsDidChange(); });
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { boundsDidChange(); });
  boundsDidChange();
}

void ITShadowScrollView::boundsDidChange() {
  const int top = verticalScrollBar()->value();
  const int content = widget() ? widget()->height() : 0;
  shadowView_->setTopMargin(top);
  shadowView_->setBottomMargin(content - (top + viewport()->height()));
}

void ITShadowScrollView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  shadowView_->setGeometry(rect());
  shadowView_->raise();
  boundsDidChange();
}

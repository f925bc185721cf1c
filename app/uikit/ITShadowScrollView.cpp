/*
 * Recomputes both margins from the vertical scroll bar whenever its value or range changes or the
 * area is resized, and hands them to the shadow view, which schedules its own repaint.
 */
#include "app/uikit/ITShadowScrollView.h"

#include <QScrollBar>

ITShadowScrollView::ITShadowScrollView(QWidget* parent)
    : QScrollArea(parent), shadowView_(new ITShadowView(this)) {
  setFrameShape(QFrame::NoFrame);
  placeShadow();
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { boundsDidChange(); });
  connect(verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { boundsDidChange(); });
  boundsDidChange();
}

void ITShadowScrollView::boundsDidChange() {
  const int top = verticalScrollBar()->value();
  const int content = widget() ? widget()->height() : 0;
  shadowView_->setTopMargin(top);
  // Content 500 high, scrolled to 120 in a viewport of 300, leaves 80 below. Without a widget the
  // result is not positive, which draws no bottom band.
  shadowView_->setBottomMargin(content - (top + viewport()->height()));
}

void ITShadowScrollView::placeShadow() {
  // Over the visible content, clear of the scroll bars.
  shadowView_->setGeometry(viewport()->geometry());
  shadowView_->raise();
}

void ITShadowScrollView::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  placeShadow();
  boundsDidChange();
}

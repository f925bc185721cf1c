/*
 * Passes mouse events to the base table and to an optional delegate. Moves, left presses and left
 * double clicks reach the base class first; right presses go to the delegate alone. With no
 * delegate set, right presses still stop here.
 */
#include "app/uikit/QVMouseActionTableView.h"

#include <QMouseEvent>

#include "app/uikit/QVMouseActionTableViewDelegate.h"

QVMouseActionTableView::QVMouseActionTableView(QWidget* parent) : QVTableView(parent) {
  // Without tracking, moves would arrive only while a button is held.
  viewport()->setMouseTracking(true);
}

bool QVMouseActionTableView::isLocationInside(QPointF windowLocation, QSizeF tableSize) {
  return windowLocation.x() > 0 && windowLocation.y() > 0 && windowLocation.x() < tableSize.width() &&
         windowLocation.y() < tableSize.height();
}

void QVMouseActionTableView::mouseMoveEvent(QMouseEvent* event) {
  QVTableView::mouseMoveEvent(event);
  if (!mouseDelegate_) return;
  const QPointF location = event->scenePosition();
  if (isLocationInside(location, size()))
    mouseDelegate_->mouseActionTableViewMouseMovedIntoLocation(*this, location);
  else
    mouseDelegate_->mouseActionTableViewMouseMovedOutOfViewToLoc(*this, location);
}

void QVMouseActionTableView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton) {
    if (mouseDelegate_)
      mouseDelegate_->mouseActionTableViewRightMouseDownAtLocation(*this, event->scenePosition());
    return;
  }
  QVTableView::mousePressEvent(event);
  if (event->button() == Qt::LeftButton && mouseDelegate_)
    mouseDelegate_->mouseActionTableViewMouseDownAtLocation(*this, event->scenePosition());
}

void QVMouseActionTableView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    // A second right click in quick succession is thus reported as another right press.
    mousePressEvent(event);
    return;
  }
  // Read first, as the base class's handling may lead to the rows changing.
  const int row = rowAt(event->position().toPoint().y());
  QVTableView::mouseDoubleClickEvent(event);
  if (mouseDelegate_) mouseDelegate_->mouseActionTableViewDoubleClickAtRow(*this, row);
}

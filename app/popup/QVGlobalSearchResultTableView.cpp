/*
 * Extends the section table so that a delegate hears of mouse moves, split into inside and outside
 * the view, and of presses. The base class handles each event first, and without a delegate
 * nothing more happens.
 */
#include "app/popup/QVGlobalSearchResultTableView.h"

#include <QMouseEvent>

QVGlobalSearchResultTableView::QVGlobalSearchResultTableView(QWidget* parent) : QVSectionTableView(parent) {
  // Qt otherwise sends move events only while a button is held, and hovering would go unnoticed.
  setMouseTracking(true);
  viewport()->setMouseTracking(true);
}

bool QVGlobalSearchResultTableView::isInside(QPointF location) const {
  // The edges count as outside: with a width of 200, x = 199 passes but 0 and 200 do not.
  return location.x() > 0 && location.y() > 0 && location.x() < width() && location.y() < height();
}

void QVGlobalSearchResultTableView::mouseMovedTo(QPointF location) {
  if (!mouseDelegate_) return;
  if (isInside(location))
    mouseDelegate_->globalSearchResultTableViewMouseMovedIntoLocation(*this, location);
  else
    mouseDelegate_->globalSearchResultTableViewMouseMovedOutOfViewToLoc(*this, location);
}

void QVGlobalSearchResultTableView::mouseDownAt(QPointF location) {
  if (mouseDelegate_) mouseDelegate_->globalSearchResultTableViewMouseDownAtLocation(*this, location);
}

void QVGlobalSearchResultTableView::mouseMoveEvent(QMouseEvent* event) {
  QVSectionTableView::mouseMoveEvent(event);
  mouseMovedTo(event->scenePosition());
}

void QVGlobalSearchResultTableView::mousePressEvent(QMouseEvent* event) {
  QVSectionTableView::mousePressEvent(event);
  mouseDownAt(event->scenePosition());
}

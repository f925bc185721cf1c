/*
 * Installs itself as an event filter on the parent and copies the parent's rectangle at each
 * resize; a change of parent moves the filter to the new one.
 */
#include "app/uikit/QVAutoLayoutView.h"

#include <QEvent>

QVAutoLayoutView::QVAutoLayoutView(QWidget* parent) : QWidget(parent) {
  followParent();
}

bool QVAutoLayoutView::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) followParent();
  return QWidget::event(event);
}

bool QVAutoLayoutView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == followed_ && event->type() == QEvent::Resize) setGeometry(followed_->rect());
  return QWidget::eventFilter(watched, event);
}

void QVAutoLayoutView::followParent() {
  // followed_ is a QPointer, so a parent already destroyed reads as null here.
  if (followed_) followed_->removeEventFilter(this);
  followed_ = parentWidget();
  if (!followed_) return;
  followed_->installEventFilter(this);
  setGeometry(followed_->rect());
}

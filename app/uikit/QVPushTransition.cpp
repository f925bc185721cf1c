/*
 * Switches a stacked container to another page at once and, where there is something to see,
 * animates both pages' positions side by side. The old page is shown again for the slide, then
 * hidden and put back when the group finishes.
 */
#include "app/uikit/QVPushTransition.h"

#include <QParallelAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QStackedWidget>

namespace {

QPropertyAnimation* Slide(QWidget* page, QPoint from, QPoint to, int milliseconds, QObject* parent) {
  auto* slide = new QPropertyAnimation(page, "pos", parent);
  slide->setStartValue(from);
  slide->setEndValue(to);
  slide->setDuration(milliseconds);
  slide->setEasingCurve(QEasingCurve::InOutQuad);
  return slide;
}

}  // namespace

void QVPushTransition::push(QStackedWidget& container, QWidget* next, Direction from, int milliseconds) {
  QWidget* current = container.currentWidget();
  container.setCurrentWidget(next);
  if (milliseconds <= 0 || !current || current == next || !container.isVisible()) return;
  // The container's layout hid the page it replaced: it stays shown until it has slid out.
  const int width = container.width();
  // In a container 400 wide, kFromRight starts the new page at 400 and sends the old one to -400.
  const QPoint in(from == kFromLeft ? -width : width, 0);
  current->show();
  auto* group = new QParallelAnimationGroup(&container);
  group->addAnimation(Slide(next, in, QPoint(0, 0), milliseconds, group));
  group->addAnimation(Slide(current, QPoint(0, 0), -in, milliseconds, group));
  // The QPointer covers a page deleted during the slide.
  QObject::connect(group, &QAbstractAnimation::finished, &container,
                   [container = &container, current = QPointer<QWidget>(current)] {
                     // A later push may have made the old page current again; it must then stay
                     // visible.
                     if (current && container->currentWidget() != current) current->hide();
                     if (current) current->move(0, 0);
                   });
  next->move(in);
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

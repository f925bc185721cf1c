/*
 * Paints the header bar: a filled shape with two rounded corners and, if asked, the window's title
 * over it. The colour and title are read at each paint, so a change shows only after an update;
 * setBackgroundColor and the window activation events ask for one.
 */
#include "app/uikit/QVCustomHeaderView.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

QVCustomHeaderView::QVCustomHeaderView(QWidget* parent) : QWidget(parent) {}

void QVCustomHeaderView::setBackgroundColor(const std::optional<QColor>& color) {
  backgroundColor_ = color;
  update();
}

bool QVCustomHeaderView::event(QEvent* event) {
  // The title's colour follows whether the window is the active one.
  if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate) update();
  return QWidget::event(event);
}

void QVCustomHeaderView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  // Rounded top corners, square bottom corners.
  QPainterPath path;
  path.moveTo(bounds.bottomLeft());
  path.lineTo(bounds.left(), bounds.top() + kCornerRadius);
  // Angles run anticlockwise from the right-hand side, so 180 with a sweep of -90 goes from the
  // left point up to the top. The box is twice the radius, 8 by 8.
  path.arcTo(QRectF(bounds.left(), bounds.top(), 2 * kCornerRadius, 2 * kCornerRadius), 180, -90);
  path.lineTo(bounds.right() - kCornerRadius, bounds.top());
  path.arcTo(QRectF(bounds.right() - 2 * kCornerRadius, bounds.top(), 2 * kCornerRadius, 2 * kCornerRadius),
             90, -90);
  path.lineTo(bounds.bottomRight());
  path.closeSubpath();
  painter.fillPath(path, backgroundColor_.value_or(QColor(Qt::white)));
  if (!drawTitle_) return;
  QFont font = painter.font();
  font.setPointSizeF(kTitleFontSize);
  painter.setFont(font);
  // Taken from the window at each paint; this view keeps no copy.
  const QString title = window()->windowTitle();
  painter.setPen(titleShadowColor());
  // The light copy, one point lower, has to be drawn first so that the title covers it.
  painter.drawText(bounds.translated(0, 1), Qt::AlignCenter, title);
  painter.setPen(titleColor(isActiveWindow()));
  painter.drawText(bounds, Qt::AlignCenter, title);
}

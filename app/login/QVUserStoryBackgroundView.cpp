/*
 * Paints the rounded backdrop behind the login flow; the constructor, both static getters and the
 * painting all read one colour pair held in a function-local static.
 */
#include "app/login/QVUserStoryBackgroundView.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "app/uikit/QVColorExtension.h"

namespace {

struct BackgroundColors {
  QColor start;
  QColor end;
};

// Read once, at the class's first use.
const BackgroundColors& Colors() {
  // A static local is initialised once, by whichever caller comes first.
  static const BackgroundColors colors = [] {
    const QColor color = QVColorExtension::isDarkMode() ? QVColorExtension::darkColor() : QColor(Qt::white);
    // Both ends get the same colour, so the gradient paints as a flat fill until they differ.
    return BackgroundColors{color, color};
  }();
  return colors;
}

}  // namespace

QVUserStoryBackgroundView::QVUserStoryBackgroundView(QWidget* parent) : QWidget(parent) {
  // Fixes the colours at creation rather than at the first paint.
  Colors();
}

QColor QVUserStoryBackgroundView::startColor() {
  return Colors().start;
}

QColor QVUserStoryBackgroundView::endColor() {
  return Colors().end;
}

void QVUserStoryBackgroundView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, Colors().start);
  gradient.setColorAt(1, Colors().end);
  painter.fillPath(path, gradient);
}

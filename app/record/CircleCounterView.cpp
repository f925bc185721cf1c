/*
 * Counts a number down to zero while a ring sweeps round it, using two chains of delayed steps on
 * the main loop. A start takes the first step of both chains at once, and each step posts its own
 * successor until the time reaches zero or running_ is cleared. The chains share timeInSeconds_:
 * the number's chain lowers it and both test it through endedAtZero. CircleDownCounter places a
 * counter on a view, acts as its delegate and deletes it at the end.
 */
#include "app/record/CircleCounterView.h"

#include <QPainter>
#include <QPainterPath>
#include <chrono>
#include <cmath>

#include "platform/MainLoop.h"

namespace {

constexpr int kSegments = 30;

std::chrono::milliseconds Milliseconds(float seconds) {
  return std::chrono::milliseconds(static_cast<int64_t>(std::lround(seconds * 1000.0f)));
}

}  // namespace

CircleCounterView::CircleCounterView(const QRect& frame, QWidget* parent) : QWidget(parent) {
  setGeometry(frame);
  setAttribute(Qt::WA_TranslucentBackground);
}

CircleCounterView::~CircleCounterView() = default;

void CircleCounterView::startWithSecondsIntervalFormat(float seconds, float interval, const QString& format) {
  timeFormatString = format;
  startWithSecondsInterval(seconds, interval);
}

void CircleCounterView::startWithSecondsInterval(float seconds, float interval) {
  timeInterval_ = interval > seconds ? seconds / 10 : interval;
  startWithSeconds(seconds);
}

void CircleCounterView::startWithSeconds(float seconds) {
  if (!(seconds > 0)) return;
  timeInSeconds_ = seconds;
  running_ = true;
  reported_ = false;
  circleSegs_ = 0;
  ringStep();
  // The first number step runs here, so 4 seconds show 3 at once; when the seconds equal the step,
  // the end is reported before this method returns.
  numberStep();
}

bool CircleCounterView::endedAtZero() {
  // Repeated float subtraction, such as taking 0.1 from 2 twenty times, need not land on exactly
  // 0, hence the tolerance.
  if (std::fabs(timeInSeconds_) >= 0.0001f) return false;
  circleSegs_ = kSegments - 1;
  timeInSeconds_ = 0;
  QWidget::update();
  if (!reported_ && parentWidget() && delegate_) {
    reported_ = true;
    delegate_->counterDownFinished(*this);
  }
  return true;
}

void CircleCounterView::stepAfter(float seconds, void (CircleCounterView::*step)()) {
  // The view may be deleted before the delay is over, so the posted step holds a weak reference to
  // alive_ and touches the view after the lock succeeds.
  std::weak_ptr<int> alive = alive_;
  MainLoop::Current()->PostDelayed(Milliseconds(seconds), [this, alive, step] {
    if (alive.lock()) (this->*step)();
  });
}

void CircleCounterView::ringStep() {
  if (!running_) return;
  circleSegs_ = (circleSegs_ + 1) % kSegments;
  if (endedAtZero()) return;
  stepAfter(circleTimeInterval / kSegments, &CircleCounterView::ringStep);
  // This repaint also brings the number's latest value to the screen, as numberStep asks for none
  // of its own before the end.
  QWidget::update();
}

void CircleCounterView::numberStep() {
  if (!running_) return;
  timeInSeconds_ -= timeInterval_;
  if (endedAtZero()) return;
  stepAfter(timeInterval_, &CircleCounterView::numberStep);
}

// The float reaches the format as a double, so timeFormatString must hold one floating-point
// conversion, such as %.0f.
QString CircleCounterView::text() const { return QString::asprintf(timeFormatString.toUtf8().constData(), timeInSeconds_); }

QFont CircleCounterView::defaultNumberFont() {
  QFont font("Helvetica Neue");
  font.setBold(true);
  font.setPixelSize(45);
  return font;
}

double CircleCounterView::ringRadius(double width, double borderWidth) {
  return static_cast<float>(width / 2 - borderWidth / 2 - 45);
}

void CircleCounterView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath background;
  background.addRoundedRect(QRectF(rect()), 10, 10);
  painter.fillPath(background, QColor::fromRgbF(0.1, 0.1, 0.1, 0.5));
  const double radius = ringRadius(width(), circleBorderWidth);
  // Angles counter-clockwise from the top (y up), as Qt's arcs count them
  // from three o'clock in 1/16 degrees.
  const double end = (circleSegs_ + 1.0) / kSegments * 360.0 - 90.0;
  // With circleSegs_ at 14, end is 15 / 30 * 360 - 90 = 90. A growing ring then runs from -90 to
  // 90, the right half, clockwise from the top; a shrinking one keeps 90 to 270, the left half. At
  // segment 29 end is 270: the first is closed, the second gone.
  const double from = circleIncre ? -90.0 : end;
  const double to = circleIncre ? end : 270.0;
  painter.setPen(QPen(circleColor, circleBorderWidth, Qt::SolidLine, Qt::FlatCap));
  const QRectF ring(width() / 2.0 - radius, height() / 2.0 - radius, 2 * radius, 2 * radius);
  // A y-up arc from "from" to "to" is, y down, the arc from −to to −from.
  painter.drawArc(ring, static_cast<int>(-to * 16), static_cast<int>((to - from) * 16));
  painter.setFont(numberFont);
  painter.setPen(numberColor);
  painter.drawText(rect(), Qt::AlignCenter, text());
}

// ---- CircleDownCounter ----

CircleDownCounter& CircleDownCounter::circleDownCounter() {
  static CircleDownCounter shared;
  return shared;
}

CircleCounterView* CircleDownCounter::circleViewInView(QWidget* view) {
  for (QObject* child : view->children()) {
    if (auto* counter = dynamic_cast<CircleCounterView*>(child)) return counter;
  }
  return nullptr;
}

void CircleDownCounter::removeCircleViewFromView(QWidget* view) { delete circleViewInView(view); }

QRect CircleDownCounter::frameOfCircleViewOfSize(const QSize& size, QWidget* view) {
  const QRect bounds = view->rect();
  return QRect(QPoint((bounds.width() - size.width()) / 2, (bounds.height() - size.height()) / 2), size);
}

CircleCounterView* CircleDownCounter::showCircleDownWithSeconds(float seconds, QWidget* view, const QSize& size,
                                                                int type) {
  removeCircleViewFromView(view);
  auto* counter = new CircleCounterView(frameOfCircleViewOfSize(size, view), view);
  // The delegate is set before the start because a count of a single step ends inside it.
  counter->setDelegate(&circleDownCounter());
  counter->show();
  switch (type) {
    case 0:
      counter->startWithSeconds(seconds);
      break;
    case 1:
      counter->startWithSecondsIntervalFormat(seconds, 0.1f, "%.1f");
      break;
    case 2:
      counter->circleIncre = true;
      counter->startWithSeconds(seconds);
      break;
    case 3:
      counter->circleIncre = true;
      counter->startWithSecondsIntervalFormat(seconds, 0.1f, "%.1f");
      break;
    default:
      break;
  }
  return counter;
}

// The call comes from inside the view's own step, so the deletion is left to the event loop.
void CircleDownCounter::counterDownFinished(CircleCounterView& view) { view.deleteLater(); }

/*
 * Runs queued steps one at a time from a single-shot timer, which tick() arms again while steps
 * remain; adding to an empty queue starts the timer and both clocks.
 */
#include "app/desktop/QVIdleSteps.h"

#include <QTimer>

QVIdleSteps::QVIdleSteps(QObject* parent) : QObject(parent), timer_(new QTimer(this)) {
  timer_->setSingleShot(true);
  timer_->setTimerType(Qt::PreciseTimer);
  timer_->setInterval(kTick);
  connect(timer_, &QTimer::timeout, this, [this] { tick(); });
}

void QVIdleSteps::add(std::initializer_list<Step> steps) {
  if (steps_.empty()) start();
  steps_.insert(steps_.end(), steps);
}

void QVIdleSteps::addFirst(Step step) {
  if (steps_.empty()) start();
  steps_.push_front(std::move(step));
}

void QVIdleSteps::start() {
  onTime_ = 0;
  stepWaiting_.start();
  tickStarted_.start();
  timer_->start();
}

void QVIdleSteps::clear() {
  steps_.clear();
  timer_->stop();
}

void QVIdleSteps::tick() {
  if (steps_.empty()) return;
  // With both constants at 50 ms, a tick 90 ms after arming is on time and one at 101 ms starts
  // the count again.
  const bool late = tickStarted_.elapsed() > (kTick + kLate).count();
  onTime_ = late ? 0 : onTime_ + 1;
  if (onTime_ >= 2 || stepWaiting_.elapsed() > kLongestWait.count()) {
    onTime_ = 0;
    // Taken off the queue first, so the step may itself add or clear steps.
    const Step step = std::move(steps_.front());
    steps_.pop_front();
    stepWaiting_.start();
    step();
  }
  // A step may have cleared or added steps.
  if (!steps_.empty() && !timer_->isActive()) {
    tickStarted_.start();
    timer_->start();
  }
}

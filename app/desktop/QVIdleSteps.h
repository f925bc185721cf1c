// Work that can wait, done in steps while the main loop is idle: a step runs
// once a short timer has fired on time twice in a row, that is once nothing
// has kept the loop busy or blocked for a tenth of a second; the next step
// waits for the next such moment. A step that has waited longer than
// kLongestWait runs at the next tick all the same, so that a machine never
// idle still gets it done. The timer runs only while steps wait. Whoever
// needs a step's work sooner does that work itself: write steps so that
// running one whose work is done does nothing. Main thread.
#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <chrono>
#include <deque>
#include <functional>

class QTimer;

class QVIdleSteps final : public QObject {
 public:
  using Step = std::function<void()>;
  static constexpr std::chrono::milliseconds kTick{50};
  // A tick later than this found the loop busy (a loaded machine alone
  // makes a tick late by less).
  static constexpr std::chrono::milliseconds kLate{50};
  static constexpr std::chrono::milliseconds kLongestWait{5000};

  explicit QVIdleSteps(QObject* parent = nullptr);

  // Queues the steps after those that wait.
  void add(std::initializer_list<Step> steps);
  // Queues a step before those that wait: the rest of a step's work.
  void addFirst(Step step);
  // Drops the steps that wait.
  void clear();
  bool pending() const { return !steps_.empty(); }

 private:
  // The timer's first tick, for steps added while none waited.
  void start();
  void tick();

  QTimer* timer_;
  QElapsedTimer tickStarted_;
  QElapsedTimer stepWaiting_;
  int onTime_ = 0;
  std::deque<Step> steps_;
};

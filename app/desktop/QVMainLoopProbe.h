// How long the main thread keeps input waiting, for the bench: each task (one
// turn of the loop, from the first event after it blocked until it is about
// to block again) by wall time and by the thread's CPU time, with the event
// that took longest in it; the lateness of a 10 ms timer; and the delay of
// each key and button press from the X server's stamp to its dispatch. Tasks
// and lateness of at least kReported are told, and every press. The timer
// runs only from a reported task until kQuiet has passed without one, so that
// a client left alone wakes no more for it, and its stop is told (a bench
// counts the client's own wake-ups only then). Made on the main thread after the
// application object; main.cpp makes one when QV_MAIN_LOOP_PROBE is set.
#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class QTimer;

class QVMainLoopProbe final : public QObject {
 public:
  using Duration = std::chrono::duration<double, std::milli>;
  struct Task {
    Duration wall, cpu;
    // The receiver's class and the event's type of the longest event, and
    // for a widget inside a window the window's class ("QLabel event 12 in
    // QVAboutWindow").
    std::string longest;
    Duration longestWall;
  };
  struct Sink {
    std::function<void(const Task&)> task;
    std::function<void(Duration late)> late;
    // "key" or "button".
    std::function<void(const char* kind, Duration delay)> input;
    // The timer stopped.
    std::function<void()> stopped;
  };
  static constexpr std::chrono::milliseconds kReported{10};
  static constexpr std::chrono::milliseconds kTick{10};
  static constexpr std::chrono::seconds kQuiet{2};

  // The sink's functions that are empty write lines to the log.
  explicit QVMainLoopProbe(Sink sink = {}, QObject* parent = nullptr);
  ~QVMainLoopProbe() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void aboutToBlock();
  void tick();
  // Ends the event under way at now, keeping it when it is the task's longest.
  void closeEvent(qint64 now);

  Sink sink_;
  QTimer* timer_;
  // Microseconds on this clock.
  QElapsedTimer clock_;
  QElapsedTimer sinceReported_;
  qint64 lastTick_ = 0;
  // The task under way: -1 while the loop waits.
  qint64 taskStart_ = -1;
  double cpuAtBlock_ = 0;
  // The event under way and the longest one of the task; class names are
  // the meta-objects' own strings.
  qint64 eventStart_ = -1;
  const char* receiver_ = nullptr;
  const char* window_ = nullptr;
  int type_ = 0;
  qint64 longestWall_ = 0;
  const char* longestReceiver_ = nullptr;
  const char* longestWindow_ = nullptr;
  int longestType_ = 0;
  // The last press told (its stamp, doubled, plus one for a key), so that
  // one press filtered at each receiver it passes is told once.
  uint64_t lastPress_ = 0;
};

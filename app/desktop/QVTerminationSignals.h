// SIGTERM, SIGINT and SIGHUP (the desktop's session ending, a plain kill)
// quit the application through its event loop, so that aboutToQuit's steps
// run as for the menu's Quit. Main thread, after the application object; one
// at a time. A signal ends the application's event loop even when it was
// taken in a loop left before that one ran; a process that has not ended
// "grace" after the first signal (its main thread held outside any event
// loop) ends at once, with a failure code. A signal while the quit steps run
// leaves them to finish.
#pragma once

#include <QObject>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class QSocketNotifier;
class QTimer;

class QVTerminationSignals final : public QObject {
 public:
  static constexpr std::chrono::milliseconds kGrace = std::chrono::seconds(20);

  explicit QVTerminationSignals(std::chrono::milliseconds grace = kGrace, QObject* parent = nullptr);
  // The signals' earlier handling comes back.
  ~QVTerminationSignals() override;
  QVTerminationSignals(const QVTerminationSignals&) = delete;
  QVTerminationSignals& operator=(const QVTerminationSignals&) = delete;

 private:
  // Ends the process unless it ends on its own within the grace.
  void armWatchdog();

  QSocketNotifier* notifier_ = nullptr;
  QTimer* endAgain_ = nullptr;
  bool quitStepsRun_ = false;
  const std::chrono::milliseconds grace_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool released_ = false;
  std::thread watchdog_;
};

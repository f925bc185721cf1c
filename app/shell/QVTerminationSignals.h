// SIGTERM, SIGINT and SIGHUP (the desktop's session ending, a plain kill)
// quit the application through its event loop, so that aboutToQuit's steps
// run as for the menu's Quit. Main thread, after the application object; one
// at a time. A signal ends the application's event loop even when it was
// taken in a loop left before that one ran.
#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

class QVTerminationSignals final : public QObject {
 public:
  explicit QVTerminationSignals(QObject* parent = nullptr);
  // The signals' earlier handling comes back.
  ~QVTerminationSignals() override;
  QVTerminationSignals(const QVTerminationSignals&) = delete;
  QVTerminationSignals& operator=(const QVTerminationSignals&) = delete;

 private:
  QSocketNotifier* notifier_ = nullptr;
  QTimer* endAgain_ = nullptr;
};

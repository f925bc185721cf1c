// SIGTERM, SIGINT and SIGHUP (the desktop's session ending, a plain kill)
// quit the application through its event loop, so that aboutToQuit's steps
// run as for the menu's Quit. Main thread, after the application object; one
// at a time.
#pragma once

#include <QObject>

class QSocketNotifier;

class QVTerminationSignals final : public QObject {
 public:
  explicit QVTerminationSignals(QObject* parent = nullptr);
  // The signals' earlier handling comes back.
  ~QVTerminationSignals() override;
  QVTerminationSignals(const QVTerminationSignals&) = delete;
  QVTerminationSignals& operator=(const QVTerminationSignals&) = delete;

 private:
  QSocketNotifier* notifier_ = nullptr;
};

// An application-wide watch of key presses that calls back on Escape and
// lets every key press go on to where it was going. Removed when stopped or
// destroyed; a monitor may be stopped from its own call back, but destroyed
// only later (deleteLater). Main thread.
#pragma once

#include <QObject>
#include <functional>

class QVClipKeyMonitor final : public QObject {
 public:
  explicit QVClipKeyMonitor(std::function<void()> onEscape);
  ~QVClipKeyMonitor() override;
  void stop();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::function<void()> onEscape_;
};

// The manual-upgrade progress window: a frameless rounded panel with the
// application's icon, a progress indicator and a line of text, and a close
// button in its top-left corner that shows once the upgrade has ended. Also
// the meeting plug-in's progress window. Made hidden. Main thread.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QPropertyAnimation;

class QVManualUpgradeProgressWindowController : public QWidget {
 public:
  QVManualUpgradeProgressWindowController();

  // Shows the window, fading it in.
  void showWindowWithAnimation();
  // Fades the window out, closes it, then calls completion (when given).
  void closeWindowWithCompletion(std::function<void()> completion);
  // 0 to 1.
  void setProgress(double fraction);
  void showMessage(const QString& message);
  void stopIndicator();
  void enableCloseButton(bool enable);
  bool isWindowVisible() const { return isVisible(); }

  QPushButton* closeButton() const { return closeButton_; }
  QProgressBar* progressIndicator() const { return progressIndicator_; }
  QLabel* textField() const { return textField_; }

  static constexpr int kWidth = 360;
  static constexpr int kHeight = 120;
  static constexpr int kCloseButtonInset = 8;
  // The indicator's steps from 0 to 1.
  static constexpr int kProgressSteps = 1000;

 private:
  QPushButton* closeButton_;
  QProgressBar* progressIndicator_;
  QLabel* textField_;
  QPointer<QPropertyAnimation> fade_;
};

// The sign-up step in which the new user types the code mailed to them: a
// card with a picture, a title, an explanation, the four-box code entry, a
// spinner, Resend (locked for 30 s after each send) and Back, and the result
// badge over the card. It makes no request: its owner's blocks do, and the
// owner hands back the result. Its delays run on the main loop and are
// dropped with the view. Main thread.
#pragma once

#include <QLabel>
#include <QWidget>
#include <functional>

class QVCursorButton;
class QVLineSpinnerView;
class QVVerifyCenterView;
class QVVerifyTextView;

// The picture behind the card: dragging it moves the window.
class QVUserStoryLogoImageView : public QLabel {
 public:
  explicit QVUserStoryLogoImageView(QWidget* parent = nullptr);
};

class QVEmailVerifyView : public QWidget {
 public:
  static constexpr int kResendLockMilliseconds = 30000;
  static constexpr int kResultMilliseconds = 1500;

  explicit QVEmailVerifyView(QWidget* parent = nullptr);

  std::function<void(QObject* sender)> resendButtonClicked;
  std::function<void(QObject* sender)> backButtonClicked;
  std::function<void(const QString& code)> verifyEmailWithCode;

  bool canResendBtnActive() const { return canResendBtnActive_; }
  const QString& verifyCode() const { return verifyCode_; }
  QVVerifyTextView* verifyTextView() const { return verifyTextView_; }
  QVCursorButton* resendButton() const { return resendButton_; }
  QWidget* resendCodeButton() const { return resendCodeButton_; }
  QVCursorButton* backButton() const { return backButton_; }
  QVVerifyCenterView* centerView() const { return centerView_; }
  QVLineSpinnerView* progressIndicator() const { return progressIndicator_; }

  // Starts a 30-second Resend lock; the owner calls it each time it shows
  // the view.
  void resetResnedButton();
  // 0 wrong, 1 accepted, 2 expired.
  void verifyEmailCompletedWithType(unsigned type);
  void startAnimation();
  void stopAnimation();
  void setResnedButtonEnable(bool enable);

  void resendCodeButtonClick(QObject* sender);
  void backButtonClick(QObject* sender);
  void codeCompleted(const QString& code);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Runs the task after the delay unless the view is gone by then.
  void afterDelay(int milliseconds, std::function<void()> task);

  bool canResendBtnActive_ = false;
  QString verifyCode_;
  QVUserStoryLogoImageView* backImageView_;
  QWidget* contentView_;
  QVVerifyTextView* verifyTextView_;
  QVLineSpinnerView* progressIndicator_;
  QWidget* resendCodeButton_;
  QVCursorButton* resendButton_;
  QVCursorButton* backButton_;
  QVVerifyCenterView* centerView_;
};

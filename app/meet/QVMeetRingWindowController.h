// The window of an incoming meeting: a ring sound played once, who or what
// calls under an avatar with two growing rings, "Calling...", and Accept and
// Dismiss, told to the delegate once (either stops the sound). It watches the meeting's join status for as long as it lives:
// it closes (fading out) when the user entered the meeting or the meeting
// ended, and shows again when the user has not joined. Main thread; the
// delegate must outlive it.
#pragma once

#include <QSoundEffect>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/meet/QVMeetRingRules.h"
#include "app/meet/QVMeetRingWindow.h"
#include "model/meet/QVMeetStatusModelDelegate.h"

class QLabel;
class QPushButton;
class QVAvatarImageView;

class QVMeetRingWindowControllerDelegate {
 public:
  virtual ~QVMeetRingWindowControllerDelegate() = default;
  virtual void meetRingWindowControllerAcceptMeetWithSessionKey(const std::string& sessionKey) = 0;
  virtual void meetRingWindowControllerDeclineMeetWithSessionKey(const std::string& sessionKey) = 0;
};

// What the window uses of the model layer.
struct QVMeetRingParts {
  // Starts the join-status subscription of the meeting (session key, binder
  // id), reporting to the delegate until the result is dropped; none: not
  // watched.
  std::function<std::shared_ptr<void>(QVMeetStatusModelDelegate&, const std::string&, const std::string&)>
      makeStatusModel;
  // The binder of the id as the user's binder list knows it; none: unknown.
  std::function<QVRingCaller(const std::string& binderId)> findCaller;
};

class QVMeetRingWindowController final : public QWidget,
                                         public QVMeetRingWindow,
                                         public QVMeetStatusModelDelegate {
 public:
  QVMeetRingWindowController(QVNotificationUserInfoModel record, QVMeetRingWindowControllerDelegate* delegate,
                             const QVMeetRingParts& parts);
  ~QVMeetRingWindowController() override;

  // Shown and centred unless visible already, at full opacity.
  void showMeetRingWindow() override;
  // Fades out and closes when visible.
  void closeMeetRingWindow() override;
  void orderFront() override;

  void meetStatusModelDidUserEnterMeet(QVMeetStatusModel&) override { closeMeetRingWindow(); }
  void meetStatusModelUserNotJoin(QVMeetStatusModel&) override { showMeetRingWindow(); }
  void meetStatusModelDidSessionEnd(QVMeetStatusModel&) override { closeMeetRingWindow(); }

  void acceptButtonClick();
  void declineButtonClick();

  const QVNotificationUserInfoModel& notificationUserInfoModel() const { return record_; }
  QPushButton* acceptButton() const { return acceptButton_; }
  QPushButton* declineButton() const { return declineButton_; }
  QLabel* topicTextField() const { return topicTextField_; }
  QLabel* statusTextField() const { return statusTextField_; }
  QVAvatarImageView* avatarImageView() const { return avatarImageView_; }
  // The ring sound, played once from the window's making.
  const QSoundEffect& audioPlayer() const { return audioPlayer_; }
  // The ring animation's time in seconds (tests and pictures set it).
  double animationTime() const { return animationTime_; }
  void setAnimationTime(double seconds);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void fillWindow(const QVMeetRingParts& parts);
  void chooseButton(bool accept);

  QVNotificationUserInfoModel record_;
  QVMeetRingWindowControllerDelegate* delegate_;
  std::shared_ptr<void> meetSatusModel_;
  QVAvatarImageView* avatarImageView_ = nullptr;
  QLabel* topicTextField_ = nullptr;
  QLabel* statusTextField_ = nullptr;
  QPushButton* acceptButton_ = nullptr;
  QPushButton* declineButton_ = nullptr;
  QSoundEffect audioPlayer_;
  QVariantAnimation rings_;
  double animationTime_ = 0;
  QVariantAnimation fade_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

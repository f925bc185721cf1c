// What a click on a desktop notification or a ring window's button does in
// the application: the application manager opens, joins or accepts, opens a
// ring window for an incoming meeting and closes it on Dismiss. Main thread;
// the manager must outlive it.
#pragma once

#include "app/meet/QVMeetRingWindowController.h"
#include "app/notify/QVUserNotificationCenter.h"
#include "app/shell/QVAppManager.h"

class QVAppNotificationDelegate final : public QVUserNotificationCenterDelegate,
                                        public QVMeetRingWindowControllerDelegate {
 public:
  explicit QVAppNotificationDelegate(QVAppManager& manager) : manager_(manager) {}

  void userNotificationCenterAcceptBinderWithId(QVUserNotificationCenter&, const std::string& binderId) override {
    manager_.acceptBinderWithId(binderId);
  }
  void userNotificationCenterShowMeetRingWindowWithModel(QVUserNotificationCenter&,
                                                         const QVNotificationUserInfoModel& model) override {
    manager_.showMeetRingWindowWithModel(model);
  }
  void userNotificationCenterJoinMeet(QVUserNotificationCenter&, const std::string& sessionKey) override {
    manager_.joinMeetWithSessionKey(sessionKey);
  }
  void userNotificationCenterOpenMainWinowWithBoardId(QVUserNotificationCenter&,
                                                     const std::string& binderId) override {
    manager_.openMainWinowWithBoardId(binderId);
  }
  void userNotificationCenterOpenTimeline(QVUserNotificationCenter&) override {
    manager_.userNotificationCenterOpenTimeline();
  }
  void meetRingWindowControllerAcceptMeetWithSessionKey(const std::string& sessionKey) override {
    manager_.meetRingAccept(sessionKey);
  }
  void meetRingWindowControllerDeclineMeetWithSessionKey(const std::string& sessionKey) override {
    manager_.meetRingDecline(sessionKey);
  }

 private:
  QVAppManager& manager_;
};

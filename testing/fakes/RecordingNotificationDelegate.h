// A notification centre's delegate that records each call as a line of text
// ("accept B1", "ring B1 S1 Weekly", "join S1", "open B1", "timeline").
#pragma once

#include <string>
#include <vector>

#include "app/notify/QVUserNotificationCenter.h"

namespace qvfake {

class RecordingNotificationDelegate final : public QVUserNotificationCenterDelegate {
 public:
  void userNotificationCenterAcceptBinderWithId(QVUserNotificationCenter&, const std::string& id) override {
    calls.push_back("accept " + id);
  }
  void userNotificationCenterShowMeetRingWindowWithModel(QVUserNotificationCenter&,
                                                         const QVNotificationUserInfoModel& model) override {
    calls.push_back("ring " + model.binderId + " " + model.sessionKey + " " + model.meetName);
  }
  void userNotificationCenterJoinMeet(QVUserNotificationCenter&, const std::string& key) override {
    calls.push_back("join " + key);
  }
  void userNotificationCenterOpenMainWinowWithBoardId(QVUserNotificationCenter&, const std::string& id) override {
    calls.push_back("open " + id);
  }
  void userNotificationCenterOpenTimeline(QVUserNotificationCenter&) override { calls.push_back("timeline"); }

  std::vector<std::string> calls;
};

}  // namespace qvfake

// The waiting room of a personal meeting room, by its meeting key: the room's
// subscription, which names the room's binder once it is open; two subscribed
// lists of waiting users (all, and those still pending); approval, denial,
// joining and leaving; and the automatic denial of a waiting user not
// approved within 60 seconds. Made with create; main thread only.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "model/common/QVNotificationCenter.h"
#include "model/meet/QVLiveSessionModel.h"
#include "model/meet/QVMeetRoomModelDelegate.h"
#include "model/meet/QVWaitingRoster.h"

class QVMeetRoomModel : public QVLiveSessionModel {
 public:
  // How long a waiting user may wait for approval, from its creation.
  static constexpr std::chrono::seconds kWaitLimit{60};

  QVMeetRoomModel(Passkey key, const std::string& binderId) : QVLiveSessionModel(key, binderId) {}
  // Ends the room subscription and stops following ends and leaves.
  ~QVMeetRoomModel() override;

  // initWithMeetID:delegate:; subscribes the room unless the key is empty.
  static std::shared_ptr<QVMeetRoomModel> create(const std::string& meetId,
                                                 const std::shared_ptr<QVMeetRoomModelDelegate>& delegate);

  const std::string& meetID() const { return meetID_; }
  // Empty until the room's subscription names it.
  const std::string& binderID() const { return binderID_; }
  std::string roomName() const { return propertyStringValueWithName("topic", binderID_); }
  // The room is open: its binder is known.
  bool meetStarted() const { return !binderID_.empty(); }
  // 2 (loaded) once the binder is known, else 0.
  int state() const { return binderID_.empty() ? 0 : 2; }
  const std::string& subscribeRequestId() const { return subscribeRequestId_; }

  // Copies of the kept lists; the first call subscribes a list.
  QVEntityList<QVWaitingRoster> allWaitingRosters();
  QVEntityList<QVWaitingRoster> pendingRosters();

  void joinRoomWithName(const std::string& name, Completion completion);
  // Sent also, without a completion, for each other pending entry of the
  // same person.
  void updateWaitingRoster(const std::shared_ptr<QVWaitingRoster>& roster, int status, Completion completion);
  void leaveRoomWithCompletionHandler(Completion completion);
  // False, and denied at once, for a waiting user past the wait limit;
  // otherwise true, and denied at the limit unless approved by then. Each
  // waiting user is checked once, whichever list takes it in first.
  bool isValidRoster(const std::shared_ptr<QVWaitingRoster>& roster);

  void subscribe();
  void unSubscribe();
  // An end or leave of the meeting of that object id renews the room's subscription.
  void meetDidEndOrLeave(const std::string& objectId);

 private:
  // One subscribed list of waiting users.
  struct WaitingList {
    explicit WaitingList(bool pendingOnly) : pending(pendingOnly) {}
    const bool pending;
    std::optional<QVEntityList<QVWaitingRoster>> array;
    QVEntityMap<QVWaitingRoster> map;
    std::string requestId;
    bool filling = false;
  };
  std::shared_ptr<QVMeetRoomModel> self() {
    return std::static_pointer_cast<QVMeetRoomModel>(shared_from_this());
  }
  QVEntityList<QVWaitingRoster> listed(WaitingList& list);
  void fill(WaitingList& list, const QVISDKResponseData& data);
  void update(WaitingList& list, const QVISDKResponseData& data);
  // Ends the list's subscription and forgets it.
  void drop(WaitingList& list);
  void handleRoomAnswer(const QVErrorOpt& error, const QVISDKResponsePtr& response);
  void deny(const std::shared_ptr<QVWaitingRoster>& roster) {
    updateWaitingRoster(roster, QVWaitingRoster::kStatusDenied, nullptr);
  }
  void sendStatus(const std::string& rosterId, int status, Completion completion);

  std::weak_ptr<QVMeetRoomModelDelegate> meetRoomDelegate_;
  std::string meetID_;
  std::string binderID_;
  std::string subscribeRequestId_;
  WaitingList all_{false};
  WaitingList pendingList_{true};
  // The outcome of each waiting user's check, by roster id.
  std::map<std::string, bool> checked_;
  QVNotificationCenter::ObserverId observer_ = 0;
};

// Watches the signed-in user's join status of one meeting, by its meeting
// key, for the ring window of an incoming call: not joined, a roster
// entering, the end. A live session model that runs none of the session's
// operations and loads no binder. Made with create; main thread only.
#pragma once

#include <memory>
#include <string>

#include "model/meet/QVLiveSessionModel.h"
#include "model/meet/QVMeetStatusModelDelegate.h"

class QVMeetStatusModel : public QVLiveSessionModel {
 public:
  QVMeetStatusModel(Passkey key, const std::string& binderId) : QVLiveSessionModel(key, binderId) {}
  // Ends the subscription.
  ~QVMeetStatusModel() override;

  // initWithDelegate:sessionKey:binderID:; subscribes at once.
  static std::shared_ptr<QVMeetStatusModel> create(const std::shared_ptr<QVMeetStatusModelDelegate>& delegate,
                                                   const std::string& sessionKey, const std::string& binderId);

  std::shared_ptr<QVMeetStatusModelDelegate> meetStatusDelegate() const { return meetStatusDelegate_.lock(); }
  void setMeetStatusDelegate(const std::shared_ptr<QVMeetStatusModelDelegate>& delegate) {
    meetStatusDelegate_ = delegate;
  }
  const std::string& statusSessionKey() const { return statusSessionKey_; }
  void setStatusSessionKey(std::string key) { statusSessionKey_ = std::move(key); }
  // The subscription's request id; empty while none is held.
  const std::string& subscribeRequestId() const { return subscribeRequestId_; }

  // Nothing while a subscription is held; a refused one is not held.
  void subscribe();
  // Ends the subscription held, if any; a later subscribe starts a new one.
  void unsubscribe();
  // One answer of the subscription.
  void handleStatusUpdate(const QVISDKResponseData& data);

 private:
  std::weak_ptr<QVMeetStatusModelDelegate> meetStatusDelegate_;
  std::string statusSessionKey_;
  std::string subscribeRequestId_;
};

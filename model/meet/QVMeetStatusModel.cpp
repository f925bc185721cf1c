// The join status subscription of one meeting and the three calls it makes.
#include "model/meet/QVMeetStatusModel.h"

#include <utility>

#include "model/bridge/QVModelWrapper.h"
#include "model/records/QVString.h"

QVMeetStatusModel::~QVMeetStatusModel() { unsubscribe(); }

std::shared_ptr<QVMeetStatusModel> QVMeetStatusModel::create(const std::shared_ptr<QVMeetStatusModelDelegate>& delegate,
                                                             const std::string& sessionKey,
                                                             const std::string& binderId) {
  // A binder implementation of its own that is never told to load.
  auto model = makeHandle<QVMeetStatusModel>(binderId, nullptr, false);
  // The key and the delegate must be in place before subscribe(), which puts the key into its
  // request at once. It can't run in the constructor either, because it calls shared_from_this,
  // which needs the finished shared pointer.
  model->statusSessionKey_ = sessionKey;
  model->meetStatusDelegate_ = delegate;
  model->subscribe();
  return model;
}

void QVMeetStatusModel::subscribe() {
  if (!subscribeRequestId_.empty()) return;
  QVISDKRequest request;
  request.setRequestType("SUBSCRIBE_MEET_JOIN_STATUS");
  request.setRequestId(QVString::GUID());
  request.addDataWithKey("meet_key", statusSessionKey_);
  // Copied out here because the request is moved into the send below.
  const std::string requestId = request.requestId();
  // The callback holds the model weakly. A strong reference would keep the model alive for as long
  // as the callback is kept, and the destructor that ends the subscription would not run.
  const std::weak_ptr<QVMeetStatusModel> weak = std::static_pointer_cast<QVMeetStatusModel>(shared_from_this());
  const QVISDKResponsePtr answer =
      sendRetrieveUpdateRequest(std::move(request), [weak](const QVErrorOpt&, const QVISDKResponsePtr& response) {
        const std::shared_ptr<QVMeetStatusModel> model = weak.lock();
        const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
        if (model && data) model->handleStatusUpdate(*data);
      });
  // A null answer counts as held; just an immediate kCodeFailed leaves the id empty, so that the
  // next subscribe() sends again.
  if (!answer || answer->code() != QVISDKResponse::kCodeFailed) subscribeRequestId_ = requestId;
}

void QVMeetStatusModel::unsubscribe() {
  if (subscribeRequestId_.empty()) return;
  // Cleared before anything is sent, so a second call, or the destructor after an explicit
  // unsubscribe, stops at the check above.
  const std::string requestId = std::exchange(subscribeRequestId_, std::string());
  QVISDKRequest request;
  request.setRequestType("UNSUBSCRIBE_MEET_JOIN_STATUS");
  // The end carries the subscription's own request id, not a new one.
  request.setRequestId(requestId);
  request.addDataWithKey("meet_key", statusSessionKey_);
  // The destructor comes through here too, when shared_from_this would throw, so this function
  // takes no shared pointer to the model.
  if (const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance()) {
    std::string ignored;
    wrapper->sendRequest(request.serializeAsString().value_or(std::string()), requestId, &ignored, nullptr);
  }
  cancleRetrieveUpdateWithRequestId(requestId);
}

void QVMeetStatusModel::handleStatusUpdate(const QVISDKResponseData& data) {
  // Locked once for the whole update, so the delegate outlives both loops even if one of its calls
  // drops its last other owner.
  const std::shared_ptr<QVMeetStatusModelDelegate> delegate = meetStatusDelegate();
  if (!delegate) return;
  // Rosters go before events whatever their order in the update: one with MEET_ENDED and an added
  // roster reports the entering first, then the end.
  if (const auto rosters = data.datasWithKey("rosters")) {
    for (const QVISDKResponseData& roster : *rosters) {
      if (roster.operationType() == QVISDKResponseData::kOperationAdd) delegate->meetStatusModelDidUserEnterMeet(*this);
    }
  }
  if (const auto events = data.datasWithKey("event")) {
    for (const QVISDKResponseData& event : *events) {
      const std::string name = event.stringValueWithKey("name").value_or(std::string());
      if (name == "MEET_STATUS_USER_NOT_JOINED") {
        delegate->meetStatusModelUserNotJoin(*this);
      } else if (name == "MEET_ENDED") {
        delegate->meetStatusModelDidSessionEnd(*this);
      }
    }
  }
}

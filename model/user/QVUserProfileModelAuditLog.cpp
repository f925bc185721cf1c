// The profile model's subscription of the user's audit log.
#include <utility>

#include "model/bridge/QVModelWrapper.h"
#include "model/feed/QVAuditLog.h"
#include "model/records/QVString.h"
#include "model/user/QVUserProfileModel.h"
#include "model/user/QVUserProfileModelDelegate.h"

// Subscribes the model to the user's audit log and ends that subscription again.
// auditLogSubscribeRequestId_ is the state both methods share: non-empty means subscribed, and it
// ties the handler to the subscription that created it. One handler receives everything: an error
// or a response without an action id settles the caller's completion, while a response with one
// goes to the delegate as a log entry.
void QVUserProfileModel::subscribeAuditLogWithCompletionHandler(Completion completion) {
  if (!auditLogSubscribeRequestId_.empty()) {
    // Already subscribed: that is the outcome the caller waits for.
    if (completion) completion(std::nullopt);
    return;
  }
  QVISDKRequest request = makeRequest("SUBSCRIBE_USER_AUDIT_LOG", objectId());
  request.setRequestId(QVString::GUID());
  // Stored before sending, so an error that reaches the handler early still finds the id it has to
  // clear.
  auditLogSubscribeRequestId_ = request.requestId();
  const std::weak_ptr<QVUserProfileModel> weak = std::static_pointer_cast<QVUserProfileModel>(shared_from_this());
  // The completion answers the first outcome only; entries keep coming after it.
  auto pending = std::make_shared<Completion>(std::move(completion));
  const auto answer = [pending](const QVErrorOpt& error) {
    // Moved out and reset before the call, because a moved-from function object may still test as
    // set. A later outcome, or one arriving from within the completion, then finds nothing to
    // call.
    const Completion told = std::move(*pending);
    *pending = nullptr;
    if (told) told(error);
  };
  const std::string requestId = request.requestId();
  sendRetrieveUpdateRequest(std::move(request), [weak, answer, requestId](const QVErrorOpt& error,
                                                                          const QVISDKResponsePtr& response) {
    const std::shared_ptr<QVUserProfileModel> self = weak.lock();
    if (error) {
      // The ids are compared because an unsubscribe and a new subscribe may have happened since: a
      // late error of the old request must not clear the new id.
      if (self && self->auditLogSubscribeRequestId_ == requestId) self->auditLogSubscribeRequestId_.clear();
      return answer(error);
    }
    const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
    const std::optional<QVISDKResponseData> entry = data ? data->dataWithKey("audit_log") : std::nullopt;
    QVAuditLog log;
    if (entry) {
      log.setBinderID(entry->stringValueWithKey("board_id").value_or(std::string()));
      log.setActionType(static_cast<int64_t>(entry->unit64ValueWithKey("action_id")));
      log.setFeedSequence(entry->unit64ValueWithKey("feed_id"));
      log.setExtraInfo(entry->dictionaryValueWithKey("extra_info").value_or(Json::Value()));
    }
    // An action id of 0 marks a plain acknowledgement: it settles the completion and the delegate
    // hears nothing. With action_id 7 the entry goes to the delegate instead, and the completion
    // stays pending.
    if (log.actionType() == 0) return answer(std::nullopt);
    const std::shared_ptr<QVUserProfileModelDelegate> listener = self ? self->delegate() : nullptr;
    if (listener) listener->userProfileModelDidAuditLogCreated(*self, log);
  });
}

void QVUserProfileModel::unSubscribeAuditLogWithCompletionHandler(Completion completion) {
  QVISDKRequest request = makeRequest("UNSUBSCRIBE_USER_AUDIT_LOG", objectId());
  // Under the subscription's id, whose handler makes way first: the wrapper
  // takes no second handler for an id.
  request.setRequestId(auditLogSubscribeRequestId_.empty() ? QVString::GUID() : auditLogSubscribeRequestId_);
  if (const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance()) {
    wrapper->cancelUpdatesWithRequestId(auditLogSubscribeRequestId_);
  }
  // Cleared only after the request and the cancel have used it, and whatever the command's
  // outcome, so the next subscribe starts afresh under a new id.
  auditLogSubscribeRequestId_.clear();
  sendCommandRequest(std::move(request), std::move(completion));
}

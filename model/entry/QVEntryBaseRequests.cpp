// The entity's requests: commands, subscriptions and resource fetches, and
// ending them with the entity.
#include <algorithm>
#include <utility>

#include "core/request/QVHandlerResult.h"
#include "model/bridge/QVCommandSender.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/entry/QVEntryBase.h"
#include "model/records/QVString.h"

namespace {

// Drops every copy of the id and does nothing when it is absent. The id must not refer to an
// element of the same vector, since std::remove moves elements while it still compares with it.
void Remove(std::vector<std::string>& ids, const std::string& id) {
  ids.erase(std::remove(ids.begin(), ids.end(), id), ids.end());
}

// One subscription's answers: every success to the handler, the first
// failure ends it.
struct Subscription {
  // Held weakly, so an open subscription does not keep its entity alive. Both the wrapper's
  // handler and the closure for the immediate answer share this record, and so share the ended
  // flag.
  std::weak_ptr<QVEntryBase> entity;
  std::weak_ptr<QVModelWrapper> wrapper;
  std::string requestId;
  QVEntryBase::UpdatesHandler handler;
  bool ended = false;

  // An answer: later ones reach the handler with their response, the
  // immediate failure without.
  void Take(const QVISDKResponsePtr& answer, bool immediate) {
    // The flag makes the failure final: an answer already under way when the subscription ended is
    // dropped here. Answers that are neither success nor failure, such as a pending one, fall
    // through both branches unheard.
    if (ended || !answer) return;
    if (answer->code() == QVISDKResponse::kCodeSuccess) {
      if (handler) handler(std::nullopt, answer);
    } else if (answer->code() == QVISDKResponse::kCodeFailed) {
      const std::string description = answer->errorDescription().value_or(std::string());
      QVMODEL_LOG_FAILED("failed, error=%llu, msg=%s", static_cast<unsigned long long>(answer->errorCode()),
                         description.c_str());
      End(QVError::errorWithCode(answer->errorCode(), answer->errorDescription()), immediate ? nullptr : answer);
    }
  }

  // Ends the subscription once. The locked owner stays alive through the handler's call, even if
  // the handler releases the last outside reference to it.
  void End(const QVError& error, const QVISDKResponsePtr& response) {
    // Set before the cancel and the handler run, so that an answer arriving during either is
    // ignored by Take.
    ended = true;
    const std::shared_ptr<QVEntryBase> owner = entity.lock();
    if (owner) {
      // The entity's way also forgets the id and tells the core to stop. With the entity gone,
      // only the wrapper's handler is left to remove.
      owner->cancleRetrieveUpdateWithRequestId(requestId);
    } else if (const std::shared_ptr<QVModelWrapper> sender = wrapper.lock()) {
      sender->cancelUpdatesWithRequestId(requestId);
    }
    // Moved out before the call, so the handler and what it captured are released when this method
    // returns, not when the last holder of the record goes.
    const QVEntryBase::UpdatesHandler told = std::move(handler);
    handler = nullptr;
    if (told) told(error, response);
    if (owner) owner->setCatchedError(error);
  }
};

}  // namespace

// Each call makes a new request id, so two requests built here can be open side by side. The item
// id is the stored uuid_, not the overridable uuid().
QVISDKRequest QVEntryBase::entityRequest(const std::string& type, bool withItem) const {
  QVISDKRequest request;
  request.setRequestType(type);
  request.setRequestId(QVString::GUID());
  request.setObjectId(objectId_);
  if (withItem) request.setItemId(uuid_);
  return request;
}

// Adapts a completion that wants just the error; the road itself, with its bookkeeping, is that of
// sendCommandRequestWithData.
QVISDKResponsePtr QVEntryBase::sendCommandRequest(QVISDKRequest request, Completion completion) {
  return sendCommandRequestWithData(std::move(request),
                                    [completion = std::move(completion)](const QVErrorOpt& error,
                                                                         const QVISDKResponsePtr&) {
                                      if (completion) completion(error);
                                    });
}

QVISDKResponsePtr QVEntryBase::sendCommandRequestWithData(QVISDKRequest request, DataCompletion completion,
                                                          std::function<void(const QVISDKResponseData& data)> progress) {
  // The id must be fixed before the send, because the completion captures it to take the command
  // off the entity's list.
  if (request.requestId().empty()) request.setRequestId(QVString::GUID());
  const std::string requestId = request.requestId();
  // The open command holds its entity.
  const QVCommandSender::Result sent = QVCommandSender::send(
      QVModelWrapper::sharedInstance(), request,
      [self = shared_from_this(), requestId, completion = std::move(completion)](const QVErrorOpt& error,
                                                                                const QVISDKResponsePtr& response) {
        self->cancelCommandRequestUpdateWithRequestId(requestId);
        if (error) self->catchedError_ = error;
        if (completion) completion(error, response);
      },
      progress ? QVCommandSender::Progress([progress](const QVISDKResponsePtr& pending) {
        const std::shared_ptr<QVISDKResponseData> data = pending->data();
        // Progress without data is reported as an empty record, so the callback needs no null
        // check.
        progress(data ? *data : QVISDKResponseData());
      })
               : QVCommandSender::Progress());
  // The final answer may arrive inside the send even when the code says pending. The completion
  // has then already removed the id, and adding it now would leave a dead entry on the list.
  if (sent.code == QV_RESULT_PENDING && !sent.ended) addCommandRequestUpdateWithRequestId(requestId);
  return sent.immediate;
}

QVISDKResponsePtr QVEntryBase::sendRetrieveUpdateRequest(QVISDKRequest request, UpdatesHandler handler) {
  // Calls the returned closure at once, so the handler hears the immediate answer before this
  // method returns.
  return sendRetrieveUpdateRequestReadLater(std::move(request), std::move(handler))();
}

// Sends now but leaves the immediate answer unread until the caller runs the returned closure.
// Until then an immediate success or failure in that text has not reached the handler, which lets
// the caller finish its own set-up first.
QVEntryBase::ImmediateAnswer QVEntryBase::sendRetrieveUpdateRequestReadLater(QVISDKRequest request,
                                                                            UpdatesHandler handler) {
  if (request.requestId().empty()) request.setRequestId(QVString::GUID());
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  auto subscription = std::make_shared<Subscription>();
  subscription->entity = weak_from_this();
  subscription->wrapper = wrapper;
  subscription->requestId = request.requestId();
  subscription->handler = std::move(handler);

  // The start value also covers a missing wrapper, so both that case and a send that returns -1
  // end in the network error below.
  long result = -1;
  std::string text;
  if (wrapper) {
    result = wrapper->sendRequest(request.serializeAsString().value_or(std::string()), request.requestId(), &text,
                                  [subscription](const std::optional<std::string>& answer) {
                                    subscription->Take(QVISDKResponse::parsed(answer), false);
                                  });
  }
  if (!subscription->ended && result == -1) {
    // Without a core nothing will ever answer.
    subscription->End(QVError::networkError(), nullptr);
  } else if (!subscription->ended && result == QV_RESULT_ANSWERED) {
    addRetrieveUpdateWithRequestId(request.requestId());
    // The request may aim at another object than this entity. Its ids are kept so that
    // endSubscription can name the same target when it ends the subscription.
    if (!request.objectId().empty() && request.objectId() != objectId_) {
      otherSubscriptionTargets_[request.requestId()] = {request.objectId(), request.itemId()};
    }
  }
  return [subscription, text = std::move(text), immediate = QVISDKResponsePtr(), read = false]() mutable {
    // Reading twice is harmless: the second call returns the same response without telling the
    // handler again. An empty text gives null.
    if (read || text.empty()) return immediate;
    read = true;
    immediate = std::make_shared<QVISDKResponse>();
    immediate->parseFromString(std::exchange(text, std::string()));
    // An ended subscription takes nothing.
    if (immediate->content()) subscription->Take(immediate, true);
    return immediate;
  };
}

// Turns an immediate answer into an error, or nullopt when the subscription stands. Anything but
// success counts as refused, a pending or missing answer included, and is cancelled here so that
// no later update arrives.
QVErrorOpt QVEntryBase::refusedSubscription(const std::string& requestId, const QVISDKResponsePtr& immediate) {
  if (immediate && immediate->code() == QVISDKResponse::kCodeSuccess) return std::nullopt;
  // A failed one has ended already.
  if (!immediate || immediate->code() != QVISDKResponse::kCodeFailed) cancleRetrieveUpdateWithRequestId(requestId);
  return immediate && immediate->content() ? QVError::errorWithCode(immediate->errorCode(), immediate->errorDescription())
                                           : QVError::networkError();
}

// Reads a list once: only the immediate answer is used, and whatever the request opened is closed
// again before returning.
QVISDKResponsePtr QVEntryBase::sendListReadRequest(QVISDKRequest request) {
  if (request.requestId().empty()) request.setRequestId(QVString::GUID());
  const std::string requestId = request.requestId();
  // Read before the request is moved into the send, after which its content can no longer be
  // relied on.
  const bool subscribes = request.content()["options"]["is_subscribe"].asBool();
  QVISDKResponsePtr immediate = sendCommandRequest(std::move(request), nullptr);
  cancelCommandRequestUpdateWithRequestId(requestId);
  if (subscribes) cancleRetrieveUpdateWithRequestId(requestId);
  return immediate;
}

void QVEntryBase::fetchResourcePathWithName(const std::string& name, ProgressHandler progress,
                                            PathCompletion completion) {
  fetchResourcePathWithName(name, objectId_, std::move(progress), std::move(completion));
}

// An empty name returns without a request and without calling the completion. Otherwise one
// property is asked for, and its value in the answer is the path.
void QVEntryBase::fetchResourcePathWithName(const std::string& name, const std::string& objectId,
                                            ProgressHandler progress, PathCompletion completion) {
  if (name.empty()) return;
  QVISDKRequest request;
  request.setRequestType("RETRIEVE_PROPERTY");
  request.setRequestId(QVString::GUID());
  request.setObjectId(objectId);
  request.setItemId(uuid_);
  Json::Value properties(Json::arrayValue);
  properties.append(name);
  request.addDataWithKey("properties", properties);
  if (progress) request.setReportProgress(true);
  const std::string requestId = request.requestId();
  QVCommandSender::Progress reported;
  if (progress) {
    reported = [progress](const QVISDKResponsePtr& pending) {
      const std::shared_ptr<QVISDKResponseData> data = pending->data();
      progress(data ? data->unit64ValueWithKey("bytes") : 0, data ? data->unit64ValueWithKey("total_bytes") : 0);
    };
  }
  const QVCommandSender::Result sent = QVCommandSender::send(
      QVModelWrapper::sharedInstance(), request,
      [weak = weak_from_this(), requestId, name, completion = std::move(completion)](
          const QVErrorOpt& error, const QVISDKResponsePtr& response) {
        // The weak reference lets the entity go while the fetch is open, unlike a command, which
        // holds it.
        if (const std::shared_ptr<QVEntryBase> self = weak.lock()) self->cancelCommandRequestUpdateWithRequestId(requestId);
        if (!completion) return;
        if (!error) {
          const std::shared_ptr<QVISDKResponseData> data = response->data();
          const std::optional<QVISDKResponseData> found = data ? data->dataWithKey("properties") : std::nullopt;
          // A success that lacks the property is no error: the completion gets neither an error
          // nor a path.
          completion(std::nullopt, found ? found->stringValueWithKey(name) : std::nullopt);
        } else if (response && response->tpErrorCode()) {
          // A failed transfer: its details are the transport's, not the server's.
          completion(QVError::networkError(), std::nullopt);
        } else {
          completion(error, std::nullopt);
        }
      },
      std::move(reported));
  if (sent.code == QV_RESULT_PENDING && !sent.ended) addCommandRequestUpdateWithRequestId(requestId);
}

// Does not check for duplicates; Remove takes out all copies of an id together.
void QVEntryBase::addRetrieveUpdateWithRequestId(const std::string& requestId) {
  if (!requestId.empty()) needCancleRetrieveRequestIds_.push_back(requestId);
}

void QVEntryBase::cancleRetrieveUpdateWithRequestId(const std::string& requestId) {
  if (requestId.empty()) return;
  endSubscription(QVModelWrapper::sharedInstance().get(), requestId);
}

// Forgets the id and its target first, so the entity's own lists are right even when there is no
// wrapper or nobody is signed in.
void QVEntryBase::endSubscription(QVModelWrapper* wrapper, const std::string& requestId) {
  Remove(needCancleRetrieveRequestIds_, requestId);
  std::pair<std::string, std::string> target(objectId_, uuid_);
  const auto other = otherSubscriptionTargets_.find(requestId);
  if (other != otherSubscriptionTargets_.end()) {
    // Taken over before the erase, which destroys the stored pair. Without an entry the entity's
    // own ids are the target.
    target = std::move(other->second);
    otherSubscriptionTargets_.erase(other);
  }
  if (!wrapper) return;
  // The handler goes first, so that no answer to the end reaches it; and it
  // goes also with nobody signed in, when the core has nothing to end.
  wrapper->cancelUpdatesWithRequestId(requestId);
  if (wrapper->currentUserId().empty()) return;
  QVISDKRequest end;
  end.setRequestType("RETRIEVE_LIST");
  // The end carries the id of the subscription it stops, with is_subscribe false, and passes no
  // handler because its answer is of no interest.
  end.setRequestId(requestId);
  end.setObjectId(target.first);
  end.setItemId(target.second);
  end.setSubscribe(false);
  std::string ignored;
  wrapper->sendRequest(end.serializeAsString().value_or(std::string()), requestId, &ignored, nullptr);
}

void QVEntryBase::addCommandRequestUpdateWithRequestId(const std::string& requestId) {
  if (!requestId.empty()) needCancleCommandRequestIds_.push_back(requestId);
}

// Removes the handler and the id but sends nothing to the core, in contrast to ending a
// subscription.
void QVEntryBase::cancelCommandRequestUpdateWithRequestId(const std::string& requestId) {
  if (requestId.empty()) return;
  if (const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance()) {
    wrapper->cancelUpdatesWithRequestId(requestId);
  }
  Remove(needCancleCommandRequestIds_, requestId);
}

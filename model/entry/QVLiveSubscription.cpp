/*
 * Runs one subscription at a time through the shared wrapper, with a non-empty requestId_ as the
 * mark that it lives. start stores the id and sends the request under it. forget and end both
 * cancel updates by that id and clear it, so start can subscribe again.
 */
#include "model/entry/QVLiveSubscription.h"

#include <optional>
#include <utility>

#include "model/bridge/QVModelWrapper.h"
#include "model/records/QVString.h"

void QVLiveSubscription::start(QVISDKRequest request, bool idInData, Handler handler) {
  if (live()) return;
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (!wrapper) return;
  const std::string requestId = QVString::GUID();
  requestId_ = requestId;
  request.setRequestId(requestId);
  request.setSubscribe(true);
  if (idInData) request.addDataWithKey("request_id", requestId);
  // Used twice: passed to the wrapper for later answers and called below on the immediate text; an
  // answer that parses to null is dropped.
  const auto take = [handler = std::move(handler)](const std::optional<std::string>& text) {
    const QVISDKResponsePtr answer = QVISDKResponse::parsed(text);
    if (answer && handler) handler(*answer);
  };
  std::string immediate;
  if (wrapper->sendRequest(request.serializeAsString().value_or(std::string()), requestId, &immediate, take) == -1) {
    requestId_.clear();
    return;
  }
  if (!immediate.empty()) take(immediate);
}

void QVLiveSubscription::forget() {
  if (const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance()) {
    if (live()) wrapper->cancelUpdatesWithRequestId(requestId_);
  }
  requestId_.clear();
}

void QVLiveSubscription::end(QVISDKRequest end) {
  if (!live()) return;
  // Emptied first, so live() is already false during the calls below, and also when no wrapper
  // exists.
  const std::string requestId = std::exchange(requestId_, std::string());
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (!wrapper) return;
  wrapper->cancelUpdatesWithRequestId(requestId);
  end.setRequestId(requestId);
  end.addDataWithKey("request_id", requestId);
  std::string ignored;
  wrapper->sendRequest(end.serializeAsString().value_or(std::string()), requestId, &ignored, nullptr);
}

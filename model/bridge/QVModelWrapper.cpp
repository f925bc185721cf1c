/*
 * Builds the model wrapper with its core, starts the state subscriptions, and carries request
 * texts down and answers back up. A send stores its handler in requestMap_ under the request id,
 * and an answer from the core is matched to it by that id. Set-up follows a fixed order, with the
 * core wrapper made before the subscriptions that need it. A handler may release the wrapper while
 * it runs, so both sending and delivering hold a reference to it for the length of the call.
 */
#include "model/bridge/QVModelWrapper.h"

#include <utility>

#include "core/request/QVHandlerResult.h"
#include "model/bridge/QVCommandSender.h"
#include "model/bridge/QVISDKCoreWrapper.h"
#include "model/bridge/QVRecurrenceExpander.h"
#include "model/common/QVLog.h"
#include "model/records/QVString.h"
#include "platform/MainLoop.h"
#include "platform/NetworkReachability.h"

namespace {

// The answer of a send refused for its request id, as the core words its own
// refusal of an id that waits already.
std::string DuplicateRequestIdAnswer(const std::string& requestId) {
  // The refusal has the shape of a core answer, so callers can parse it like any other failure:
  // for the id "A1" it holds code "RESPONSE_FAILED", request_id "A1" and detail_code 400.
  Json::Value answer;
  answer["code"] = "RESPONSE_FAILED";
  answer["request_id"] = requestId;
  answer["error"]["detail_code"] = 400;
  answer["error"]["description"] = "duplicate request id";
  return QVString::stringWithJsonObj(answer).value_or(std::string());
}

std::shared_ptr<QVModelWrapper>& Shared() {
  static std::shared_ptr<QVModelWrapper> shared;
  return shared;
}

}  // namespace

std::shared_ptr<QVModelWrapper> QVModelWrapper::sharedInstance() { return Shared(); }

void QVModelWrapper::releaseInstance() {
  // cleanup clears the shared pointer itself, so the local reference keeps the wrapper alive until
  // it returns. The reset afterwards also drops a wrapper that became shared in the meantime.
  if (const std::shared_ptr<QVModelWrapper> shared = Shared()) shared->cleanup();
  Shared().reset();
}

std::shared_ptr<QVModelWrapper> QVModelWrapper::initWithConfigure(const std::optional<QVISDKConfigure>& configure,
                                                                  std::weak_ptr<QVModelWrapperDelegate> delegate) {
  // The set-up happens here and not in the constructor because weak references to the wrapper and
  // shared_from_this work only once a shared_ptr owns it.
  auto wrapper = std::make_shared<QVModelWrapper>(Token{});
  // Shared at once: the previous wrapper, and with it its core, goes before
  // this one makes its own, unless somebody else still holds it.
  Shared() = wrapper;
  wrapper->configure_ = configure;
  if (configure) {
    wrapper->domain_ = configure->domainUrl;
    wrapper->dataRootFolder_ = configure->cachePath;
  }
  wrapper->networkReachability_ = NetworkReachability::create();
  if (wrapper->networkReachability_) {
    // The wrapper owns the monitor, so a strong reference in its callback could keep the wrapper
    // alive through its own member. With a weak one, a posted call that runs after the wrapper is
    // gone does nothing.
    const std::weak_ptr<QVModelWrapper> weak = wrapper;
    const auto changed = [weak] {
      if (const std::shared_ptr<QVModelWrapper> alive = weak.lock()) alive->networkReachabilityDidChanged();
    };
    wrapper->networkReachability_->start(changed);
    // The first state goes to a wrapper that is complete.
    if (const std::shared_ptr<MainLoop> loop = MainLoop::Current()) loop->Post(changed);
  }
  // In place before the subscriptions below, since a state reported from inside one of them is
  // meant for this delegate.
  wrapper->delegate_ = std::move(delegate);
  // The wrapper hands itself over as the core's delegate. The reference is weak all the way down,
  // so owning the core wrapper makes no cycle.
  wrapper->coreWrapper_ = std::make_unique<QVISDKCoreWrapper>(configure, wrapper);
  // The user state is told from inside its subscription; the network state's,
  // last, makes the core open its connection.
  wrapper->subscribeUserState();
  wrapper->subscribeGroupState();
  wrapper->subscribeCloudStorage();
  wrapper->subscribeNotification();
  wrapper->openNetwork();
  return wrapper;
}

QVModelWrapper::QVModelWrapper(Token) {}

QVModelWrapper::~QVModelWrapper() { QVMODEL_LOG_INFO("model wrapper released"); }

void QVModelWrapper::cleanup() {
  // Kept while the subscriptions end: the shared instance may be its last holder.
  const std::shared_ptr<QVModelWrapper> keep = shared_from_this();
  // Compared first because cleaning up an older wrapper must not drop a newer one that has become
  // the shared instance.
  if (Shared().get() == this) Shared().reset();
  // coreWrapper_ stays in place, so the cancellations can still reach the core.
  unSubscribeUser();
  unSubscribeCloudStorage();
  unSubscribeNotification();
  cancelUserStateUpdate();
  cancelGroupStateUpdate();
  cancelNetworkStateUpdate();
  if (networkReachability_) networkReachability_->stop();
}

long QVModelWrapper::sendRequest(const std::string& request, const std::string& requestId, std::string* response,
                                 UpdatesHandler updatesHandler) {
  // A handler run from inside the core's call may release the shared instance.
  const std::shared_ptr<QVModelWrapper> keep = weak_from_this().lock();
  // A send without a handler skips the check and stores nothing. It may go out under an id that
  // has a handler, and later answers under that id then go to that handler.
  if (!requestId.empty() && updatesHandler) {
    // Another request's handler under this id would hear this one's answers,
    // and this one's end would drop it: the request is not sent.
    if (requestMap_.count(requestId) != 0) {
      QVMODEL_LOG_FAILED("request id %s has a handler already: not sent", requestId.c_str());
      if (response) *response = DuplicateRequestIdAnswer(requestId);
      return QV_RESULT_FAILED;
    }
    // The core may answer from inside the call below, and an answer whose id is not in the map is
    // dropped. The entry also outlives a failed or -1 result, so the caller still has to cancel it
    // then.
    requestMap_[requestId] = std::move(updatesHandler);
  }
  return coreWrapper_->sendRequset(request, requestId, response);
}

std::shared_ptr<QVISDKResponseData> QVModelWrapper::sendCommandRequest(QVISDKRequest request,
                                                                       DataCompletion completion) {
  // Replaces an id the caller may have set, which keeps the send clear of the duplicate refusal in
  // sendRequest. The request is a copy, so the caller's own keeps its id.
  request.setRequestId(QVString::GUID());
  const QVCommandSender::Result sent = QVCommandSender::send(
      shared_from_this(), request,
      [completion = std::move(completion)](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
        // An error hides the data even when an answer came with it, so a failed answer's data does
        // not reach the completion.
        if (completion) completion(error, error || !response ? nullptr : response->data());
      });
  // The completion may have run before this returns. The data here may also come from a pending or
  // failed answer, so a non-null value is no sign of success.
  return sent.immediate ? sent.immediate->data() : nullptr;
}

int QVModelWrapper::cancelUpdatesWithRequestId(const std::string& requestId) {
  // An id without a handler is no error, so a cancel can be repeated.
  requestMap_.erase(requestId);
  return 0;
}

// The typed reads bypass requestMap_: the value comes back directly, or as the core wrapper's
// fallback, such as -1 from the int read without a core.
bool QVModelWrapper::boolValueWithPropertyName(const std::string& name, const std::string& objectId,
                                               const std::string& itemId) const {
  return coreWrapper_->boolValueWithPropertyName(name, objectId, itemId);
}

std::string QVModelWrapper::stringValueWithPropertyName(const std::string& name, const std::string& objectId,
                                                        const std::string& itemId) const {
  return coreWrapper_->stringValueWithPropertyName(name, objectId, itemId);
}

uint64_t QVModelWrapper::UInt64ValueWithPropertyName(const std::string& name, const std::string& objectId,
                                                     const std::string& itemId) const {
  return coreWrapper_->UInt64ValueWithPropertyName(name, objectId, itemId);
}

int QVModelWrapper::intValueWithPropertyName(const std::string& name, const std::string& objectId,
                                             const std::string& itemId) const {
  return coreWrapper_->intValueWithPropertyName(name, objectId, itemId);
}

std::optional<std::vector<std::string>> QVModelWrapper::stringArrayValueWithPropertyName(
    const std::string& name, const std::string& objectId, const std::string& itemId) const {
  return coreWrapper_->stringArrayValueWithPropertyName(name, objectId, itemId);
}

void QVModelWrapper::saveCacheToDisk() {
  QVMODEL_LOG_INFO("save cache to disk");
  QVISDKRequest request;
  request.setRequestType("SAVE_CACHE");
  request.setRequestId(QVString::GUID());
  std::string ignored;
  // With no handler stored, a later answer under this new id ends unread in
  // sdkCoreWrapperResponse.
  sendRequest(request.serializeAsString().value_or(std::string()), request.requestId(), &ignored, nullptr);
}

void QVModelWrapper::sdkCoreWrapperResponse(const std::optional<std::string>& response,
                                            const std::optional<std::string>& requestId) {
  if (!requestId || requestId->empty()) return;
  const auto found = requestMap_.find(*requestId);
  // An answer that arrives after its handler was cancelled ends here. An absent answer text, by
  // contrast, still goes to the handler.
  if (found == requestMap_.end()) return;
  // Called through a copy: the handler may drop or replace itself while it runs.
  const UpdatesHandler handler = found->second;
  const std::shared_ptr<QVModelWrapper> keep = weak_from_this().lock();
  handler(response);
}

std::vector<uint64_t> QVModelWrapper::sdkCoreWrapperGetRecurrenceEvents(const std::optional<std::string>& timezone,
                                                                        uint64_t dtstart,
                                                                        const std::optional<std::string>& rrule,
                                                                        uint64_t periodStart, uint64_t periodEnd) {
  // Only the delegate's existence counts here; the expansion itself asks nothing of it.
  if (delegate_.expired()) return {};
  // The expander works in whole seconds, so the fraction is cut off: a dtstart of 90500 becomes
  // 90. An absent rule or time zone goes in as an empty text.
  const QVRecurrenceExpander expander(static_cast<int64_t>(dtstart / 1000), rrule.value_or(std::string()),
                                      timezone.value_or(std::string()));
  std::vector<uint64_t> occurrences;
  for (int64_t seconds : expander.occurrencesBetween(static_cast<int64_t>(periodStart / 1000),
                                                     static_cast<int64_t>(periodEnd / 1000))) {
    // The lost fraction does not come back: second 90 gives 90000, not 90500. That is why
    // QVISDKCoreBridge compares by second when it leaves out the series' start.
    occurrences.push_back(static_cast<uint64_t>(seconds) * 1000);
  }
  return occurrences;
}

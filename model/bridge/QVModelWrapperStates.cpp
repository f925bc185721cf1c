// The model wrapper's state subscriptions: the user state (which also opens
// and ends the signed-in user's own subscription), the organisation, the
// cloud-storage limits, the agent's notifications, the server connection, and
// the platform's reachability, each reported to the delegate.
#include <functional>
#include <utility>
#include <vector>

#include "model/bridge/QVISDKCoreWrapper.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/common/QVNotificationCenter.h"
#include "model/member/QVCurrentUser.h"
#include "model/records/QVString.h"
#include "platform/NetworkReachability.h"

namespace {

// Posted for each none, offline or online answer, even when the state stays the same. The delegate
// hears of offline and online only on a change.
constexpr char kUserStateChangedNotification[] = "QVUserStateChangedNotification";
// The user-state answer's detail code that recommends an upgrade.
constexpr uint64_t kDetailCodeUpgradeRecommended = 10;

// A static inside a function is created on first use, so releases can be added even while other
// static objects are being set up. The list is shared by the whole process and not tied to one
// wrapper.
std::vector<std::function<void()>>& SignOutReleases() {
  static std::vector<std::function<void()>> releases;
  return releases;
}

// With subscribe false the field is left unset and not sent as false. The organisation,
// cloud-storage and user subscriptions are built that way.
QVISDKRequest SubscriptionRequest(const std::string& type, const std::string& requestId, bool subscribe) {
  QVISDKRequest request;
  request.setRequestType(type);
  request.setRequestId(requestId);
  if (subscribe) request.setSubscribe(true);
  return request;
}

// The answer's "data" when it parses; null otherwise.
std::shared_ptr<QVISDKResponseData> DataOf(const std::optional<std::string>& response, QVISDKResponsePtr* parsed) {
  *parsed = QVISDKResponse::parsed(response);
  // A null result means that the text did not parse, and the callers then change nothing.
  if (!*parsed) return nullptr;
  const std::shared_ptr<QVISDKResponseData> data = (*parsed)->data();
  // An answer without data gives an empty object, so callers can look up keys without another
  // check. Whenever the result is not null, *parsed is set too, which is why they may read its
  // code.
  return data ? data : std::make_shared<QVISDKResponseData>();
}

}  // namespace

// Releases run in the order they were added, at each sign-out and not just the next one, so
// whatever a release captures must stay valid and it must bear being called again.
void QVModelWrapper::addSignOutRelease(std::function<void()> release) {
  SignOutReleases().push_back(std::move(release));
}

// Turns a parse method into a handler that does not own the wrapper. The wrapper must already be
// held by a shared_ptr when this is called; otherwise the weak pointer is empty and the handler
// does nothing.
QVModelWrapper::UpdatesHandler QVModelWrapper::handlerOf(
    void (QVModelWrapper::*apply)(const std::optional<std::string>& response)) {
  return [weak = weak_from_this(), apply](const std::optional<std::string>& response) {
    // The locked pointer also keeps the wrapper alive until the method returns.
    if (const std::shared_ptr<QVModelWrapper> self = weak.lock()) ((*self).*apply)(response);
  };
}

// For requests whose outcome nobody waits for: there is no handler and the immediate response is
// dropped.
void QVModelWrapper::sendUnanswered(const QVISDKRequest& request, const std::string& sendId) {
  std::string ignored;
  sendRequest(request.serializeAsString().value_or(std::string()), sendId, &ignored, nullptr);
}

// The first answer may come as the response of the send and later ones through the handler; both
// end in parseUserStateResponse. The new id is stored because cancelUserStateUpdate needs it.
void QVModelWrapper::subscribeUserState() {
  userStateRequestId_ = QVString::GUID();
  QVISDKRequest request = SubscriptionRequest("SUBSCRIBE_USER_STATE", userStateRequestId_, true);
  std::string response;
  sendRequest(request.serializeAsString().value_or(std::string()), userStateRequestId_, &response,
              handlerOf(&QVModelWrapper::parseUserStateResponse));
  if (!response.empty()) parseUserStateResponse(response);
}

// Brings the wrapper's user in line with the answer and then tells the delegate and the
// notification centre. The fields change first, so whoever is told already sees the new state. A
// state with another name leaves the user as it is.
void QVModelWrapper::parseUserStateResponse(const std::optional<std::string>& response) {
  QVISDKResponsePtr answer;
  const std::shared_ptr<QVISDKResponseData> data = DataOf(response, &answer);
  if (!data) return;
  const std::string state = data->stringValueWithKey("state").value_or(std::string());
  const uint64_t errorType = data->uintegerValueWithKey("error_type");
  const QVError error = QVError::errorWithCode(errorType);
  QVLog("current user state=%d, new state=%s,errorType=%d", static_cast<int>(currentUserState_), state.c_str(),
        static_cast<int>(errorType));
  // Locked once for the whole method, so the delegate cannot go away between the state call and
  // the upgrade call.
  const std::shared_ptr<QVModelWrapperDelegate> delegate = delegate_.lock();
  // Kept alive while the delegate is told: it may release the shared instance.
  const std::shared_ptr<QVModelWrapper> keep = shared_from_this();
  if (state == "USER_STATE_NONE") {
    // Must come before currentUserId_ is cleared, because the request that ends the subscription
    // carries that id.
    unSubscribeUser();
    currentUserState_ = kUserStateNone;
    currentUser_.reset();
    currentUserId_.clear();
    // Runs after the user is gone and before the delegate is told. A release must not add another
    // one here, since growing the vector would invalidate the loop.
    for (const std::function<void()>& release : SignOutReleases()) release();
    // Told each time, even if the state was none before, so that the error of a refused sign-in
    // gets through.
    if (delegate) delegate->modelWrapperDidChanageUserState(*this, kUserStateNone, error);
    QVNotificationCenter::defaultCenter().postNotification(kUserStateChangedNotification);
  } else if (state == "USER_STATE_OFFLINE" || state == "USER_STATE_ONLINE") {
    const bool online = state == "USER_STATE_ONLINE";
    // An online answer keeps the list, so a user going from offline to online keeps the binders
    // whose notifications are off.
    if (!online) binderNotificationOffArray_.clear();
    currentUserId_ = data->stringValueWithKey("user_id").value_or(std::string());
    // Each offline or online answer makes a new user object, even for the same user. A pointer
    // kept from before refers to the older object.
    currentUser_ = std::make_shared<QVCurrentUser>(std::string(), currentUserId_);
    QVLog("current user state=%d, new state=%s,errorType=%d,userId=%s", static_cast<int>(currentUserState_),
          state.c_str(), static_cast<int>(errorType), currentUserId_.c_str());
    // Needs the id set above. Repeated answers do no harm, because subscribeUser returns at once
    // while a subscription is kept.
    subscribeUser();
    const uint64_t now = online ? kUserStateOnline : kUserStateOffline;
    // Two online answers in a row reach the delegate once. Offline is reported with the error,
    // online with none.
    if (currentUserState_ != now) {
      currentUserState_ = now;
      if (delegate) delegate->modelWrapperDidChanageUserState(*this, now, online ? QVErrorOpt() : QVErrorOpt(error));
    }
    QVNotificationCenter::defaultCenter().postNotification(kUserStateChangedNotification);
  }
  // Checked apart from the state, so the recommendation can come with any answer that parses.
  if (data->uintegerValueWithKey("detail_code") == kDetailCodeUpgradeRecommended && delegate) {
    delegate->modelWrapperDidReveivedUpgradeRecommend(*this);
  }
}

// The immediate response is ignored here, unlike for the user state, so the organisation is
// reported from the handler alone.
void QVModelWrapper::subscribeGroupState() {
  groupStateRequestId_ = QVString::GUID();
  QVISDKRequest request = SubscriptionRequest("SUBSCRIBE_GROUP_STATE", groupStateRequestId_, false);
  std::string ignored;
  sendRequest(request.serializeAsString().value_or(std::string()), groupStateRequestId_, &ignored,
              handlerOf(&QVModelWrapper::parseGroupStateResponse));
}

void QVModelWrapper::parseGroupStateResponse(const std::optional<std::string>& response) {
  QVISDKResponsePtr answer;
  const std::shared_ptr<QVISDKResponseData> data = DataOf(response, &answer);
  // DataOf has set answer whenever data is not null, so its code can be read. A missing id or name
  // is reported as an empty string.
  if (!data || answer->code() != QVISDKResponse::kCodeSuccess) return;
  if (const std::shared_ptr<QVModelWrapperDelegate> delegate = delegate_.lock()) {
    delegate->modelWrapperDidChanageUserOrgState(*this, data->stringValueWithKey("org_id").value_or(std::string()),
                                                 data->stringValueWithKey("org_name").value_or(std::string()));
  }
}

void QVModelWrapper::subscribeCloudStorage() {
  // The stored id also marks the subscription as open. A second call does nothing until
  // unSubscribeCloudStorage has cleared it.
  if (cloudStorageSubcribeRequestId_) return;
  cloudStorageSubcribeRequestId_ = QVString::GUID();
  QVISDKRequest request =
      SubscriptionRequest("SUBSCIBE_CLOUD_STORAGE_USAGE_STATUS", *cloudStorageSubcribeRequestId_, false);
  std::string ignored;
  sendRequest(request.serializeAsString().value_or(std::string()), *cloudStorageSubcribeRequestId_, &ignored,
              handlerOf(&QVModelWrapper::parseCloudStorageResponse));
}

void QVModelWrapper::parseCloudStorageResponse(const std::optional<std::string>& response) {
  QVISDKResponsePtr answer;
  const std::shared_ptr<QVISDKResponseData> data = DataOf(response, &answer);
  // Here the failed answers are the ones that matter, the reverse of the organisation and user
  // answers: an exceeded limit is reported as a failure.
  if (!data || answer->code() != QVISDKResponse::kCodeFailed) return;
  // The text must match letter for letter. An answer without an error type also compares as
  // different and is dropped.
  if (data->stringValueWithKey("error_type") != "EXCEET_CLOUD_STORAGE_LIMITATION") return;
  if (const std::shared_ptr<QVModelWrapperDelegate> delegate = delegate_.lock()) {
    delegate->modelWrapperDidCloudStorageExceedLimitation(
        *this, static_cast<int32_t>(data->unit64ValueWithKey("detail_code")),
        data->stringValueWithKey("message").value_or(std::string()));
  }
}

// Follows the same two roads as the user state: an immediate response is passed on here, later
// ones by the handler.
void QVModelWrapper::subscribeNotification() {
  notificationRequestId_ = QVString::GUID();
  QVISDKRequest request = SubscriptionRequest("SUBSCRIBE_TARNEL_NOTIFICATION", notificationRequestId_, true);
  std::string response;
  sendRequest(request.serializeAsString().value_or(std::string()), notificationRequestId_, &response,
              handlerOf(&QVModelWrapper::tellNotification));
  if (!response.empty()) tellNotification(response);
}

// Hands the text on unparsed, so the delegate gets the whole answer, or none if there was no text.
void QVModelWrapper::tellNotification(const std::optional<std::string>& response) {
  if (const std::shared_ptr<QVModelWrapperDelegate> delegate = delegate_.lock()) {
    delegate->modelWrapperDidReceiveNotification(*this, response);
  }
}

// An answer given inside the send counts as the first connection state and is parsed before this
// returns.
void QVModelWrapper::openNetwork() {
  networkRequestId_ = QVString::GUID();
  QVISDKRequest request = SubscriptionRequest("SUBSCIBE_NETWORK_STATE", networkRequestId_, true);
  std::string response;
  sendRequest(request.serializeAsString().value_or(std::string()), networkRequestId_, &response,
              handlerOf(&QVModelWrapper::parseNetworkResponse));
  if (!response.empty()) parseNetworkResponse(response);
}

// Looks the state's text up in a table and reports its number. Text that is not in the table
// changes nothing and is not reported.
void QVModelWrapper::parseNetworkResponse(const std::optional<std::string>& response) {
  QVISDKResponsePtr answer;
  const std::shared_ptr<QVISDKResponseData> data = DataOf(response, &answer);
  if (!data) return;
  const std::string state = data->stringValueWithKey("state").value_or(std::string());
  const uint64_t errorCode = data->uintegerValueWithKey("ERROR_CODE");
  QVLog("current network state=%d, new state=%s,errorCode=%d", static_cast<int>(connectionState_), state.c_str(),
        static_cast<int>(errorCode));
  static const std::pair<const char*, uint64_t> kStates[] = {
      {"NETWORK_STATE_NONE", kConnectionStateNone},
      {"NETWORK_STATE_DISCONNECTED", kConnectionStateDisconnected},
      {"NETWORK_STATE_CONNECTED", kConnectionStateConnected},
      {"NETWORK_STATE_RECONNECTING", kConnectionStateReconnecting},
  };
  for (const auto& [text, number] : kStates) {
    if (state != text) continue;
    // A disconnection is told every time, with its error; the others on a change.
    const bool disconnected = number == kConnectionStateDisconnected;
    // Connected twice in a row is told once, while two disconnections are told twice, since each
    // may carry a different error.
    if (!disconnected && connectionState_ == number) return;
    // Stored before the delegate is called, so a delegate that asks for the state gets the new
    // one.
    connectionState_ = number;
    if (const std::shared_ptr<QVModelWrapperDelegate> delegate = delegate_.lock()) {
      delegate->modelWrapperDidChanageConnectionState(*this, number,
                                                      disconnected ? static_cast<int64_t>(errorCode) : 0);
    }
    return;
  }
}

void QVModelWrapper::subscribeUser() {
  // Each offline or online answer leads here, but only the first one after a sign-out sends a
  // request.
  if (userSubcribeRequestId_) return;
  userSubcribeRequestId_ = QVString::GUID();
  QVISDKRequest request = SubscriptionRequest("SUBSCRIBE_USER", *userSubcribeRequestId_, false);
  request.setObjectId(currentUserId_);
  std::string ignored;
  sendRequest(request.serializeAsString().value_or(std::string()), *userSubcribeRequestId_, &ignored,
              handlerOf(&QVModelWrapper::parseUserResponse));
}

void QVModelWrapper::parseUserResponse(const std::optional<std::string>& response) {
  QVISDKResponsePtr answer;
  const std::shared_ptr<QVISDKResponseData> data = DataOf(response, &answer);
  if (!data || answer->code() != QVISDKResponse::kCodeSuccess) return;
  const std::shared_ptr<QVModelWrapper> keep = shared_from_this();
  // One answer may carry several events, handled in their order. Names other than the two below
  // are skipped.
  for (const QVISDKResponseData& event : data->datasWithKey("event").value_or(std::vector<QVISDKResponseData>())) {
    // Locked again for each event, because a delegate may be released while it handles the
    // previous one. The remaining events are then dropped.
    const std::shared_ptr<QVModelWrapperDelegate> delegate = delegate_.lock();
    if (!delegate) return;
    const std::string name = event.stringValueWithKey("name").value_or(std::string());
    if (name == "EMAIL_VERIFY_CHANGED") {
      delegate->modelWrapperDidChanageUserEmailVerifyState(*this, event.boolValueWithKey("is_verified"));
    } else if (name == "USER_PERSONAL_MEET_ROOM_UPDATED") {
      delegate->modelWrapperDidPersonalMeetRoomUpdate(*this);
    }
  }
}

// The subscription to end is named in the data, while the request travels under a new id. With
// newRequestId false the request carries no id of its own and the new one is used for the send
// alone.
void QVModelWrapper::cancelCoreSubscription(const std::string& type, const std::string& requestId,
                                            bool newRequestId) {
  QVISDKRequest request;
  request.setRequestType(type);
  const std::string sendId = QVString::GUID();
  if (newRequestId) request.setRequestId(sendId);
  request.addDataWithKey("request_id", requestId);
  sendUnanswered(request, sendId);
  // Removes the wrapper's handler as well, so a late answer finds nobody to call.
  cancelUpdatesWithRequestId(requestId);
}

void QVModelWrapper::cancelUserStateUpdate() {
  cancelCoreSubscription("UNSUBSCRIBE_USER_STATE", userStateRequestId_, true);
}

// The stored id stays as it is; the next subscribeGroupState replaces it.
void QVModelWrapper::cancelGroupStateUpdate() {
  cancelCoreSubscription("UNSUBSCRIBE_GROUP_STATE", groupStateRequestId_, true);
}

void QVModelWrapper::unSubscribeNotification() {
  cancelCoreSubscription("UNSUBSCRIBE_TARNEL_NOTIFICATION", notificationRequestId_, true);
}

void QVModelWrapper::cancelNetworkStateUpdate() {
  cancelCoreSubscription("UNSUBSCIBE_NETWORK_STATE", networkRequestId_, false);
}

// Unlike cancelCoreSubscription, this sends the old id as the request's own. An absent or empty id
// means nothing is open, so calling it twice is harmless.
void QVModelWrapper::endKeptSubscription(const std::string& type, std::optional<std::string>& field, bool withUser) {
  if (!field || field->empty()) return;
  // Copied before the reset, which destroys the string in the field. The empty field then lets the
  // next subscribe call through.
  const std::string requestId = *field;
  field.reset();
  QVISDKRequest request;
  request.setRequestType(type);
  request.setRequestId(requestId);
  // The user must still be the one who subscribed, so this has to run before the sign-out clears
  // the id.
  if (withUser) request.setObjectId(currentUserId_);
  sendUnanswered(request, QVString::GUID());
  // Its handler goes with it: each sign-out would leave one behind.
  cancelUpdatesWithRequestId(requestId);
}

void QVModelWrapper::unSubscribeCloudStorage() {
  endKeptSubscription("UNSUBSCIBE_CLOUD_STORAGE_USAGE_STATUS", cloudStorageSubcribeRequestId_, false);
}

void QVModelWrapper::unSubscribeUser() { endKeptSubscription("UNSUBSCRIBE_USER", userSubcribeRequestId_, true); }

// The delegate hears only of changes, but the core is given the state and the proxy on each call,
// so a changed proxy reaches it even when the kind of network stays the same.
void QVModelWrapper::networkReachabilityDidChanged() {
  // Without a reachability object the network counts as not reachable.
  const int status = networkReachability_ ? networkReachability_->status() : NetworkReachability::kNotReachable;
  const std::shared_ptr<QVModelWrapperDelegate> delegate = delegate_.lock();
  std::optional<QVISDKProxyConfigure> proxy;
  const uint64_t state = status == NetworkReachability::kNotReachable ? kNetworkStateNone
                         : status == NetworkReachability::kLocalNetwork ? kNetworkStateWifi
                                                                        : kNetworkStateWan;
  if (state != networkState_) {
    networkState_ = state;
    if (delegate) delegate->modelWrapperDidChanageNetworkState(*this, state);
  }
  // Asked after the delegate has been told of the new state. With no network the proxy stays
  // empty.
  if (state != kNetworkStateNone && delegate) proxy = delegate->modelWrapperQueryProxy();
  coreWrapper_->setReachabilityNetworkStatus(networkState_, proxy);
  // Indexed by networkState_, so the order must follow its numbers: 0 none, 1 Wi-Fi, 2 wide-area
  // network.
  static const char* const kTexts[] = {"QVM_NETWORK_STATE_NONE", "QVM_NETWORK_STATE_WIFI", "QVM_NETWORK_STATE_WAN"};
  QVLog("Network reachable=%d, wifi=%d", networkReachable() ? 1 : 0, networkState_ == kNetworkStateWifi ? 1 : 0);
  QVLogToServer("Network reachable = [%s]", kTexts[networkState_]);
}

void QVModelWrapper::reconnectWithProxy(const QVISDKProxyConfigure& proxy) {
  // Stored in the configuration too, so that it agrees with what the core was given. The core is
  // told even when no configuration is kept.
  if (configure_) configure_->proxy = proxy;
  coreWrapper_->reconnectWithProxy(proxy);
}

void QVModelWrapper::resetNetwork() {
  QVISDKRequest request;
  request.setRequestType("RESET_IS_SUSPEND");
  request.addDataWithKey("is_suspend", true);
  // Sent with no completion handler and with the result dropped, so the caller does not learn how
  // it ended.
  sendCommandRequest(std::move(request), nullptr);
}

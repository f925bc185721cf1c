// The single entry of the model layer: it owns the core (through the core
// wrapper), sends every model's request text to it, keeps an updates handler
// per request id and hands each later answer to it, passes the typed property
// reads through, expands recurrence rules for the core, and answers the
// models' local questions. Main thread only; the core answers on it too,
// sometimes from inside a send.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/bridge/QVISDKConfigure.h"
#include "model/bridge/QVISDKCoreWrapperDelegate.h"
#include "model/bridge/QVModelWrapperDelegate.h"
#include "model/records/QVError.h"
#include "model/records/QVISDKRequest.h"
#include "model/records/QVISDKResponseData.h"

class NetworkReachability;
class QVCurrentUser;
class QVISDKCoreWrapper;
struct QVPasswordRule;

class QVModelWrapper final : public QVISDKCoreWrapperDelegate, public std::enable_shared_from_this<QVModelWrapper> {
 public:
  // Takes each later answer text (absent for an empty one) under its request id.
  using UpdatesHandler = std::function<void(const std::optional<std::string>& response)>;
  // The error (none on success) and the answer's "data" (null on failure).
  using DataCompletion =
      std::function<void(const QVErrorOpt& error, const std::shared_ptr<QVISDKResponseData>& data)>;

  // The wrapper most recently made; null before and after releaseInstance.
  static std::shared_ptr<QVModelWrapper> sharedInstance();
  // cleanup, then no shared instance. The core goes when the last reference
  // to the wrapper does: the application drops its own before it makes the
  // next wrapper (the core is one per process).
  static void releaseInstance();
  // A new wrapper, the shared instance at once (the previous one released),
  // that creates its core from configure (none without one).
  static std::shared_ptr<QVModelWrapper> initWithConfigure(const std::optional<QVISDKConfigure>& configure,
                                                           std::weak_ptr<QVModelWrapperDelegate> delegate);
  ~QVModelWrapper() override;
  QVModelWrapper(const QVModelWrapper&) = delete;
  QVModelWrapper& operator=(const QVModelWrapper&) = delete;

  // Stops being the shared instance and ends the state subscriptions.
  void cleanup();

  // Stores the handler (when given and the id is not empty) under the request
  // id before the core sees the request; then the core's result: 10000
  // answered, 10001 pending, 10002 failed, -1 without a core. The handler
  // stays until cancelUpdatesWithRequestId. A handler given for an id that
  // has one already is refused: nothing sent, the first handler kept, 10002
  // with a failure answer 400 "duplicate request id".
  long sendRequest(const std::string& request, const std::string& requestId, std::string* response,
                   UpdatesHandler updatesHandler);
  // Sends the request under a new request id; the completion is called once,
  // with the first final answer (an error 500 without a core). The "data" of
  // the immediate answer, null without one.
  std::shared_ptr<QVISDKResponseData> sendCommandRequest(QVISDKRequest request, DataCompletion completion);
  // Drops the handler of the request id; always 0.
  int cancelUpdatesWithRequestId(const std::string& requestId);
  // Whether a handler is stored under the request id.
  bool hasUpdatesHandler(const std::string& requestId) const { return requestMap_.count(requestId) != 0; }

  // The core wrapper's typed reads, unchanged.
  bool boolValueWithPropertyName(const std::string& name, const std::string& objectId,
                                 const std::string& itemId) const;
  std::string stringValueWithPropertyName(const std::string& name, const std::string& objectId,
                                          const std::string& itemId) const;
  uint64_t UInt64ValueWithPropertyName(const std::string& name, const std::string& objectId,
                                       const std::string& itemId) const;
  int intValueWithPropertyName(const std::string& name, const std::string& objectId,
                               const std::string& itemId) const;
  std::optional<std::vector<std::string>> stringArrayValueWithPropertyName(const std::string& name,
                                                                           const std::string& objectId,
                                                                           const std::string& itemId) const;

  // Asks the core to write its caches ("SAVE_CACHE"); the answer is not read.
  void saveCacheToDisk();

  // ---- QVISDKCoreWrapperDelegate ----
  // To the handler of the request id; nothing for an unknown or absent id.
  void sdkCoreWrapperResponse(const std::optional<std::string>& response,
                              const std::optional<std::string>& requestId) override;
  // The rule's occurrences by the recurrence expander, whole seconds as
  // milliseconds; none without a delegate.
  std::vector<uint64_t> sdkCoreWrapperGetRecurrenceEvents(const std::optional<std::string>& timezone,
                                                          uint64_t dtstart, const std::optional<std::string>& rrule,
                                                          uint64_t periodStart, uint64_t periodEnd) override;

  // ---- Local services ----
  // YES appends the binder id (also again), NO removes every occurrence; an
  // empty id changes nothing.
  void setSendNotificationOff(bool off, const std::string& boardId);
  bool isSendNotificationOffWithBoardId(const std::string& boardId) const;
  // domain as a URL; absent when it is none.
  std::optional<std::string> domainURL() const;
  std::optional<std::string> resetPasswordURL() const;
  // "badge_number" and "appproxy_server_time" of the signed-in user.
  uint64_t badgeNumber() const;
  uint64_t serverTimestamp() const;
  // dataRootFolder/<user id>/tmp, or dataRootFolder/tmp with nobody signed in
  // or a user id that is no single path component. Not created here.
  std::string resourceTmpFolder() const;
  // A copy of the file (mode 0600) under a new name in resourceTmpFolder; the
  // path itself when there is no such file or the copy fails; absent for an
  // absent path.
  std::optional<std::string> moveFileToTmpResourceFolder(const std::optional<std::string>& path) const;

  // ---- State subscriptions: the user, the organisation, cloud-storage
  // limits, agent notifications, the connection and the user's events ----
  // user state: 0 none, 1 offline, 2 online.
  static constexpr uint64_t kUserStateNone = 0;
  static constexpr uint64_t kUserStateOffline = 1;
  static constexpr uint64_t kUserStateOnline = 2;
  // networkState: 0 none, 1 Wi-Fi or a local network, 2 wide-area network.
  static constexpr uint64_t kNetworkStateNone = 0;
  static constexpr uint64_t kNetworkStateWifi = 1;
  static constexpr uint64_t kNetworkStateWan = 2;
  // connectionState: 0 none, 1 disconnected, 2 connected, 3 reconnecting.
  static constexpr uint64_t kConnectionStateNone = 0;
  static constexpr uint64_t kConnectionStateDisconnected = 1;
  static constexpr uint64_t kConnectionStateConnected = 2;
  static constexpr uint64_t kConnectionStateReconnecting = 3;

  // Registers what else ends with the signed-in user: process-wide state of
  // the models above (the registries of the shared binder and binder list
  // implementations). Each release runs when the user state turns to none,
  // in the order registered, before the delegate hears it; kept for the
  // process, across wrappers.
  static void addSignOutRelease(std::function<void()> release);
  void subscribeUserState();
  void cancelUserStateUpdate();
  void parseUserStateResponse(const std::optional<std::string>& response);
  void subscribeGroupState();
  void cancelGroupStateUpdate();
  void parseGroupStateResponse(const std::optional<std::string>& response);
  // Nothing while one is open.
  void subscribeCloudStorage();
  void unSubscribeCloudStorage();
  void subscribeNotification();
  void unSubscribeNotification();
  void openNetwork();
  void cancelNetworkStateUpdate();
  void parseNetworkResponse(const std::optional<std::string>& response);
  // Nothing while one is open.
  void subscribeUser();
  void unSubscribeUser();
  // Reads the monitor's status, reports a change to the delegate and tells the
  // core in any case.
  void networkReachabilityDidChanged();
  void reconnectWithProxy(const QVISDKProxyConfigure& proxy);
  // Sets the core's suspended flag.
  void resetNetwork();
  bool networkReachable() const { return networkState_ != kNetworkStateNone; }

  // ---- State ----
  // Empty while nobody is signed in.
  const std::string& currentUserId() const { return currentUserId_; }
  void setCurrentUserId(std::string userId) { currentUserId_ = std::move(userId); }
  // Null while nobody is signed in; a new entity on each user-state report.
  const std::shared_ptr<QVCurrentUser>& currentUser() const { return currentUser_; }
  uint64_t currentUserState() const { return currentUserState_; }
  uint64_t networkState() const { return networkState_; }
  uint64_t connectionState() const { return connectionState_; }
  const std::string& userStateRequestId() const { return userStateRequestId_; }
  const std::string& groupStateRequestId() const { return groupStateRequestId_; }
  const std::string& notificationRequestId() const { return notificationRequestId_; }
  const std::string& networkRequestId() const { return networkRequestId_; }
  // Absent while there is none.
  const std::optional<std::string>& userSubcribeRequestId() const { return userSubcribeRequestId_; }
  const std::optional<std::string>& cloudStorageSubcribeRequestId() const { return cloudStorageSubcribeRequestId_; }
  const std::optional<QVISDKConfigure>& configure() const { return configure_; }
  std::weak_ptr<QVModelWrapperDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<QVModelWrapperDelegate> delegate) { delegate_ = std::move(delegate); }
  QVISDKCoreWrapper* coreWrapper() const { return coreWrapper_.get(); }
  const std::string& dataRootFolder() const { return dataRootFolder_; }
  const std::string& domain() const { return domain_; }
  const std::vector<std::string>& binderNotificationOffArray() const { return binderNotificationOffArray_; }
  // The application configuration's JSON text, kept for the models that read
  // it; empty until the application sets it.
  const std::string& appConfigsJson() const { return appConfigsJson_; }
  void setAppConfigsJson(std::string text) { appConfigsJson_ = std::move(text); }

  // ---- Account and device facts, binders reached through access tokens ----
  // (bridge/QVModelWrapperAccount.cpp; those that answer with entities of the
  // folders above are login/QVTokenAccess's.) Nothing in the model calls
  // them. Completions take the error first (none on success), then the
  // results, absent on failure; each is called once.
  using TextCompletion = std::function<void(const QVErrorOpt& error, const std::optional<std::string>& text)>;
  using BinderTokenCompletion =
      std::function<void(const QVErrorOpt& error, const std::optional<std::string>& boardId,
                         const std::optional<std::string>& invitedUserId, const std::optional<std::string>& invitedEmail)>;
  using PasswordRuleCompletion = std::function<void(const QVErrorOpt& error, const std::optional<QVPasswordRule>& rule)>;
  using DictionaryCompletion = std::function<void(const QVErrorOpt& error, const std::optional<Json::Value>& value)>;
  using ExistsCompletion = std::function<void(const QVErrorOpt& error, bool exists)>;
  using ErrorCompletion = std::function<void(const QVErrorOpt& error)>;

  // The completion hears whether the server took the report (the file is the
  // caller's to remove or to keep for a later try).
  void uploadCrashReportFile(const std::string& path, ErrorCompletion completion);
  // Sent without waiting for an answer.
  void updateUserDeviceToken(const std::string& token);
  void updatePushKitDeviceToken(const std::string& token);
  // Nothing unless all three are given.
  void postUCCallLogToServer(const std::optional<std::string>& message, const std::optional<std::string>& userId,
                             const std::optional<std::string>& platformDescription);
  // From the core's immediate answer.
  std::optional<std::string> decodeAccessToken(const std::string& accessToken);
  // The binder's id in the core when opened through an access token: the
  // learned prefix, "_" and the binder id; the id itself when it has that
  // form already or no prefix is known yet.
  std::string accessBinderIdOf(const std::string& binderId) const;
  const std::string& accessBinderPrefix() const { return accessBinderPrefix_; }
  void setAccessBinderPrefix(std::string prefix) { accessBinderPrefix_ = std::move(prefix); }

  void fetchBinderFromToken(const std::string& token, BinderTokenCompletion completion);
  void fetchPersonalRoomByOrgAlias(const std::string& orgAlias, const std::string& userAlias, TextCompletion completion);
  void updateUserTokenWithCompletionHandler(TextCompletion completion);
  void fetchPasswordRuleWithCompletionHandler(PasswordRuleCompletion completion);
  // accessBinderId is used as it is; error 400 for an empty one.
  void unLoadBoardWithID(const std::string& accessBinderId, ErrorCompletion completion);
  void fetchPlanPackageInfoWithCompletionHandler(DictionaryCompletion completion);
  // NO without an error while nobody is signed in.
  void queryBinderExistWithID(const std::string& binderId, ExistsCompletion completion);

 private:
  struct Token {};

 public:
  // Through initWithConfigure only.
  explicit QVModelWrapper(Token);

 private:
  // Sends a request whose answer is not read, under sendId.
  void sendUnanswered(const QVISDKRequest& request, const std::string& sendId);
  // The handler of a subscription that passes each answer to the wrapper.
  UpdatesHandler handlerOf(void (QVModelWrapper::*apply)(const std::optional<std::string>& response));
  // Ends a core-level subscription and drops its handler.
  void cancelCoreSubscription(const std::string& type, const std::string& requestId, bool newRequestId);
  // Ends the subscription of field and makes the field absent.
  void endKeptSubscription(const std::string& type, std::optional<std::string>& field, bool withUser);
  void parseCloudStorageResponse(const std::optional<std::string>& response);
  void parseUserResponse(const std::optional<std::string>& response);
  void tellNotification(const std::optional<std::string>& response);

  std::string currentUserId_;
  std::shared_ptr<QVCurrentUser> currentUser_;
  uint64_t currentUserState_ = kUserStateNone;
  uint64_t networkState_ = kNetworkStateNone;
  uint64_t connectionState_ = kConnectionStateNone;
  std::string userStateRequestId_;
  std::string groupStateRequestId_;
  std::string notificationRequestId_;
  std::string networkRequestId_;
  std::optional<std::string> userSubcribeRequestId_;
  std::optional<std::string> cloudStorageSubcribeRequestId_;
  std::unique_ptr<NetworkReachability> networkReachability_;
  std::optional<QVISDKConfigure> configure_;
  std::weak_ptr<QVModelWrapperDelegate> delegate_;
  std::unordered_map<std::string, UpdatesHandler> requestMap_;
  std::unique_ptr<QVISDKCoreWrapper> coreWrapper_;
  std::string dataRootFolder_;
  std::string domain_;
  std::vector<std::string> binderNotificationOffArray_;
  std::string accessBinderPrefix_;
  std::string appConfigsJson_;
};

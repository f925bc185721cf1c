// The core object behind the model layer's interface: it turns its
// configuration into the process-wide settings, creates the core's manager
// singletons, owns the server connection and sends every server request of
// the business objects through it, and keeps the subscribers of the network,
// user, group, agent, cloud-storage and push events.
//
// One per process, created by CreateSDKCore and deleted by DestroySDKCore.
// Main thread only. The sink must outlive the core.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/interfaces/IClientResponseDelegate.h"
#include "core/json/JsonValuePtr.h"
#include "core/net/IWebSocket.h"
#include "core/net/IWebSocketSink.h"
#include "core/object/QVObject.h"
#include "core/objects/IQVCoreHost.h"
#include "core/resource/ICloudStorageUsageStatusDelegate.h"
#include "core/sdk/IQVISDKCoreApi.h"
#include "core/sdk/IQVISDKCoreSink.h"
#include "core/sdk/SDKCoreConfig.h"
#include "transport/api/QvTransportRecords.h"

class GCMPushNotificationData;

namespace quorvel::internal_sdk_core {

class IWebSocket;

class CQVSDKCore : public IQVISDKCoreApi,
                   public ICloudStorageUsageStatusDelegate,
                   public IWebSocketSink,
                   public IQVCoreHost {
 public:
  // User states.
  static constexpr int kUserStateNone = 0;
  static constexpr int kUserStateOffline = 1;
  static constexpr int kUserStateOnline = 2;

  // config's cache path is absolute (CreateSDKCore makes sure of it).
  CQVSDKCore(const SDKCoreConfig& config, IQVISDKCoreSink* sink);
  ~CQVSDKCore() override;
  CQVSDKCore(const CQVSDKCore&) = delete;
  CQVSDKCore& operator=(const CQVSDKCore&) = delete;

  // ---- IQVISDKCoreApi ----
  long HandleSdkRequest(const std::string& request_json, const std::string& request_id,
                        std::string& response_json) override;
  long Reserved() override;
  long Reconnect(const SDKProxyConfig* proxy) override;
  long SetReachabilityNetworkStatus(int status, const SDKProxyConfig* proxy) override;
  bool BoolValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                 const std::string& name) override;
  std::string StringValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                          const std::string& name) override;
  uint64_t UInt64ValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                       const std::string& name) override;
  int IntValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                               const std::string& name) override;
  double DoubleValueWithPropertyName(const std::string& object_id, const std::string& item_id,
                                     const std::string& name) override;
  std::vector<std::string> StringArrayValueWithPropertyName(const std::string& object_id,
                                                            const std::string& item_id,
                                                            const std::string& name) override;

  // ---- IWebSocketSink ----
  void OnWebSocketConnected() override;
  void OnWebSocketDisConnected(int reason, int code_type) override;
  void OnWebSocketReconnecting() override;
  void OnWebSocketReceiveDataUtf8(const std::string& text) override;
  void OnWebSocketReceiveDataBinary(const std::string& bytes) override;
  void OnSyncClockFromServer(uint64_t server_time) override;
  void OnCommandResponse(ClientResponsePtr& response) override;
  void OnSubscriptionData(ClientResponsePtr& response) override;
  void OnConnectAuthenticateResponse(ClientResponsePtr& response) override;
  void OnVerifyTokenResponse(ClientResponsePtr& response) override;

  // Only logs: the core sends its own requests without a delegate.
  virtual void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request,
                                CQVResponseTagPtr& tag);

  // ---- ICloudStorageUsageStatusDelegate ----
  void OnExceedCloudStorageMonthlyLimitation(ClientResponsePtr& response) override;
  void OnExceedCloudStorageLimitation(ClientResponsePtr& response) override;

  // Forwards to the sink; without one the set is left untouched.
  void GetRecurrenceEvents(const std::string& time_zone, uint64_t start, const std::string& rrule,
                           uint64_t period_start, uint64_t period_end, std::set<uint64_t>* occurrences) override;

  // ---- ICacheObjectUnloader: the disk store saved a changed object ----
  void UnloadObject(const std::string& id) override;

  // Creates the manager singletons that do not exist yet; releases them.
  void InitMgrObjects();
  void ReleaseMgrObjects();
  // Creates the connection of the configured kind, neither configured nor
  // connected; a connection held before must have been released.
  void InitNetWork();

  // Makes a server connection (web socket or long polling) with the sink, one
  // reference for the caller; null when it cannot. Replaces the real ones in
  // tests; an empty factory restores them.
  using ConnectionFactory = std::function<IWebSocket*(bool web_socket, IWebSocketSink* sink)>;
  static void SetConnectionFactory(ConnectionFactory factory);

  // ---- Connection control ----
  void OpenNetwork();
  void CloseNetwork();
  // Releases the connection and reports the disconnection (reason 0, type 10).
  void ReleaseNetWork();
  void ConfigureConnection();
  void ReConnect(const std::string& token) override;
  void ReConnect(const std::string& user_id, const std::string& token) override;

  // ---- Session state ----
  void SetUserState(int state, int error_type);
  void OnUserLogIn(ClientResponsePtr& response);
  // detail_code: the refusal's own (0: none), for the waiting token logins.
  void OnUserInvalidToken(int detail_code);
  void OnUserLogout();
  void Logout() override { OnUserLogout(); }

  // ---- Events to the other subscribers ----
  void OnOrgInvited(const std::string& org_id, const std::string& org_name) override;
  void PostAgentNotification(const std::string& payload) override;
  // Tells the push subscribers every field of the payload that is set.
  void OnGCMPushNotification(const GCMPushNotificationData& payload);

  // Removes every entry directly under g_strCachePath; the root stays.
  static void ClearAllCacheFiles();
  // Logs whether each file operation the disk cache uses works in
  // <g_strCachePath>/temp: make a folder, write, test, hard-link, copy, rename
  // and remove a file.
  static void TestBoostFileSystemFunc();

  // ---- IQVCoreHost: what the object manager uses ----
  long SendClientRequest(ClientRequestPtr& request, JsonValuePtr& sdk_request, JsonValuePtr& sdk_response,
                         std::weak_ptr<IClientResponseDelegate> delegate, CQVResponseTagPtr tag) override;
  void SendOnConnection(ClientRequestPtr& request, std::weak_ptr<IClientResponseDelegate> delegate,
                        CQVResponseTagPtr& tag) override;
  bool IsConnectionUp() const override;
  bool IsNetworkValid() override;
  bool IsUserOnline() const override { return m_nUserState == kUserStateOnline; }
  void PostSdkResponse(const std::string& response_json, const std::string& request_id) override;
  void SetAnonymousUser(QVObjectPtr user) override { m_pAnonymousUser = std::move(user); }
  QVObjectPtr GetAnonymousUser() const override { return m_pAnonymousUser; }
  uint64_t GetServerTime() const override;

  int GetUserState() const { return m_nUserState; }
  int GetNetworkState() const { return m_nNetworkState; }
  // The server connection's own state; kStateNone without a connection.
  int GetConnectionState() const { return m_pConnection ? m_pConnection->GetState() : IWebSocket::kStateNone; }
  // The server connection itself; null while there is none.
  IWebSocket* GetConnection() const { return m_pConnection; }
  bool UsesWebSocket() const override { return m_bUseWebSocket; }

 private:
  using RequestHandler = long (CQVSDKCore::*)(const std::string& request_id, JsonValuePtr& request,
                                              JsonValuePtr& response);
  using SubscriberSet = std::set<std::string> CQVSDKCore::*;
  struct CoreRequest;
  static const CoreRequest kCoreRequests[];

  long HandleSubscribe(const std::string& request_id, JsonValuePtr& request, JsonValuePtr& response);
  long HandleUnsubscribe(const std::string& request_id, JsonValuePtr& request, JsonValuePtr& response);
  long HandleSubscribeNetwork(const std::string& request_id, JsonValuePtr& request, JsonValuePtr& response);
  long HandleSubscribeUserState(const std::string& request_id, JsonValuePtr& request, JsonValuePtr& response);
  long HandleGroupState(const std::string& request_id, JsonValuePtr& request, JsonValuePtr& response);
  long HandleUpdateDeviceToken(const std::string& request_id, JsonValuePtr& request, JsonValuePtr& response);
  long HandleLogout(const std::string& request_id, JsonValuePtr& request, JsonValuePtr& response);
  long HandleDecodeInvitationToken(const std::string& request_id, JsonValuePtr& request,
                                   JsonValuePtr& response);
  // The table row of the type; null for types the object manager serves.
  static const CoreRequest* FindCoreRequest(const std::string& type);
  // One event {"request_id", "code", "data"} to each subscriber, in order.
  void Notify(const std::set<std::string>& subscribers, const char* code, const Json::Value& data);
  void OnAuthenticateResponse(ClientResponsePtr& response, int success_code, const char* name);
  // Answers every log-out still waiting for the server with 3000: its answer
  // cannot come on a connection that is gone.
  void FailPendingCoreRequests();
  // Sends a request whose answer the core does not wait for; bytes sent.
  int SendWithoutAnswer(const ClientRequest& request);
  void ReplaceConnection(QV_TPCONFERENCECONFIG& record);
  // Hands the certificate settings the core was made with to the transport,
  // which decides by them whether to accept a certificate and plain text: due
  // before every connection the core starts.
  void HandCertConfigToTransport();

  IQVISDKCoreSink* m_pSink = nullptr;
  IWebSocket* m_pConnection = nullptr;  // one reference held
  std::set<std::string> m_NetworkStateSubscribers;
  std::set<std::string> m_UserStateSubscribers;
  std::set<std::string> m_PushSubscribers;
  // Server requests the core sent itself (log-out), by sequence.
  std::map<std::string, ClientRequestPtr> m_PendingCoreRequests;
  std::set<std::string> m_CloudStorageSubscribers;
  int m_nUserState = kUserStateNone;
  int m_nNetworkState = 0;
  int m_nUserStateErrorType = 0;
  std::set<std::string> m_GroupStateSubscribers;
  std::set<std::string> m_AgentSubscribers;
  uint64_t m_nLastClockSync = 0;  // milliseconds since 1970
  int64_t m_nClockOffset = 0;     // local time minus server time, milliseconds
  int m_nLastDetailCode = 0;
  bool m_bUseWebSocket = true;
  std::string m_strAccessToken;  // never logged
  QVObjectPtr m_pAnonymousUser;
};

}  // namespace quorvel::internal_sdk_core

// The bridge's entry points: the caller owns the core; null is ignored.
// CreateSDKCore refuses a cache path that is not absolute (IsCacheRoot): it
// logs the error and answers null, having made, changed and written nothing.
quorvel::internal_sdk_core::CQVSDKCore* CreateSDKCore(const SDKCoreConfig& config, IQVISDKCoreSink* sink);
void DestroySDKCore(quorvel::internal_sdk_core::CQVSDKCore* core);

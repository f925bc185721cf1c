// The core's object manager: the registry of loaded business objects and
// inner boards, the SDK requests that wait for a server answer, the
// subscribers of boards, groups, users and audit logs, and the way answers and
// events reach the model layer. While it lives it is what QVCoreServices
// hands out as poster and sender.
//
// One per core, kept in quorvel::Singleton<QVObjectMgr>. Main thread only.
// The core passed at construction must outlive the manager; it may be null in
// tests (nothing is sent then).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/IClientResponseDelegate.h"
#include "base/IQVRequestSender.h"
#include "base/IQVResponsePoster.h"
#include "base/QVContainerObject.h"
#include "base/QVObject.h"
#include "net/IHttpConnectionMgrDelegate.h"
#include "net/IResourcesMgrDelegate.h"

class ActionObject;
class CQVBoard;
class CQVEmptyContainerObject;
class CQVGroup;
class CQVInnerBoard;
class CQVMeet;
class CQVUser;
class PBObjectMgr;

namespace quorvel::internal_sdk_core {
class CQVSDKCore;
}

class QVObjectMgr : public IClientResponseDelegate,
                    public quorvel::internal_sdk_core::IResourcesMgrDelegate,
                    public IHttpConnectionMgrDelegate,
                    public std::enable_shared_from_this<QVObjectMgr>,
                    public IQVRequestSender,
                    public IQVResponsePoster {
 public:
  // Object id -> subscriptions (request id -> request, response).
  using SubscriberMap = std::map<std::string, QVJsonRequestMap>;

  QVObjectMgr(const std::string& cache_path, quorvel::internal_sdk_core::CQVSDKCore* core);
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  ~QVObjectMgr() override;
  QVObjectMgr(const QVObjectMgr&) = delete;
  QVObjectMgr& operator=(const QVObjectMgr&) = delete;

  // ---- IHttpConnectionMgrDelegate ----
  void OnHttpComplete(std::string request_id, bool upload, Headers& headers, const std::string& body) override;
  void OnHttpError(std::string request_id, bool upload, int error, uint32_t code_type, Headers& headers,
                   const std::string& body) override;
  void OnHttpProgress(std::string request_id, bool upload, uint64_t total, uint64_t current) override;
  void OnHttpRedirect(std::string request_id, Headers& headers, const std::string& body) override;

  // ---- IResourcesMgrDelegate ----
  void OnResourceDownloadProgress(const std::string& key, long current, long total,
                                  const std::string& context) override;
  void OnResourceDownloadReady(const std::string& key, const std::string& file_path,
                               const std::string& context) override;
  void OnResourceDownloadError(const std::string& key, int error, uint32_t code_type, const std::string& body,
                               const std::string& context) override;
  void OnResourceUploadProgress(const std::string& uuid, long current, long total, ClientRequestPtr request,
                                ClientResponsePtr response, CQVResponseTagPtr tag) override;
  void OnResourceUploadReady(const std::string& uuid, const std::string& file_path, ClientRequestPtr request,
                             ClientResponsePtr response, CQVResponseTagPtr tag) override;
  void OnResourceUploadError(const std::string& uuid, int error, uint32_t code_type, const std::string& body,
                             ClientRequestPtr request, ClientResponsePtr response, CQVResponseTagPtr tag) override;

  // ---- IQVRequestSender, IQVResponsePoster ----
  // Sends through the core without SDK documents.
  int SendInternalClientRequest(ClientRequestPtr& request, std::weak_ptr<IClientResponseDelegate> delegate,
                                CQVResponseTagPtr& tag) override;
  // Writes the answer as compact JSON and hands it, with its "request_id",
  // to the core's sink.
  void PostSdkResponse(JsonValuePtr response) override;

  // Every request the core does not answer itself: by "type", else to the
  // object its "object_id" names; QV_RESULT_FAILED with 404 "object not found"
  // when none does. A null request: QV_RESULT_FAILED, nothing written.
  long HandleSdkRequest(JsonValuePtr& request, JsonValuePtr& response);
  // One property of the object (or inner board) the object id names; the
  // empty value when none answers.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result);

  // ---- Registry of loaded objects ----
  // Null for an empty id or a miss.
  QVContainerObjectPtr GetObjectById(const std::string& id);
  // Null too when the object is no board (meets and temporary boards are).
  std::shared_ptr<CQVBoard> GetBoardById(const std::string& id);
  // Replaces the entry of the id; nothing for an empty id or a null object.
  void AddObject(const std::string& id, const QVContainerObjectPtr& object);
  // 0 or 1; 0 for an empty id.
  size_t RemoveObject(const std::string& id);
  // Drops a loaded object unless it is still needed (a subscribed board, a
  // group, the user).
  void UnloadObject(const std::string& id);
  bool IsBoardSubscribed(const std::string& board_id) const;
  std::shared_ptr<CQVMeet> GetMeet(const std::string& key) const;

  // ---- Inner boards, under their own ids ----
  // Replaces an older entry; nothing for null.
  void AddInnerBoard(const std::shared_ptr<CQVInnerBoard>& board);
  std::shared_ptr<CQVInnerBoard> GetInnerBoard(const std::string& id) const;
  size_t RemoveInnerBoard(const std::string& id);

  QVObjectPtr GetAnonymousUser() const;
  void SetAnonymousUser(QVObjectPtr user);

  // ---- Pending SDK requests, by "request_id" ----
  // False (logged) for an empty id or one that waits already: the first stays.
  bool AddSdkRequest(JsonValuePtr request);
  JsonValuePtr FindSdkRequestById(const std::string& request_id) const;
  bool RemoveSdkRequest(const std::string& request_id);

  // ---- Subscribers; the request must not be null ----
  static void AddSubscriber(SubscriberMap& map, const std::string& object_id, JsonValuePtr request,
                            JsonValuePtr response);
  // Never leaves an empty entry behind.
  static void RemoveSubscriber(SubscriberMap& map, const std::string& object_id, const JsonValuePtr& request);
  // Copies the object's subscriptions into out; out is untouched without any.
  static void GetSubscribers(const SubscriberMap& map, QVJsonRequestMap& out, std::string object_id);

  // ---- Answers to the model layer ----
  // Returns 0.
  long PostSdkResponses(const std::vector<JsonValuePtr>& responses);
  void PostFailedResponse(JsonValuePtr request, JsonValuePtr response, int detail_code,
                          const std::string& description);

  bool IsUserOnline() const;
  // Local time minus the clock offset learnt from the server, milliseconds.
  uint64_t GetServerTime() const;

  const std::string& GetCurrentUserId() const { return m_userId; }
  const std::shared_ptr<CQVUser>& GetCurrentUser() const { return m_pUser; }
  const std::string& GetSessionId() const { return m_sessionId; }
  const std::string& GetZone() const { return m_zone; }
  bool IsDestroying() const { return m_bDestroying; }
  bool IsNetworkReachable() const { return m_bNetworkReachable; }
  void SetNetworkReachable(bool reachable) { m_bNetworkReachable = reachable; }
  PBObjectMgr* GetPBObjectMgr() const { return m_pPBObjectMgr; }

  // ---- Start-up, cache version, offline user, logins and log-out ----

  // ---- Board subscriptions, pushes, local subscriptions, groups and teams ----

  // ---- HTTP requests, access tokens and audit-log events ----

  // The subscriber maps that the helpers above take; boards and meets read
  // the board subscriptions to send their events.
  SubscriberMap m_boardSubscribers;
  SubscriberMap m_groupSubscribers;
  SubscriberMap m_userSubscribers;
  SubscriberMap m_auditLogSubscribers;

 private:
  // The loaded object of the id, else the inner board, else the meet whose
  // board has the id; null when none.
  QVObjectPtr FindRoutingTarget(const std::string& id);

  // ---- Start-up, logins and log-out (private) ----

  // ---- Subscriptions, pushes and groups (private) ----

  // ---- HTTP and audit log (private) ----

  std::string m_cachePath;
  quorvel::internal_sdk_core::CQVSDKCore* m_pCore;  // not owned
  PBObjectMgr* m_pPBObjectMgr = nullptr;            // one reference held
  std::string m_userId;
  std::string m_orgGroupId;
  std::string m_sessionId;  // from the login answer; the "sessionid" cookie
  std::string m_loadBalancerCookie;
  std::string m_serverName;
  std::string m_zone;
  std::shared_ptr<CQVUser> m_pUser;
  std::shared_ptr<CQVUser> m_pLastUser;
  std::shared_ptr<CQVGroup> m_pOrgGroup;
  std::map<std::string, QVContainerObjectPtr> m_objects;
  std::map<std::string, std::shared_ptr<CQVInnerBoard>> m_innerBoards;
  std::map<std::string, int64_t> m_boardSubscriptionCounts;
  // Live meets by session key; join-status objects under "MEETSTATUS_" + key.
  std::map<std::string, std::shared_ptr<CQVMeet>> m_meets;
  std::map<std::string, std::shared_ptr<CQVEmptyContainerObject>> m_emptyContainers;
  std::unique_ptr<ActionObject> m_currentMeetSession;
  std::map<std::string, JsonValuePtr> m_sdkRequests;
  std::set<std::string> m_loginRequestSet;
  std::map<std::string, std::string> m_groupBoardSubscriptions;
  std::set<std::string> m_subscribedGroups;
  std::set<std::string> m_pendingLoginRequests;
  std::set<std::string> m_subscribingBoards;
  std::set<std::string> m_subscribedBoards;
  std::set<std::string> m_personalRoomSubscriptions;
  std::map<std::string, std::string> m_startMeetBoards;
  std::set<std::string> m_cancelledStartMeets;
  bool m_bDestroying = false;
  bool m_bOrgGroupSubscribed = false;
  bool m_bLoginBasicOutput = false;
  bool m_bNetworkReachable = true;
  bool m_bUpgrading = false;
  bool m_bSuspend = false;
  bool m_bCommonFuncRegistered = false;
};

using QVObjectMgrPtr = std::shared_ptr<QVObjectMgr>;

// The core's object manager: the registry of loaded business objects and
// inner boards, the SDK requests that wait for a server answer, the
// subscribers of boards, groups, users and audit logs, and the way answers and
// events reach the model layer. While it lives it is what QVCoreServices
// hands out as poster, sender and the dispatcher that replays stored offline
// requests, what the signed-in user reaches as its host (IQVUserHost), and
// what business objects find as the core's manager (IQVObjectHost) and as the
// look-up of the signed-in user, the loaded groups and the inner boards
// (IQVUserLookup, IQVGroupLookup, IQVBoardLookup).
//
// One per core, kept in quorvel::Singleton<QVObjectMgr>. Main thread only.
// The core passed at construction must outlive the manager; it may be null in
// tests (nothing is sent then).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "boarddef.pb.h"
#include "core/board/IQVBoardLookup.h"
#include "core/group/IQVGroupLookup.h"
#include "core/interfaces/IClientResponseDelegate.h"
#include "core/interfaces/IHttpConnectionMgrDelegate.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/interfaces/IQVRequestDispatcher.h"
#include "core/interfaces/IQVRequestSender.h"
#include "core/interfaces/IQVResponsePoster.h"
#include "core/interfaces/IResourcesMgrDelegate.h"
#include "core/object/QVContainerObject.h"
#include "core/object/QVObject.h"
#include "core/settings/QVCoreVersion.h"
#include "core/user/IQVUserHost.h"
#include "core/user/IQVUserLookup.h"

class CQVBoard;
class CQVEmptyContainerObject;
class CQVGroup;
class CQVInnerBoard;
class CQVMeet;
class CQVUser;
class IQVCoreHost;
class PBObjectMgr;

class QVObjectMgr : public IClientResponseDelegate,
                    public quorvel::internal_sdk_core::IResourcesMgrDelegate,
                    public IHttpConnectionMgrDelegate,
                    public std::enable_shared_from_this<QVObjectMgr>,
                    public IQVRequestDispatcher,
                    public IQVRequestSender,
                    public IQVResponsePoster,
                    public IQVUserHost,
                    public IQVObjectHost,
                    public IQVUserLookup,
                    public IQVGroupLookup,
                    public IQVBoardLookup {
 public:
  // Object id -> subscriptions (request id -> request, response).
  using SubscriberMap = std::map<std::string, QVJsonRequestMap>;

  QVObjectMgr(const std::string& cache_path, IQVCoreHost* core);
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
  // The reports of the uploads the manager started itself, each answered by
  // the manager (a board's own uploads report to the board, never here).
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
  long HandleSdkRequest(JsonValuePtr& request, JsonValuePtr& response) override;
  // One property of the object (or inner board) the object id names; the
  // empty value when none answers.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result);

  // ---- Registry of loaded objects ----
  const std::map<std::string, QVContainerObjectPtr>& GetObjects() const { return m_objects; }
  // Every container the manager holds, named: the registry's objects by id,
  // then inner boards ("inner " + id), meetings ("meet " + key),
  // placeholders ("placeholder " + key) and objects replaced that still
  // answer what they sent ("replaced " + id). For the checks that nothing
  // waits.
  std::vector<std::pair<std::string, QVContainerObjectPtr>> GetAllContainers() const;
  // Null for an empty id or a miss.
  QVContainerObjectPtr GetObjectById(const std::string& id) override;
  // Null too when the object is no board (meets and temporary boards are).
  std::shared_ptr<CQVBoard> GetBoardById(const std::string& id);
  // Replaces the entry of the id; nothing for an empty id or a null object.
  void AddObject(const std::string& id, const QVContainerObjectPtr& object);
  // 0 or 1; 0 for an empty id.
  size_t RemoveObject(const std::string& id);
  // Whether the object loaded under the id must stay loaded: a board while
  // it is open, while it is the live meeting of its binder or while it is the
  // personal room watched; a group and the user always. A meeting that ended
  // on a binder nobody has open is a closed binder.
  bool IsHeld(const std::string& id, const QVContainerObjectPtr& object) const;
  // Drops a loaded object unless it is held (IsHeld). A closed board whose
  // queue still holds requests stays for them, and goes once its queue is
  // empty (OnQueueEmptied).
  void UnloadObject(const std::string& id);
  // From a container whose queue has just emptied: a board kept only for its
  // queue is unloaded, after the answer in progress has ended.
  void OnQueueEmptied(const std::string& object_id) override;
  bool IsBoardSubscribed(const std::string& board_id) const;
  std::shared_ptr<CQVMeet> GetMeet(const std::string& key) const;

  // ---- Inner boards, under their own ids ----
  // GetBoardById's board, as the signed-in user reads it.
  std::shared_ptr<IQVEntryBoard> GetLoadedBoard(const std::string& id) override;
  // Replaces an older entry; nothing for null or a loaded board.
  void AddInnerBoard(const std::shared_ptr<IQVEntryBoard>& board) override;
  std::shared_ptr<CQVInnerBoard> GetInnerBoard(const std::string& id) const override;
  void RemoveInnerBoard(const std::string& id) override;

  QVObjectPtr GetAnonymousUser() const override;
  void SetAnonymousUser(QVObjectPtr user) override;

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
  // The "SUBSCRIBE_BOARD" subscriptions of the board id.
  void GetBoardSubscribers(const std::string& board_id, QVJsonRequestMap& out) const override {
    GetSubscribers(m_boardSubscribers, out, board_id);
  }
  void GetGroupSubscribers(const std::string& group_id, QVJsonRequestMap& out) const override {
    GetSubscribers(m_groupSubscribers, out, group_id);
  }

  // ---- Answers to the model layer ----
  // Returns 0.
  long PostSdkResponses(const std::vector<JsonValuePtr>& responses);
  void PostFailedResponse(JsonValuePtr request, JsonValuePtr response, int detail_code,
                          const std::string& description);

  bool IsUserOnline() override;
  // Local time minus the clock offset learnt from the server, milliseconds.
  uint64_t GetServerTime() override;

  // ---- The signed-in user's host: the organisation state of the manager ----
  std::string GetOrgId() override { return m_orgGroupId; }
  // The user's alias in the organisation and the organisation membership's
  // sequence, as the user learns them from its memberships; reset by Clear.
  std::string GetOrgMemberAlias() override { return m_orgMemberAlias; }
  void SetOrgMemberAlias(const std::string& alias) override { m_orgMemberAlias = alias; }
  void SetOrgGroupSequence(uint64_t sequence) override { m_orgGroupSequence = sequence; }
  uint64_t GetOrgGroupSequence() const { return m_orgGroupSequence; }
  std::shared_ptr<CQVGroup> GetOrgGroup() override { return m_pOrgGroup; }
  bool IsOrgSubscribed() override { return m_bOrgGroupSubscribed; }
  // The user subscriptions of the object id.
  void GetSubscribers(const std::string& object_id, QVJsonRequestMap& out) override;
  // Through the resource manager; QV_RESULT_FAILED without one.
  long DownloadResource(const std::string& key, const std::string& url, std::string& path,
                        quorvel::internal_sdk_core::IResourcesManagerDelegateWeakPtr delegate) override;

  const std::string& GetCurrentUserId() const override { return m_userId; }
  const std::shared_ptr<CQVUser>& GetCurrentUser() const override { return m_pUser; }
  // Writes a failed answer (logged unless told otherwise); returns
  // QV_RESULT_FAILED.
  static long Refuse(const JsonValuePtr& request, const JsonValuePtr& response, int detail_code,
                     const char* description, bool logged = true);
  const std::string& GetSessionId() const override { return m_sessionId; }
  const std::string& GetZone() const { return m_zone; }
  // The session key of the meeting the user is in; empty when none.
  std::string GetCurrentMeetKey() const;
  bool IsDestroying() const override { return m_bDestroying; }
  bool IsNetworkReachable() const { return m_bNetworkReachable; }
  void SetNetworkReachable(bool reachable) { m_bNetworkReachable = reachable; }
  PBObjectMgr* GetPBObjectMgr() const { return m_pPBObjectMgr; }
  // The server connection is up (its state is 3 or 4), whatever the
  // reachability flag says; false without a core or a connection.
  bool IsNetworkConnected() const;
  std::shared_ptr<CQVGroup> GetGroupById(const std::string& id) override;
  // A board on the cache holder of the id (made from object when the cache
  // has none), with its stored offline requests replayed; not registered.
  std::shared_ptr<CQVBoard> CreateBoardObject(const std::string& board_id, const CacheObject& object);
  // The connection dropped: the live meeting the user is in learns it unless
  // it is being left.
  void OnNetworkDisconnected();
  // A pushed change of a loaded meeting's board: its session, and for a
  // personal room its end and waiting room.
  void UpdateMeet(const std::shared_ptr<CQVMeet>& meet, const CacheObject& object);
  // A pushed session reaches the watcher of its join status (a meeting the
  // user is called to, whose board need not be loaded or held at all).
  void UpdateJoinStatusWatcher(const CacheObject& object);
  // A placeholder container whose queue ran empty: stores object as the
  // key's offline object and forgets the container.
  void ReleaseEmptyContainer(const std::string& key, const CacheObject& object);
  // Once per manager: the board subscription in the core's function registry.
  void RegisterCommonFunctions();
  // One line, printf-formatted and cut at 1023 bytes, to the meet log of key;
  // nothing while the manager is destroyed.
  void WriteMeetLog(const std::string& meet_key, const char* format, const char* function, int line, ...)
      __attribute__((format(printf, 3, 6)));

  // ---- Server requests ----
  // Sends a request that answers sdk_request. Asks the server to suppress the
  // activity feed when the SDK request's "data" says so ("supress_feed", else
  // not "generate_feed"). QV_RESULT_PENDING: sdk_response holds
  // "RESPONSE_PENDING" and the answer reaches delegate with tag;
  // QV_RESULT_FAILED: the connection refused it; QV_RESULT_DISCONNECTED: no
  // usable connection (detail code 3000). Failures are written into
  // sdk_response when it is not null; nothing is kept pending here.
  int SendClientRequest(ClientRequestPtr& request, JsonValuePtr& sdk_request, JsonValuePtr& sdk_response,
                        std::weak_ptr<IClientResponseDelegate> delegate, CQVResponseTagPtr& tag);

  // A server answer's handler, chosen by the tag type; sdk_request and
  // sdk_response are null when no SDK request waits for the answer.
  using ResponseCallback = void (QVObjectMgr::*)(ClientResponsePtr& response, ClientRequestPtr& request,
                                                 CQVResponseTagPtr& tag, JsonValuePtr& sdk_request,
                                                 JsonValuePtr& sdk_response);
  // A handler of a request type the manager serves itself. It answers into
  // response, or returns QV_RESULT_PENDING after recording request
  // (AddSdkRequest) for the server answer.
  using RequestHandler = long (QVObjectMgr::*)(const JsonRequestParameters& params, JsonValuePtr& request,
                                               JsonValuePtr& response);

  // ---- Start-up, cache version, offline user, logins and log-out ----
  // The core's current cache version.
  static constexpr const char* kIsdkVersion = ::kIsdkVersion;
  // Once, right after construction: a cache without a stored version is
  // cleared (the last user and a pending log-out stay) and marked upgrading.
  void CheckVersion();
  void UpdateISDKVersion();
  // Brings the last signed-in user back from the disk cache without network;
  // true when a user id was restored.
  bool InitWithOfflineUser();
  // Reads the user's organisation and teams; subscribes them with the server
  // when subscribe_server is set.
  void InitGroups(bool subscribe_server);
  // Resets the user state; keep_login_requests keeps the pending SDK requests
  // of the login request set, keep_objects the objects, subscriptions, meets.
  // Every request it drops that still waits is answered 3000.
  void Clear(bool keep_login_requests, bool keep_objects);
  // The core goes away: every request that waits, here, in the loaded objects
  // and in the agent server, is answered 3000 while the model can hear it.
  void AnswerWaitingRequests();
  // After a login: sends the stored offline requests of every key that names
  // no loaded object, and restarts the queues of closed boards
  // (ResumeClosedBoards).
  void SendOfflineObjectRequests();
  // A board closed while its queue still held changes stays loaded for them
  // (UnloadObject), but no subscription restarts that queue when the
  // connection is back: each such board sends its head now.
  void ResumeClosedBoards();
  // The cookie of the core's HTTP requests; empty with neither user nor session.
  std::string GetHttpCookie() const;
  std::string GetLastUserToken() const;
  void NotifyUserUpgrading();
  void NotifyUserUpgradeComplete();
  bool IsUpgrading() const { return m_bUpgrading; }

  // What the connection's authentication and login answers carry.
  void SetSessionId(const std::string& session_id) { m_sessionId = session_id; }
  void SetLoadBalancerCookie(const std::string& value) { m_loadBalancerCookie = value; }
  void SetServerName(const std::string& name) { m_serverName = name; }
  void SetZone(const std::string& zone) { m_zone = zone; }
  const std::string& GetLoadBalancerCookie() const { return m_loadBalancerCookie; }
  const std::string& GetServerName() const { return m_serverName; }
  // The latest "LOGIN" asked for the basic output: the answer carries only
  // the user's id, e-mail and token.
  bool IsLoginBasicOutput() const { return m_bLoginBasicOutput; }
  void SetSuspend(bool suspend) override { m_bSuspend = suspend; }
  bool IsSuspend() const { return m_bSuspend; }

  // Login results of the core's login step; the argument is the answer's
  // object. Each installs the signed-in user when the object's user has an id.
  // Takes the answer's object into the cache when a user signs in anew (it
  // is then left with what the cache held); a known user's answer is merged
  // and left as it is.
  void OnUserLoggedIn(CacheObject&& object);
  void OnUserLoggedInWithBasicOutput(const CacheObject& object);
  void OnUserLoggedInWithVerifyToken(const CacheObject& object);
  void UpdateLoggedInUser(const CacheObject& object);
  // Answers the token logins that wait for the connection: success, else the
  // server's detail code (a disabled user, an expired subscription, a locked
  // login) or, without one, 401 "invalid token"; each leaves the pending SDK
  // requests.
  void AnswerPendingLoginRequests(bool success, int detail_code = 0);
  // How long a token login waits for the connection to sign a user in before
  // it fails with 408; a connection that never authenticates ends it so.
  void SetTokenLoginTimeout(int milliseconds) { m_tokenLoginTimeoutMs = milliseconds; }
  void ResetForLogout(bool keep_login_requests, bool keep_objects);
  bool ClearLastUser();
  // Keeps the signed-in user's id and tokens in "pendinglogout.pb" so that the
  // server hears of an offline log-out at the next connection.
  void SavePendingLogout();
  // At each connection: true when a pending log-out was read and sent; a
  // record that can be sent by nobody is removed and gives false.
  bool SendPendingLogout();
  bool ClearLastLogout();
  // The token a user record signs in with: its first token, else the newest
  // live one among its user tokens; empty when none.
  static std::string TokenOf(const User& user);

  // ---- Board subscriptions, pushes, local subscriptions, groups and teams ----
  // A new server subscription of every subscribed board, with the revision
  // each holds; called when the connection is up again.
  void ReSubscribeBoards();
  // BOARD_REQUEST_SUBSCRIBE of one board on behalf of the subscription
  // request_id: QV_RESULT_FAILED without a connection, else the send's result.
  int SubscribeBoardToServer(const std::string& board_id, const std::string& request_id);
  // Every pushed response: the cache first, then the loaded objects.
  void OnSubscriptionData(ClientResponsePtr& response);
  // The cache took a board or meeting change: the loaded object learns it,
  // or an object is made for a board somebody follows.
  void OnBoardObjectUpdated(const std::string& board_id, const CacheObject& object);
  // The cache took a group change: the group object learns it, or is made.
  void OnGroupObjectUpdated(const std::string& group_id, const CacheObject& object);
  // "SUBCRIBE_ORG_CHANGED" to the signed-in user's subscribers.
  void NotifyOrgChanged(bool success);
  // One event to every subscription of the object id in the map (none:
  // nothing).
  void NotifySubscribers(const SubscriberMap& map, const std::string& object_id, const std::string& name,
                         const std::map<std::string, CQVVariant>* properties);
  // The same to the user subscriptions under the signed-in user's id.
  void NotifyUserSubscribers(const std::string& name, const std::map<std::string, CQVVariant>* properties) {
    NotifySubscribers(m_userSubscribers, m_userId, name, properties);
  }
  // The server subscriptions of groups. Without a board id one subscription
  // per group id is kept (set of subscribed groups); with one each call
  // sends. Nothing is sent without a usable connection. Always true.
  bool SubscribeGroup(std::string group_id, std::string board_id, const std::string& request_id) override;
  bool UnsubscribeGroup(std::string group_id, std::string board_id) override;
  // Forgets the group subscriptions and the organisation id; sends nothing,
  // unloads nothing.
  void UnsubscribeAllGroups();
  // The signed-in user has a live (or invited) membership of the group.
  bool IsUserInGroup(const std::string& group_id) override;
  std::set<std::string> GetSubscribedBoards() const { return m_subscribedBoards; }
  std::set<std::string> GetSubscribedGroups() const { return m_subscribedGroups; }
  std::map<std::string, std::string> GetSubscribedGroupBoards() const { return m_groupBoardSubscriptions; }

  // ---- HTTP requests, access tokens and audit-log events ----
  // Turns the board activity of a successful server answer into audit-log
  // events for the signed-in user's audit-log subscriptions. Called for every
  // answer matched to a request, before its delegate hears it, and for every
  // successful upload answer (with an empty tag). The request is not read.
  void OnClientResponseForAudit(ClientResponsePtr& response, ClientRequestPtr& request,
                                CQVResponseTagPtr& tag) override;
  // "LOGIN" with data.type "client", registered by the login: asks the
  // server for a token of the application's user with the client's
  // credentials; the redirect's token then signs in (LoginWithToken). Missing
  // credentials: 400 and the registration dropped.
  long HandleClientLoginRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);

  // ---- Meetings: start, join, leave, end, join status ----
  // Sends the session start of a meeting on behalf of the START_MEET request
  // request_id; a send that fails answers that request and drops it.
  long StartMeet(JsonValuePtr& request, const std::string& board_id, const std::string& meet_key,
                 const std::string& topic, const std::string& original_board_id, const std::string& request_id);
  // A meeting object over the cached holder of the board id. With register
  // the meeting replaces the loaded object of the board id and takes the
  // board's stored requests over (TakeOverStoredRequests); the object it
  // replaces is not dropped with what it holds but hands it over: its request
  // in flight, its queue without sending anything twice, its waiting callers
  // and its list subscriptions. Without a holder a new one made from object
  // is registered with the cache, a started meeting's and a joined one's
  // alike: the cache writes the changes queued in the meeting as it writes
  // every binder's, so they survive a quit, and a binder opened while the
  // ended meeting still waits for them opens over the same holder.
  // Without register it only watches (a join-status watcher) over a holder
  // of its own when the cache has none, and never replays, keeps or removes a
  // stored request.
  // The meeting holds the session (SetMeetContent) before it takes anything
  // over, so that what it takes over is not cleared with its board part.
  std::shared_ptr<CQVMeet> CreateMeetObject(const std::string& board_id, const CacheObject& object,
                                            const ActionObject& session, bool register_object);
  // The live meet (never a join-status watcher) whose board has the id.
  std::map<std::string, std::shared_ptr<CQVMeet>>::iterator FindLiveMeetByBoardId(const std::string& board_id);
  // Whether the object is a live meet (never a join-status watcher) of the board id.
  bool IsLiveMeetOf(const std::string& board_id, const QVContainerObjectPtr& object) const;
  // The live meet of the key leaves the meet map; ended, it is unloaded as a
  // closed binder is, unless its binder is open.
  void EndLiveMeet(const std::string& key);
  // The join-status watcher of a session key; null when none.
  std::shared_ptr<CQVMeet> GetJoinStatusWatcher(const std::string& meet_key) const;
  // The resource key (and cached file name) of an app resource URL.
  static std::string AppResourceKey(const std::string& url);
  // After a reconnect: the meeting the user is in hears of it unless leaving.
  long ResumeCurrentMeet();
  // "GET_MEET_OWNER_USER_CAP": also the signed-in user's to hand on.
  long HandleGetMeetOwnerUserCapRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                        JsonValuePtr& response) override;
  // After a reconnect: the own personal room again, when somebody watches it.
  void ReSubscribePersonalMeetRoom();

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
  // The rows of request types whose handler is not built here yet: the
  // dispatcher's own refusal, 404 "object not found".
  long HandleUnavailableRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  // Local answers, without the server.
  long HandleCreateTempBoardRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                    JsonValuePtr& response);
  long HandleDeleteTempBoardRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                    JsonValuePtr& response);
  // 1 when the changed cache objects were written, else 0; no answer.
  long HandleSaveCacheRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long HandleIsBoardSubscribedRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                      JsonValuePtr& response);
  long HandleIsObjectExistedRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                    JsonValuePtr& response);
  long HandleQueryObjectBySequenceRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                          JsonValuePtr& response);
  long HandleResetAPPIsSuspendRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                      JsonValuePtr& response);
  long HandleGetAPPIsSuspendRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                    JsonValuePtr& response);
  // To the meet log and agent managers; refused while the manager goes.
  long HandleMeetLogRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long HandleAgentServeRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  // Every request no row serves: to the object its id names.
  long RouteSdkRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);

  // ---- Meetings (private) ----
  long HandleStartMeetRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long HandleStartPersonalMeetRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                      JsonValuePtr& response);
  long HandleDeleteCurrentMeetRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                      JsonValuePtr& response);
  long HandleJoinMeetRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long HandleLeaveMeetRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long HandleEndMeetRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long HandleSubscribeMeetJoinStatusRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                            JsonValuePtr& response);
  long HandleUnsubscribeMeetJoinStatusRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                              JsonValuePtr& response);
  void OnCreateLiveBoardCallback(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag,
                                 JsonValuePtr& sdk_request, JsonValuePtr& sdk_response);
  void OnStartMeetCallback(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag,
                           JsonValuePtr& sdk_request, JsonValuePtr& sdk_response);
  void OnLeaveMeetCallback(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag,
                           JsonValuePtr& sdk_request, JsonValuePtr& sdk_response);
  void OnSubscribeMeetJoinStatusRequestCallback(ClientResponsePtr& response, ClientRequestPtr& request,
                                                CQVResponseTagPtr& tag, JsonValuePtr& sdk_request,
                                                JsonValuePtr& sdk_response);
  // The live board of an instant meeting.
  long CreateBoard(JsonValuePtr& request, const std::vector<std::pair<std::string, std::string>>& tags,
                   const std::string& request_id, const std::string& name, bool is_flexible, bool iscall);
  // LEAVE_MEET and END_MEET: one shape, told apart by the row.
  struct MeetExitRow;
  long SendMeetExit(const MeetExitRow& row, const JsonRequestParameters& params, JsonValuePtr& request,
                    JsonValuePtr& response);
  // A refused LEAVE_MEET or END_MEET: the meeting hears of lost connections again.
  void OnMeetExitRefused(const CQVResponseTag& tag);
  static void AddMeetSubscriber(CQVMeet& meet, JsonValuePtr& request, JsonValuePtr& response);
  // Registers the request, sends it as its answer's request and forgets it
  // again when it did not go out.
  long SendRegistered(ClientRequestPtr& client_request, JsonValuePtr& request, JsonValuePtr& response,
                      CQVResponseTagPtr& tag);
  // Sends without the SDK documents on behalf of the registered request the
  // tag names; a send that does not go out drops that request.
  long SendInternalFor(ClientRequestPtr& client_request, CQVResponseTagPtr& tag);
  // A send result other than QV_RESULT_PENDING becomes the failure answer in
  // response (when there is one); returns the result.
  static long SetSendFailure(long result, const JsonValuePtr& request, const JsonValuePtr& response);
  static CQVResponseTagPtr NewResponseTag(const char* tag_type, const std::string& request_id);
  // A send result other than QV_RESULT_PENDING posted as the failure of the
  // SDK request (when there is one).
  void PostIfRefused(long result, JsonValuePtr& sdk_request, JsonValuePtr& sdk_response);
  // The server's refusal (its detail code, else its code, and its message)
  // posted to the SDK request when there is one.
  void PostServerFailure(const ClientResponse& response, JsonValuePtr& sdk_request, JsonValuePtr& sdk_response);
  // "START_WITH_RECORDING" "1" for the option 10, "0" for 20; nothing for 0.
  static void AddRecordingTag(Board& board, int32_t option);

  // ---- Scheduled meetings and invitations (private) ----
  long HandleScheduleMeetRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long HandleUpdateMeetBoardRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                    JsonValuePtr& response);
  // "BOARD_INVITE" and "MEET_INVITE".
  long HandleInviteRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long HandleDeleteMeetRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  void OnScheduleMeetCallback(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag,
                              JsonValuePtr& sdk_request, JsonValuePtr& sdk_response);
  // The owner deletes the board, anyone else leaves it; needs a signed-in user.
  long SendBoardRemoval(const std::string& board_id, const JsonRequestParameters& params, JsonValuePtr& request,
                        JsonValuePtr& response, const char* tag_type);

  // ---- Binders without a loaded object (private) ----
  long HandleCreateBoardRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long HandleDeleteBoardRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long HandleAcceptBoardRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long HandleDeclineBoardRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                 JsonValuePtr& response);
  long HandleDuplicateBoardRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                   JsonValuePtr& response);
  void OnCreateBoardCallback(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag,
                             JsonValuePtr& sdk_request, JsonValuePtr& sdk_response);
  // Accept and decline: the board of "data" "id", the type given.
  long SendBoardMembership(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response,
                           ClientRequestType type, const char* tag_type);
  // {"id": the user's entry, "board_id": its inner board} of a new binder,
  // or {"id": the board id} while the user's list lacks it.
  void SetNewBoardData(Json::Value& data, const std::string& board_id);

  // ---- Board content without a loaded board (private) ----
  long HandleUploadBoardCoverRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                     JsonValuePtr& response);
  long HandleCommonUploadFileToBoard(const JsonRequestParameters& params, JsonValuePtr& request,
                                     JsonValuePtr& response);
  long HandleCreateInstantCommentRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                         JsonValuePtr& response);
  long HandleCreateCommentToBoardRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                         JsonValuePtr& response);
  long HandleCopyFileAndPagesToBoardRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                            JsonValuePtr& response);
  void OnCopyFileFromBoardCallback(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag,
                                   JsonValuePtr& sdk_request, JsonValuePtr& sdk_response);
  void OnCommonuploadFileToBoardCallback(ClientResponsePtr& response, ClientRequestPtr& request,
                                         CQVResponseTagPtr& tag);
  // One resource of the kind ("cover", "COMMON_UPLOAD") to the board through
  // the resource manager; a refused upload is answered and forgotten.
  long SendResourceUpload(JsonValuePtr& request, JsonValuePtr& response, const std::string& board_id,
                          const std::string& name, const std::string& path, const char* kind, const char* tag_type);
  // Holds the request pending and starts an upload of the manager's own with
  // the tag (start: the resource manager's result); a refused start is
  // answered at once and forgotten.
  long StartOwnUpload(JsonValuePtr& request, JsonValuePtr& response, CQVResponseTagPtr tag,
                      const std::function<long(CQVResponseTagPtr& tag)>& start);
  long SendBoardComment(const JsonRequestParameters& params, const std::string& board_id, JsonValuePtr& request,
                        JsonValuePtr& response);
  // The end of an upload of the manager's own: success on code 200, else the
  // response's code and message; the request waits no more.
  void OnUploadAnswered(const ClientResponsePtr& response, const CQVResponseTagPtr& tag);

  // ---- Upload reports (private) ----
  long HandleUploadCrashReportRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                      JsonValuePtr& response);
  // The end of an upload the manager started, answered by its kind.
  void AnswerOwnUpload(ClientRequestPtr& request, ClientResponsePtr& response, CQVResponseTagPtr& tag);

  // ---- App configuration and resources (private) ----
  long HandleReadAppConfigRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                  JsonValuePtr& response);
  long GetAppConfigByAccessToken(JsonValuePtr& request, JsonValuePtr& response, const std::string& request_id,
                                 const std::string& access_token);
  void OnAPPConfigRead(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag,
                       JsonValuePtr& sdk_request, JsonValuePtr& sdk_response);
  void OnUploadAppConfigByAccessTokenCallback(ClientResponsePtr& response, CQVResponseTagPtr& tag);
  // {"tags": {...}} of the web application, or the failure with the
  // response's detail code (0 when none), posted under request_id.
  void PostAppConfig(const ClientResponse* response, const std::string& request_id);
  long HandleReadAppResourceRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                    JsonValuePtr& response);
  long ReadAppResource(const std::string& request_id, const std::string& url, bool report_progress,
                       JsonValuePtr& request, JsonValuePtr& response);
  struct AppResourceRead {
    JsonValuePtr request;
    JsonValuePtr response;
    bool report_progress;
  };
  // Resource key -> request id -> the read waiting for that download.
  std::map<std::string, std::map<std::string, AppResourceRead>> m_appResourceReads;

  // ---- Access boards and token queries (private) ----
  // 0 with the access board of the id; else the refusal written and returned
  // (400 "board id expected" for an empty id).
  long FindAccessBoard(const std::string& id, JsonValuePtr& request, JsonValuePtr& response,
                       std::shared_ptr<CQVInnerBoard>& board);
  long SendTokenRequest(JsonValuePtr& request, JsonValuePtr& response, ClientRequestType type,
                        ClientRequestParameter token_param, const std::string& token, const char* tag_type);
  long HandleReadBoardByAccessTokenRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                           JsonValuePtr& response);
  long HandleUnloadAccessTokenBoardRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                           JsonValuePtr& response);
  long HandleAnonymousQueryIsSignatureRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                              JsonValuePtr& response);
  long HandleQueryAnonymousFileRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                       JsonValuePtr& response);
  long HandleQueryAnonymousActorRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                        JsonValuePtr& response);
  long HandleQueryAnonymousSelfUserRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                           JsonValuePtr& response);
  long HandleAnonymousQueryGroupByTokenRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                               JsonValuePtr& response);
  long HandleAnonymousQueryBoardByTokenRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                               JsonValuePtr& response);
  long HandleQueryInviteInfoByTokenRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                           JsonValuePtr& response);
  void OnReadBoardByAccessTokenCallback(ClientResponsePtr& response, ClientRequestPtr& request,
                                        CQVResponseTagPtr& tag, JsonValuePtr& sdk_request, JsonValuePtr& sdk_response);
  void OnAnonymousQueryGroupByTokenCallback(ClientResponsePtr& response, ClientRequestPtr& request,
                                            CQVResponseTagPtr& tag, JsonValuePtr& sdk_request,
                                            JsonValuePtr& sdk_response);
  void OnAnonymousQueryBoardByTokenCallback(ClientResponsePtr& response, ClientRequestPtr& request,
                                            CQVResponseTagPtr& tag, JsonValuePtr& sdk_request,
                                            JsonValuePtr& sdk_response);
  void OnQueryInviteInfoByTokenCallback(ClientResponsePtr& response, ClientRequestPtr& request,
                                        CQVResponseTagPtr& tag, JsonValuePtr& sdk_request, JsonValuePtr& sdk_response);
  void OnGetMeetOwnerUserCapCallback(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag,
                                     JsonValuePtr& sdk_request, JsonValuePtr& sdk_response);
  // The invited user's id and e-mail (and the board id when given) as the
  // answer; 404 without one.
  void PostInvitedUser(const User* invited, const std::string* board_id, JsonValuePtr& sdk_request,
                       JsonValuePtr& sdk_response);

  // ---- Personal meeting room (private) ----
  // The signed-in user's room: its session key and board id; empty without.
  void OwnRoom(std::string& session_key, std::string& board_id);
  long HandleGetPersonalRoomByAliasRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                           JsonValuePtr& response);
  long HandleCreatePersonalRoomRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                       JsonValuePtr& response);
  long HandleSubscribePersonalMeetRoomRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                              JsonValuePtr& response);
  long HandleUnSubscribePersonalMeetRoomRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                JsonValuePtr& response);
  long HandleCheckPersonalMeetRoomRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                          JsonValuePtr& response);
  void OnGetPersonalRoomByAliasCallback(ClientResponsePtr& response, ClientRequestPtr& request,
                                        CQVResponseTagPtr& tag, JsonValuePtr& sdk_request, JsonValuePtr& sdk_response);
  void OnCreatePersonalRoomCallback(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag,
                                    JsonValuePtr& sdk_request, JsonValuePtr& sdk_response);
  void OnSubscribePersonalMeetRoomCallback(ClientResponsePtr& response, ClientRequestPtr& request,
                                           CQVResponseTagPtr& tag, JsonValuePtr& sdk_request,
                                           JsonValuePtr& sdk_response);
  void OnCheckPersonalMeetRoomCallback(ClientResponsePtr& response, ClientRequestPtr& request,
                                       CQVResponseTagPtr& tag, JsonValuePtr& sdk_request, JsonValuePtr& sdk_response);
  void OnStartPersonalMeetCallback(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag,
                                   JsonValuePtr& sdk_request, JsonValuePtr& sdk_response);

  // ---- Start-up, logins and log-out (private) ----
  long HandleLoginRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long HandleLogoutRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long HandleLogoutWithNotificationRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                           JsonValuePtr& response);
  long HandleRegisterRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long HandleVerifyEmailRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long HandleVerifyEmailCodeRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                    JsonValuePtr& response);
  long HandleDuplicateUserTokenRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                       JsonValuePtr& response);
  long HandleGetPasswordRuleRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                    JsonValuePtr& response);
  void OnGetPasswordRuleCallback(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag,
                                 JsonValuePtr& sdk_request, JsonValuePtr& sdk_response);
  void OnAppDuplicateUserTokenCallback(ClientResponsePtr& response, ClientRequestPtr& request,
                                       CQVResponseTagPtr& tag, JsonValuePtr& sdk_request, JsonValuePtr& sdk_response);
  // Sends a request of the login family under a tag of tag_type; a request
  // that does not go out leaves the pending SDK requests.
  long SendAccountRequest(ClientRequestPtr& client_request, JsonValuePtr& request, JsonValuePtr& response,
                          const char* tag_type);
  // The common shape: pending first, then the request with the user or
  // nothing as its object, sent under tag_type.
  long RegisterAndSend(JsonValuePtr& request, JsonValuePtr& response, ClientRequestType type, const User* user,
                       const char* tag_type);
  // The two logins that wait for the connection, each with its own timer.
  void LoginWithToken(const std::string& token, const std::string& request_id);
  void LoginWithUserIdAndToken(const std::string& user_id, const std::string& token, const std::string& request_id);
  void WaitForConnectionLogin(const std::string& request_id);
  // Answers one waiting token login and forgets it; false when it waits no more.
  bool AnswerPendingLogin(const std::string& request_id, int detail_code, const char* description);
  bool SaveLastUser();
  // The steps every login result ends with: last user, cookie, queue.
  void AfterUserInstalled();
  // Merges the answer's organisation into the cache. A full login answer
  // also takes the group's revision and tells the group's subscribers
  // "GROUP_UPDATED" of a cached group that changed its name or tags.
  void MergeLoginGroup(const CacheObject& object, bool from_full_login);
  // Points the resource manager at the signed-in user with the cookie and the
  // load balancer's value.
  void UpdateResourceCookie();
  void HttpLogout(const std::string& user_id, const std::string& token);
  int m_tokenLoginTimeoutMs = 60000;
  // Answer 3000 and forget: the pending SDK requests (but those of the login
  // request set when kept; subscriptions are answered by their states), the
  // requests waiting in the access-token binders and, with loaded_objects, in
  // the loaded objects, meetings and placeholders; the reads of app resources.
  void FailSdkRequests(bool keep_login_requests);
  void FailObjectRequests(bool loaded_objects);
  void FailAppResourceReads(int detail_code, const std::string& description);

  // ---- Subscriptions, pushes and groups (private) ----
  // "SUBSCRIBE_BOARD", "UNSUBSCRIBE_BOARD", "FORCE_UNSUBSCRIBE_BOARD".
  long SubscribeBoard(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long UnSubscribeBoard(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long ForceUnSubscribeBoard(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  void OnSubscribeBoardCallback(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag,
                                JsonValuePtr& sdk_request, JsonValuePtr& sdk_response);
  // A board object over the cached holder, registered under the id. A full
  // load makes a meet of a live board and replays the stored offline
  // requests, taking over what the object it replaces (replaced, loaded
  // under the id before) holds; a bare one (a re-subscription) makes a
  // plain board only.
  QVContainerObjectPtr LoadBoardObject(const std::string& board_id, const PBObjectPtr& holder, bool subscribing,
                                       bool full, const QVContainerObjectPtr& replaced = nullptr);
  // The object just registered under the board id becomes the one sender of
  // the board's stored requests: it replays them through the dispatcher,
  // which routes them to it; while a placeholder still sends them, it replays
  // them held back and adopts the placeholder's request in flight.
  // An object loaded before under the id (replaced) hands over what it holds
  // the same way (QVContainerObject::HandOver); it is kept while it still
  // waits for answers of its own.
  void TakeOverStoredRequests(const std::string& board_id, const QVContainerObjectPtr& object,
                              const QVContainerObjectPtr& replaced = nullptr);
  // Drops the replaced objects that wait for nothing any more.
  void PruneReplacedObjects();
  // UnloadObject again for a board kept for its queue, if it still is and is
  // still the object loaded under its id.
  void ReleaseKeptForQueue(const std::string& board_id);
  // Whether the object loaded under the id is a meeting no longer live nor
  // watched, left loaded only for its queued requests (UnloadObject), that
  // reads its board from the holder, where those requests are stored.
  bool IsEndedMeetKeptForQueue(const std::string& board_id, const QVContainerObjectPtr& object,
                               const PBObjectPtr& holder) const;
  // {"state": state} to one subscription, and to every one of a board.
  void PostBoardState(const std::string& request_id, const char* state);
  void PostBoardStateToSubscribers(const std::string& board_id, const char* state);
  // The bookkeeping of a board's last subscription: counts, subscribers and
  // their pending requests, both sets, its meet entry and the current session.
  void EndBoardSubscriptions(const std::string& board_id);
  // BOARD_REQUEST_UNSUBSCRIBE; its answer is for nobody.
  void SendBoardUnsubscription(const std::string& board_id, const char* tag_type);
  bool IsPersonalRoomBoard(const std::string& board_id) const;

  // The six local subscription requests.
  long HandleSubscribeGroupRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                   JsonValuePtr& response);
  long HandleUnsubscribeGroupRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                     JsonValuePtr& response);
  long HandleSubscribeUserRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long HandleUnsubscribeUserRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                    JsonValuePtr& response);
  long HandleSubscribeUserAuditLogRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                          JsonValuePtr& response);
  long HandleUnsubscribeUserAuditLogRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                            JsonValuePtr& response);
  // Records or drops the request under its "object_id" and answers success.
  long AddLocalSubscriber(SubscriberMap& map, JsonValuePtr& request, JsonValuePtr& response);
  long RemoveLocalSubscriber(SubscriberMap& map, JsonValuePtr& request, JsonValuePtr& response);

  // The parts of a push, in the order they are applied.
  void ApplyPushedBoard(const ClientResponse& response, const CacheObject& object);
  void ApplyPushedUser(const ClientResponse& response, const CacheObject& object);
  void ApplyPushedSession(const CacheObject& object);
  // False when the push ended the user's organisation: the user is signed out
  // and nothing more of the push is applied.
  bool ApplyPushedGroup(const CacheObject& object);
  void ApplyPushedMessage(const CacheMessage& message);
  bool IsEmailVerifiedChanged(const User& pushed);
  void NotifyEmailVerifyChanged(bool verified);
  void UpdateSignedInUser(const CacheObject& object);
  void UpdateGroupSubscriptions(const User& pushed);
  // The favourites and mentions of the user's change to every subscribed board.
  void UpdateBoardsUserFavorites(const CacheObject& object);

  // Group and team requests, answered by the server.
  long HandleAcceptGroupRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long HandleDeclineGroupRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                 JsonValuePtr& response);
  long HandleDeleteTeamRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long HandleLeaveTeamRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long HandleUpdateGroupRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response);
  long HandleAddGroupMembersRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                    JsonValuePtr& response);
  void OnSubscribeGroupCallback(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag,
                                JsonValuePtr& sdk_request, JsonValuePtr& sdk_response);
  // The common sending steps of the group requests: pending, tag, send.
  long SendGroupRequest(JsonValuePtr& request, JsonValuePtr& response, ClientRequestType type,
                        const Group& group, const char* tag_type);
  // The group of an invitation ("data" "id"), of a team ("data" "object_id").
  long SendGroupMembershipRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                  JsonValuePtr& response, ClientRequestType type, const char* tag_type);
  long SendTeamRequest(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response,
                       ClientRequestType type, const char* tag_type);
  // The signed-in user's cached record; null without a signed-in user.
  const User* SignedInUserRecord() const;

  // ---- HTTP and audit log (private) ----
  long HandleGetPlanPackInfoRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                    JsonValuePtr& response);
  long HandleRequestAccessTokenRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                       JsonValuePtr& response);
  long HandleRequestAccessTokenV1Request(const JsonRequestParameters& params, JsonValuePtr& request,
                                         JsonValuePtr& response);
  long HandleRequestAccessTokenV2Request(const JsonRequestParameters& params, JsonValuePtr& request,
                                         JsonValuePtr& response);
  long HandleGetUserIdFromAccessTokenRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                             JsonValuePtr& response);
  // How a handler's GET relates to the pending SDK requests and its answer.
  enum class HttpStart { kRegisterSilently, kRegisterPending, kAlreadyRegistered };
  // Registers the request as start says and sends the GET under its id;
  // every outcome later reaches the delegate operations. A request that
  // cannot start is answered at once and not kept.
  long StartHttpGet(JsonValuePtr& request, JsonValuePtr& response, HttpStart start, const std::string& url,
                    const std::string& cookie, const char* accept);
  // The signed appuserlogin and appgrouplogin requests: fields are the
  // (query name, value) pairs after client_id, the first of them signed; the
  // first `required` of them, the client id and the secret must not be empty
  // (else 400, nothing sent). suffix is appended to the signed URL.
  long StartClientCredentialGet(const JsonRequestParameters& params, JsonValuePtr& request, JsonValuePtr& response,
                                HttpStart start, const char* endpoint,
                                const std::vector<std::pair<std::string, std::string>>& fields, size_t required,
                                const std::string& suffix);
  void OnRequestAccessTokenComplete(const JsonValuePtr& request, const std::string& body);
  // Answers and forgets a pending SDK request with a failure.
  void FailSdkRequest(const JsonValuePtr& request, int detail_code, const std::string& description);

  std::string m_cachePath;
  IQVCoreHost* m_pCore;  // not owned
  PBObjectMgr* m_pPBObjectMgr = nullptr;            // one reference held
  std::string m_userId;
  std::string m_orgGroupId;
  std::string m_orgMemberAlias;
  uint64_t m_orgGroupSequence = 0;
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
  // Objects replaced under their id that still wait for answers of their
  // own, by id, oldest first.
  std::vector<std::pair<std::string, QVContainerObjectPtr>> m_replacedObjects;
  // Closed boards left loaded only for their queued requests, by id: the
  // object kept, which alone goes once its queue is empty.
  std::map<std::string, std::weak_ptr<QVContainerObject>> m_keptForQueue;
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

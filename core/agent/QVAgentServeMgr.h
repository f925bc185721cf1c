// The agent server: lets this computer act as a file agent of the signed-in
// user. It registers the agent with the server, receives the requests other
// devices push to it, checks their authorisation against the access code and
// publishes the application's answers.
//
// One per core, kept in quorvel::Singleton<QVAgentServeMgr> (the core makes
// it with its managers and releases it with them). Main thread only. The
// access code is a secret: it is never logged and never sent.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/interfaces/IClientResponseDelegate.h"
#include "core/interfaces/IHttpConnectionMgrDelegate.h"
#include "core/interfaces/IResourcesMgrDelegate.h"
#include "core/object/QVObject.h"
#include "core/request/QVPendingReplies.h"

class CacheMessage;
class Entry;
class User;
class UserAgent;

class QVAgentServeMgr : public IClientResponseDelegate,
                        public quorvel::internal_sdk_core::IResourcesMgrDelegate,
                        public IHttpConnectionMgrDelegate,
                        public std::enable_shared_from_this<QVAgentServeMgr> {
 public:
  static constexpr const char* kSendResponse = "SEND_RESPONSE";
  static constexpr const char* kSendFileResponse = "SEND_FILE_RESPONSE";

  // Milliseconds since 1970 on the server's clock.
  using Clock = std::function<uint64_t()>;
  // How far a pushed request's created_time may lie from the server's time,
  // either side, while an access code is set: peers stamp their requests with
  // their own clock.
  static constexpr uint64_t kDefaultAuthorizationWindowMs = 24ull * 60 * 60 * 1000;
  // How long the entry of a pushed request waits for the application's
  // answer before it is released (previews, downloads and progress queries
  // may never be answered).
  static constexpr uint64_t kServedEntryLifetimeMs = 30ull * 60 * 1000;

  QVAgentServeMgr();
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  ~QVAgentServeMgr() override;
  QVAgentServeMgr(const QVAgentServeMgr&) = delete;
  QVAgentServeMgr& operator=(const QVAgentServeMgr&) = delete;

  virtual const char* GetClassName() { return "CQVAgentServe"; }

  // ---- IResourcesMgrDelegate: reports of the uploads of file answers ----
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

  // ---- IHttpConnectionMgrDelegate: nothing to do ----
  void OnHttpComplete(std::string request_id, bool upload, Headers& headers, const std::string& body) override;
  void OnHttpError(std::string request_id, bool upload, int error, uint32_t code_type, Headers& headers,
                   const std::string& body) override;
  void OnHttpProgress(std::string request_id, bool upload, uint64_t total, uint64_t current) override;
  void OnHttpRedirect(std::string request_id, Headers& headers, const std::string& body) override;

  // The agent requests the object manager hands over. QV_RESULT_FAILED,
  // nothing written, for a null request.
  long HandleSdkRequest(JsonValuePtr& request, JsonValuePtr& response);
  // The core goes away: every request that waits for the server is answered.
  void FailWaitingRequests(int detail_code, const std::string& description) {
    m_pending.FailAll(detail_code, description);
  }

  // A request another device pushed to this agent. Taken only between a
  // start and a stop and for this agent's id; refused (published 400/40301)
  // when its authorisation or its path is not sound; a re-delivery of one
  // already taken is dropped silently.
  void OnQvAgentServeUpdate(const CacheMessage& message);
  // The entry's authorisation under the access code (always true without one).
  bool VerifyEntryAuthorization(const Entry& entry) const;
  // The user's state changed: an event to every subscriber.
  void OnUserStateChange(int state);

  void SetAuthorizationWindow(uint64_t milliseconds) { m_authorizationWindowMs = milliseconds; }
  // The server's clock by default (the object manager's corrected time).
  void SetClock(Clock clock) { m_clock = std::move(clock); }

  bool IsOnline() const { return m_bOnline; }
  const std::string& GetAgentId() const { return m_agentId; }
  // Entries of pushed requests that wait for the application's answer.
  size_t ServedEntries() const { return m_servedEntries.size(); }

 private:
  enum class PushCheck { kAccept, kRefuse, kDrop };

  long HandleStartAgentSeveRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleStopAgentSeveRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleRegisterAgentRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUpdateAgentRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUnregisterAgentRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSubscribeRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUnsubscribeRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSendResponseRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSendFileResponseRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUploadResourceResponseRequest(const JsonRequestParameters& params, QVReply& reply);
  // After a start's registration: update the agent, then announce it online.
  long HandleRegisterResponseRequest(QVReply& reply);

  // The signed-in user's record of this computer's agent, found by unique id.
  const UserAgent* FindOwnRecord() const;
  // Takes the found record's agent id and a copy of it.
  void TakeRecord(const UserAgent& record);
  User AgentUser(bool with_id, bool with_name) const;
  void SubscribeOnly(const QVReply& reply);
  long SendForReply(int type, const User& user, const char* tag_type, QVReply& reply);
  void OnStartStepAnswered(const CQVResponseTag& tag, QVReply& reply);

  PushCheck CheckPush(const Entry& entry);
  // AGENT_PUBLISH_RESPONSE without a JSON request behind it.
  void Publish(const Entry& entry);
  void Refuse(const std::string& channel_id);
  void SendEvent(const std::string& name, const std::map<std::string, CQVVariant>& properties);
  // The final report of a file answer; an upload into a binder is also
  // published to the device that asked.
  void FinishFileResponse(const ClientRequestPtr& request, const ClientResponsePtr& response,
                          const CQVResponseTagPtr& tag, bool uploaded);
  void ExpireServedEntries(uint64_t now);
  void ReleaseServedEntry(const std::string& item_id);
  uint64_t Now() const;

  std::string m_agentId;   // the agent's user id on the server; empty until known
  std::string m_uniqueId;  // this computer's unique id
  int32_t m_osType = 0;    // a UserOSType
  std::string m_name;
  std::string m_accessCode;  // empty: no access code
  bool m_bServing = false;   // between a start and a stop: pushes are taken
  bool m_bOnline = false;    // the server confirmed AGENT_REQUEST_ONLINE
  bool m_bAccessCodeChanged = false;
  std::unique_ptr<UserAgent> m_agentRecord;  // never null
  QVPendingReplies m_pending;                // JSON requests waiting for a server answer
  QVJsonRequestMap m_subscribers;
  // Item id of the entry of a pushed request -> when it came.
  std::map<std::string, uint64_t> m_servedEntries;
  // Served entries whose answer went out: a device's request is answered once.
  std::set<std::string> m_answering;
  // Authorisation of a taken push -> its created_time, while in the window.
  std::map<std::string, uint64_t> m_seenAuthorizations;
  uint64_t m_authorizationWindowMs = kDefaultAuthorizationWindowMs;
  Clock m_clock;
};

using QVAgentServeMgrPtr = std::shared_ptr<QVAgentServeMgr>;

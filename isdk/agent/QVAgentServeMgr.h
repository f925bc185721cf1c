// The agent server: lets this computer act as a file agent of the signed-in
// user. It registers the agent with the server, receives the requests other
// devices push to it, checks their authorisation against the access code and
// publishes the application's answers.
//
// One per process, kept in quorvel::Singleton<QVAgentServeMgr>. Main thread
// only. The access code is a secret: it is never logged.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/IClientResponseDelegate.h"
#include "base/QVObject.h"
#include "net/IHttpConnectionMgrDelegate.h"
#include "net/IResourcesMgrDelegate.h"

class UserAgent;

class QVAgentServeMgr : public IClientResponseDelegate,
                        public quorvel::internal_sdk_core::IResourcesMgrDelegate,
                        public IHttpConnectionMgrDelegate,
                        public std::enable_shared_from_this<QVAgentServeMgr> {
 public:
  QVAgentServeMgr();
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  ~QVAgentServeMgr() override;
  QVAgentServeMgr(const QVAgentServeMgr&) = delete;
  QVAgentServeMgr& operator=(const QVAgentServeMgr&) = delete;

  virtual const char* GetClassName() { return "CQVAgentServe"; }

  // ---- IResourcesMgrDelegate: the agent server never downloads ----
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

 private:
  std::string m_agentId;   // the agent's user id on the server; empty until known
  std::string m_uniqueId;  // this computer's unique id
  int32_t m_osType = 0;    // a UserOSType
  std::string m_name;
  std::string m_accessCode;  // empty: no access code
  bool m_bOnline = false;
  bool m_bAccessCodeChanged = false;
  std::unique_ptr<UserAgent> m_agentRecord;  // never null
  std::string m_channelId;                   // of the most recent pushed request
  std::map<std::string, JsonValuePtr> m_pendingRequests;
  QVJsonRequestMap m_subscribers;
};

using QVAgentServeMgrPtr = std::shared_ptr<QVAgentServeMgr>;

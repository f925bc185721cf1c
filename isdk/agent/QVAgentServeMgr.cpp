/*
 * Refuses the agent requests handed to it and logs the outcome of client responses and uploads.
 * HandleSdkRequest wraps the two JSON documents in a QVReply, which supplies the type for the log
 * line and writes the failure. The download and HTTP callbacks are empty because the delegate
 * interfaces require them. None of the callbacks changes a member.
 */
#include "agent/QVAgentServeMgr.h"

#include "QvTracerClient.h"
#include "base/QVCoreServices.h"
#include "base/QVDetailCodes.h"
#include "base/QVReply.h"
#include "boarddef.pb.h"

QVAgentServeMgr::QVAgentServeMgr() : m_agentRecord(std::make_unique<UserAgent>()) {}

// Defined here rather than in the header, where UserAgent is only forward declared: deleting the
// record through its unique_ptr needs the complete type.
QVAgentServeMgr::~QVAgentServeMgr() = default;

void QVAgentServeMgr::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                       CQVResponseTagPtr& tag) {
  // Response and tag may each be null: the line then shows code 0 or an empty type.
  QV_LOG_INFO("code=%d, request type=%s", response ? static_cast<int>(response->code()) : 0,
              tag ? tag->request_type.c_str() : "");
}

void QVAgentServeMgr::OnResourceDownloadProgress(const std::string&, long, long, const std::string&) {}

void QVAgentServeMgr::OnResourceDownloadReady(const std::string&, const std::string&, const std::string&) {}

void QVAgentServeMgr::OnResourceDownloadError(const std::string&, int, uint32_t, const std::string&,
                                              const std::string&) {}

void QVAgentServeMgr::OnResourceUploadProgress(const std::string& uuid, long current, long total, ClientRequestPtr,
                                               ClientResponsePtr, CQVResponseTagPtr) {
  QV_LOG_INFO("uuid=%s, %ld/%ld", uuid.c_str(), current, total);
}

void QVAgentServeMgr::OnResourceUploadReady(const std::string& uuid, const std::string&, ClientRequestPtr,
                                            ClientResponsePtr, CQVResponseTagPtr) {
  QV_LOG_INFO("uuid=%s", uuid.c_str());
}

void QVAgentServeMgr::OnResourceUploadError(const std::string& uuid, int error, uint32_t code_type,
                                            const std::string&, ClientRequestPtr, ClientResponsePtr,
                                            CQVResponseTagPtr) {
  QV_LOG_INFO("uuid=%s, error=%d, codeType=%u", uuid.c_str(), error, code_type);
}

void QVAgentServeMgr::OnHttpComplete(std::string, bool, Headers&, const std::string&) {}

void QVAgentServeMgr::OnHttpError(std::string, bool, int, uint32_t, Headers&, const std::string&) {}

void QVAgentServeMgr::OnHttpProgress(std::string, bool, uint64_t, uint64_t) {}

void QVAgentServeMgr::OnHttpRedirect(std::string, Headers&, const std::string&) {}

long QVAgentServeMgr::HandleSdkRequest(JsonValuePtr& request, JsonValuePtr& response) {
  // Must come before the reply is built, so that a null request leaves the response document
  // untouched.
  if (!request) return QV_RESULT_FAILED;
  QVReply reply(request, response, QVCoreServices::Poster());
  QV_LOG_ERROR("unsupport agent serve request type, type=%s", reply.type().c_str());
  // Every type ends here, so a caller gets detail code 404 whatever it asked for.
  return reply.Fail(QVDetailCode::kNotFound, "not support current agent serve request type");
}

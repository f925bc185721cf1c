/*
 * Writes the progress and outcome of uploads to the trace log, and answers the SDK requests that
 * reach it with a not-found failure. The inherited Create runs in the constructor and its
 * counterpart Stop in the destructor.
 */
#include "meet/QVMeetLogMgr.h"

#include "QvTracerClient.h"
#include "base/QVCoreServices.h"
#include "base/QVDetailCodes.h"
#include "base/QVReply.h"

QVMeetLogMgr::QVMeetLogMgr() {
  QV_LOG_INFO("");
  Create();
}

// Stopping here rather than in a base class matters: once this destructor is done, the members are
// gone and calls no longer reach the MainThreadHelperProc override.
QVMeetLogMgr::~QVMeetLogMgr() { Stop(); }

void QVMeetLogMgr::OnResourceDownloadProgress(const std::string&, long, long, const std::string&) {}

void QVMeetLogMgr::OnResourceDownloadReady(const std::string&, const std::string&, const std::string&) {}

void QVMeetLogMgr::OnResourceDownloadError(const std::string&, int, uint32_t, const std::string&,
                                           const std::string&) {}

void QVMeetLogMgr::OnResourceUploadProgress(const std::string& uuid, long current, long total, ClientRequestPtr,
                                            ClientResponsePtr, CQVResponseTagPtr) {
  QV_LOG_INFO("uuid=%s, %ld/%ld", uuid.c_str(), current, total);
}

void QVMeetLogMgr::OnResourceUploadReady(const std::string& uuid, const std::string&, ClientRequestPtr,
                                         ClientResponsePtr, CQVResponseTagPtr) {
  QV_LOG_INFO("uuid=%s", uuid.c_str());
}

void QVMeetLogMgr::OnResourceUploadError(const std::string& uuid, int error, uint32_t code_type, const std::string&,
                                         ClientRequestPtr, ClientResponsePtr, CQVResponseTagPtr) {
  QV_LOG_INFO("uuid=%s, error=%d, codeType=%u", uuid.c_str(), error, code_type);
}

long QVMeetLogMgr::HandleSdkRequest(JsonValuePtr& request, JsonValuePtr& response) {
  // The reply is built from the request, so a null one has to leave before that and is told only
  // by the return value.
  if (!request) return QV_RESULT_FAILED;
  QVReply reply(request, response, QVCoreServices::Poster());
  QV_LOG_ERROR("unsupport request type, type=%s", reply.type().c_str());
  return reply.Fail(QVDetailCode::kNotFound, "object not found");
}

long QVMeetLogMgr::MainThreadHelperProc(unsigned int message, long /*wparam*/, long /*lparam*/) {
  QV_LOG_INFO("message=%u", message);
  return 0;
}

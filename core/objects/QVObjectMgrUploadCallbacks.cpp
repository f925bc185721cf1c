// The reports of the uploads the manager starts (crash reports, covers and
// files of binders that were not open, the app configuration by access token),
// each answered here, however its binder was opened or closed meanwhile: a
// board's own uploads report to the board through its queue, never here.
#include <fmt/format.h>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/interfaces/IQVResourceFiles.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"
#include "core/objects/QVObjectMgr.h"
#include "core/request/QVDetailCodes.h"
#include "core/util/CCacheUtil.h"
#include "core/util/UrlEscape.h"

namespace {

// The tag of a crash report's upload: its request type.
constexpr char kCrashReportTag[] = "UPLOAD_CRASH_REPORT_FILE";

}  // namespace

long QVObjectMgr::HandleUploadCrashReportRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                                 JsonValuePtr& response) {
  const std::string crash_file = QVJsonUtility::GetString(params.data, "crash_file");
  if (crash_file.empty()) {
    QV_LOG_ERROR("can't find file path");
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kInvalidProperty, "can't find file path");
    return QV_RESULT_FAILED;
  }
  IQVResourceFiles* resources = IQVResourceFiles::Current();
  if (!resources) {
    QVJsonUtility::SetFailedResponse(request, response, QVDetailCode::kInternal, "no resource manager");
    return QV_RESULT_FAILED;
  }
  // The file name is one escaped path component, whatever it holds.
  const std::string path = fmt::format("/crashreport/{}", UrlEscape(CCacheUtil::GetFileName(crash_file)));
  // Answered when the server has answered: the sender keeps the report until
  // it went through, and sends a refused one again later (so the file stays).
  return StartOwnUpload(
      request, response, NewResponseTag(kCrashReportTag, QVJsonUtility::GetRequestId(request)),
      [&](CQVResponseTagPtr& tag) {
        ClientRequestPtr no_request;
        return resources->UploadFile(tag, no_request, crash_file, path, false, weak_from_this());
      });
}

void QVObjectMgr::OnResourceUploadProgress(const std::string& /*key*/, long current, long total,
                                           ClientRequestPtr /*request*/, ClientResponsePtr /*response*/,
                                           CQVResponseTagPtr tag) {
  // Only a common upload's caller hears of its progress; the manager's other
  // uploads are answered at their end alone.
  if (!tag || tag->request_type != "COMMON_UPLOAD_FILE_TO_BOARD") return;
  JsonValuePtr sdk_request = FindSdkRequestById(tag->request_id);
  if (!sdk_request) return;
  auto progress = std::make_shared<Json::Value>();
  QVJsonUtility::SetPendingResponse(sdk_request, progress);
  (*progress)["data"]["bytes"] = Json::UInt64(static_cast<uint64_t>(current));
  (*progress)["data"]["total_bytes"] = Json::UInt64(static_cast<uint64_t>(total));
  PostSdkResponse(progress);
}

void QVObjectMgr::OnResourceUploadReady(const std::string& key, const std::string& file_path,
                                        ClientRequestPtr request, ClientResponsePtr response, CQVResponseTagPtr tag) {
  QV_LOG_WARN("upload ready, key=%s, file=%s", key.c_str(), CCacheUtil::GetFileName(file_path).c_str());
  if (tag) AnswerOwnUpload(request, response, tag);
}

void QVObjectMgr::OnResourceUploadError(const std::string& /*key*/, int /*error*/, uint32_t /*code_type*/,
                                        const std::string& /*body*/, ClientRequestPtr request,
                                        ClientResponsePtr response, CQVResponseTagPtr tag) {
  if (tag) AnswerOwnUpload(request, response, tag);
}

void QVObjectMgr::AnswerOwnUpload(ClientRequestPtr& request, ClientResponsePtr& response, CQVResponseTagPtr& tag) {
  if (tag->request_type == "READ_APP_CONFIG") {
    OnUploadAppConfigByAccessTokenCallback(response, tag);
  } else if (tag->request_type == "COMMON_UPLOAD_FILE_TO_BOARD") {
    OnCommonuploadFileToBoardCallback(response, request, tag);
  } else if (tag->request_type == kCrashReportTag || tag->request_type == "UPLOAD_BOARD_COVER") {
    // A cover is answered here also when its binder was opened meanwhile:
    // the binder holds no request waiting for it. Its answer, whatever it
    // is, ends the cover's local file (the model's copy goes with it).
    CQVBoard::EndLocalCover(*tag, request);
    OnUploadAnswered(response, tag);
  } else {
    QV_LOG_ERROR("report of an upload the manager did not start, type=%s", tag->request_type.c_str());
  }
}

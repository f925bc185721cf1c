// The reports of the uploads the manager starts: its own (crash reports,
// covers and files of binders that are not open) answered here, those of a
// loaded binder handed to that binder.
#include <fmt/format.h>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/base/CCacheUtil.h"
#include "core/base/IQVResourceFiles.h"
#include "core/base/QVDetailCodes.h"
#include "core/base/Singleton.h"
#include "core/base/UrlEscape.h"
#include "core/board/CQVBoard.h"
#include "core/cache/QVOfflineCacheMgr.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"
#include "core/objects/QVObjectMgr.h"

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

std::shared_ptr<CQVBoard> QVObjectMgr::UploadOwner(const ClientRequestPtr& request) {
  if (!request) {
    QV_LOG_ERROR("request is null");
    return nullptr;
  }
  const std::string& board_id = request->object().board().id();
  if (board_id.empty()) {
    QV_LOG_ERROR("empty board id");
    return nullptr;
  }
  QVContainerObjectPtr loaded = GetObjectById(board_id);
  if (auto board = std::dynamic_pointer_cast<CQVBoard>(loaded)) return board;
  if (loaded) {
    QV_LOG_ERROR("CQVBoard dynamic_cast fail");
  } else {
    QV_LOG_ERROR("board not found, id=%s", board_id.c_str());
  }
  return nullptr;
}

void QVObjectMgr::OnResourceUploadProgress(const std::string& key, long current, long total,
                                           ClientRequestPtr request, ClientResponsePtr response,
                                           CQVResponseTagPtr tag) {
  if (!tag || tag->request_type == kCrashReportTag) return;
  if (!request) {
    QV_LOG_ERROR("request is null");
    return;
  }
  if (tag->request_type == "COMMON_UPLOAD_FILE_TO_BOARD") {
    if (JsonValuePtr sdk_request = FindSdkRequestById(tag->request_id)) {
      auto progress = std::make_shared<Json::Value>();
      QVJsonUtility::SetPendingResponse(sdk_request, progress);
      (*progress)["data"]["bytes"] = Json::UInt64(static_cast<uint64_t>(current));
      (*progress)["data"]["total_bytes"] = Json::UInt64(static_cast<uint64_t>(total));
      PostSdkResponse(progress);
      return;
    }
  }
  if (std::shared_ptr<CQVBoard> board = UploadOwner(request)) {
    board->OnResourceUploadProgress(key, current, total, request, response, tag);
  }
}

void QVObjectMgr::OnResourceUploadReady(const std::string& key, const std::string& file_path,
                                        ClientRequestPtr request, ClientResponsePtr response, CQVResponseTagPtr tag) {
  QV_LOG_WARN("upload ready, key=%s, file=%s", key.c_str(), CCacheUtil::GetFileName(file_path).c_str());
  if (!tag || AnswerOwnUpload(request, response, tag)) return;
  if (std::shared_ptr<CQVBoard> board = UploadOwner(request)) {
    board->OnResourceUploadReady(key, file_path, request, response, tag);
  }
}

void QVObjectMgr::OnResourceUploadError(const std::string& key, int error, uint32_t code_type,
                                        const std::string& body, ClientRequestPtr request,
                                        ClientResponsePtr response, CQVResponseTagPtr tag) {
  if (!tag || AnswerOwnUpload(request, response, tag)) return;
  if (std::shared_ptr<CQVBoard> board = UploadOwner(request)) {
    board->OnResourceUploadError(key, error, code_type, body, request, response, tag);
  }
}

bool QVObjectMgr::AnswerOwnUpload(ClientRequestPtr& request, ClientResponsePtr& response, CQVResponseTagPtr& tag) {
  if (tag->request_type == "READ_APP_CONFIG") {
    OnUploadAppConfigByAccessTokenCallback(response, tag);
    return true;
  }
  if (tag->request_type == "COMMON_UPLOAD_FILE_TO_BOARD") {
    OnCommonuploadFileToBoardCallback(response, request, tag);
    return true;
  }
  if (tag->request_type == kCrashReportTag) {
    OnUploadAnswered(response, tag);
    return true;
  }
  if (tag->request_type != "UPLOAD_BOARD_COVER") return false;
  // A cover of a board that is loaded by now is the board's to answer.
  const std::string board_id = request ? request->object().board().id() : std::string();
  if (!board_id.empty() && std::dynamic_pointer_cast<CQVBoard>(GetObjectById(board_id))) return false;
  // Its answer, whatever it is, ends the upload and the model's copy with it:
  // the cover no longer shows from that file, the reads answer the server's.
  QVOfflineCacheMgr* offline = quorvel::Singleton<QVOfflineCacheMgr>::Instance();
  if (offline && !board_id.empty()) offline->RemoveLocalResourcePath(board_id);
  OnUploadAnswered(response, tag);
  return true;
}

/*
 * Holds property reads back while a file is transferred and answers them when the transfer ends.
 * Download asks the user host for the file and, if a transfer runs, files the read under its
 * resource key and request id. Ready and Failed pass the key to Answer, which takes those reads
 * out of waiting_ and fetches each reply from its source. The two differ only in what they write:
 * the path under the read's property name, or the error with its type.
 */
#include "core/group/CQVGroupDownloads.h"

#include "base/QvTracerClient.h"
#include "core/json/QVJsonUtility.h"
#include "core/request/QVHandlerResult.h"
#include "core/user/IQVUserHost.h"

long CQVGroupDownloads::Download(const std::string& key, const std::string& server_path,
                                 const std::string& request_id, const std::string& property, std::string& path,
                                 ReplySource source,
                                 quorvel::internal_sdk_core::IResourcesManagerDelegateWeakPtr delegate) {
  if (key.empty() || server_path.empty()) return QV_RESULT_FAILED;
  IQVUserHost* host = IQVUserHost::Current();
  if (!host) return QV_RESULT_FAILED;
  const long result = host->DownloadResource(key, server_path, path, std::move(delegate));
  // A read without a request id or a source could not be answered later, so it is not filed,
  // though the caller still gets the pending result.
  if (result == QV_RESULT_PENDING && !request_id.empty() && source) {
    // A request id already waiting for the key keeps its first read.
    waiting_[key].emplace(request_id, WaitingRead{property, std::move(source)});
  }
  return result;
}

size_t CQVGroupDownloads::Waiting(const std::string& key) const {
  auto found = waiting_.find(key);
  return found == waiting_.end() ? 0 : found->second.size();
}

void CQVGroupDownloads::Ready(const std::string& key, const std::string& path) {
  Answer(key, [&path](const std::string& property, QVReply& reply) {
    reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
      QVJsonUtility::SetPropertyValueResponse(request, response, "RESPONSE_SUCCESS", property.c_str(), path);
    });
  });
}

void CQVGroupDownloads::Failed(const std::string& key, int error, uint32_t code_type) {
  Answer(key, [&](const std::string&, QVReply& reply) {
    QV_LOG_INFO("send error response, request_id=%s codeType is %d", reply.request_id().c_str(),
                static_cast<int>(code_type));
    reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
      QVJsonUtility::SetFailedResponse(request, response, error, "");
      (*response)["tp_error_type"] = code_type;
    });
  });
}

void CQVGroupDownloads::Answer(const std::string& key,
                               const std::function<void(const std::string& property, QVReply& reply)>& answer) {
  auto found = waiting_.find(key);
  if (found == waiting_.end()) return;
  // The reads leave the map before any is answered: a repeated end of the transfer finds nobody,
  // and a read filed meanwhile opens a new entry instead of changing the one being walked.
  const auto reads = std::move(found->second);
  waiting_.erase(found);
  for (const auto& [request_id, read] : reads) {
    // A request that no longer waits yields no reply and is passed over.
    std::optional<QVReply> reply = read.source(request_id);
    if (reply) answer(read.property, *reply);
  }
}

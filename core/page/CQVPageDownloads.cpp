/*
 * Holds property reads that wait for a transfer and answers them when it ends. Wait files a read
 * under its download key; Progress reports to that key's reads and leaves them waiting, while
 * Ready and Failed empty the key through Take. The replies stay in the caller's QVPendingReplies
 * and m_waiting keeps request ids and properties, so a request no longer pending is skipped.
 * LinkCachedFile stands apart and touches no waiting read.
 */
#include "core/page/CQVPageDownloads.h"

#include <boost/filesystem.hpp>

#include <memory>
#include <optional>
#include <utility>

#include "base/QvTracerClient.h"
#include "core/cache/CCacheDiskUtil.h"
#include "core/json/QVJsonUtility.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVDownloadAnswers.h"
#include "core/settings/CoreSettings.h"
#include "core/user/IQVSignedInUser.h"
#include "core/util/CCacheUtil.h"
#include "core/util/FileUtil.h"

void CQVPageDownloads::Wait(const std::string& key, const std::string& request_id, const std::string& property) {
  // A read without a request id is not kept. The same id filed twice under a key keeps its first
  // property.
  if (!request_id.empty()) m_waiting[key].emplace(request_id, property);
}

std::map<std::string, std::string> CQVPageDownloads::Take(const std::string& key) {
  auto waiting = m_waiting.find(key);
  if (waiting == m_waiting.end()) return {};
  // Moved out and erased before any answer is given, so a new wait for the key during an answer
  // starts a fresh entry.
  std::map<std::string, std::string> requests = std::move(waiting->second);
  m_waiting.erase(waiting);
  return requests;
}

void CQVPageDownloads::Progress(const std::string& key, long bytes, long total, QVPendingReplies& pending) const {
  auto waiting = m_waiting.find(key);
  if (waiting == m_waiting.end()) return;
  for (const auto& [request_id, property] : waiting->second) {
    if (QVReply* reply = pending.Find(request_id)) QVDownloadAnswers::Progress(*reply, property, bytes, total);
  }
}

void CQVPageDownloads::Ready(const std::string& key, const std::string& path, QVPendingReplies& pending,
                             const Resolve& resolve) {
  for (const auto& [request_id, property] : Take(key)) {
    std::optional<QVReply> reply = pending.Take(request_id);
    if (!reply) continue;
    // Resolved per read, so reads of different properties can get different paths for one file.
    const std::string answered = resolve ? resolve(property, path) : path;
    if (answered.empty()) {
      reply->Fail(QVDetailCode::kInternal, "cannot link the downloaded file");
      continue;
    }
    reply->Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
      QVJsonUtility::SetPropertyValueResponse(request, response, "RESPONSE_SUCCESS", property.c_str(), answered);
    });
  }
}

void CQVPageDownloads::Failed(const std::string& key, int error, uint32_t code_type, QVPendingReplies& pending) {
  for (const auto& [request_id, property] : Take(key)) {
    if (std::optional<QVReply> reply = pending.Take(request_id)) QVDownloadAnswers::Failure(*reply, error, code_type);
  }
}

std::string CQVPageDownloads::LinkCachedFile(const std::string& cached, const std::string& extension,
                                             std::string& link) {
  // The extension must be given in lower case: "pdf" keeps an existing ".pdf" link, while "PDF"
  // would choose a new name at each call.
  if (link.empty() || GetLowercaseFileExtension(link.c_str()) != extension) {
    boost::filesystem::path folder(g_strCachePath);
    if (std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current()) folder /= me->GetUserId();
    folder /= "tmp";
    link = (folder / (CCacheUtil::NewUUIDString() + "." + extension)).string();
  }
  // The result is checked: a link that is not there is no answer.
  boost::system::error_code error;
  // On failure link keeps its chosen name, so a later call tries the same one.
  if (CCacheDiskUtil::CopyFile(cached, link) != CCacheDiskUtil::kSuccess || !boost::filesystem::exists(link, error)) {
    QV_SLOG_ERROR("failed to link the downloaded file [%s]", link.c_str());
    return std::string();
  }
  return link;
}

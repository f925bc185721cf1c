/*
 * Collects property reads under a download key and answers them together when that download ends.
 * Wait files a request under the key; Answer removes the whole group, takes each reply from the
 * pending ones and fills in the path the caller's resolve function gives. LinkCachedFile keeps no
 * state here: the caller holds the link between calls.
 */
#include "board/CQVPageDownloads.h"

#include <boost/filesystem.hpp>

#include <memory>
#include <utility>

#include "QvTracerClient.h"
#include "base/CCacheUtil.h"
#include "base/CoreSettings.h"
#include "base/FileUtil.h"
#include "base/QVDetailCodes.h"
#include "cache/CCacheDiskUtil.h"
#include "json/QVJsonUtility.h"
#include "user/IQVSignedInUser.h"

void CQVPageDownloads::Wait(const std::string& key, const std::string& request_id, const std::string& property) {
  // A request id already waiting under this key keeps its first property, as emplace does not
  // overwrite.
  if (!request_id.empty()) m_waiting[key].emplace(request_id, property);
}

void CQVPageDownloads::Answer(const std::string& key, const std::string& path, bool succeeded,
                              QVPendingReplies& pending, const Resolve& resolve) {
  auto waiting = m_waiting.find(key);
  if (waiting == m_waiting.end()) return;
  // The group leaves the map before any reply runs, so a Wait for the same key made from a
  // callback starts a new group and cannot disturb this loop.
  const std::map<std::string, std::string> requests = std::move(waiting->second);
  m_waiting.erase(waiting);
  for (const auto& [request_id, property] : requests) {
    std::optional<QVReply> reply = pending.Take(request_id);
    if (!reply) continue;
    const std::string answered = succeeded ? resolve(property, path) : std::string();
    if (answered.empty()) {
      reply->Fail(QVDetailCode::kInternal, succeeded ? "cannot link the downloaded file" : "download failed");
      continue;
    }
    reply->Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
      QVJsonUtility::SetPropertyValueResponse(request, response, "RESPONSE_SUCCESS", property.c_str(), answered);
    });
  }
}

std::string CQVPageDownloads::LinkCachedFile(const std::string& cached, const std::string& extension,
                                             std::string& link) {
  // Pass the extension in lower case and without a dot: "pdf" yields a name ending in ".pdf",
  // while "PDF" would never match and would change the link on each call.
  if (link.empty() || GetLowercaseFileExtension(link.c_str()) != extension) {
    boost::filesystem::path folder(g_strCachePath);
    if (std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current()) folder /= me->GetUserId();
    folder /= "tmp";
    link = (folder / (CCacheUtil::NewUUIDString() + "." + extension)).string();
  }
  // The result is checked: a link that is not there is no answer.
  boost::system::error_code error;
  if (CCacheDiskUtil::CopyFile(cached, link) != CCacheDiskUtil::kSuccess || !boost::filesystem::exists(link, error)) {
    QV_SLOG_ERROR("failed to link the downloaded file [%s]", link.c_str());
    // The chosen name stays in link, so a later call with the same extension tries that path
    // again.
    return std::string();
  }
  return link;
}

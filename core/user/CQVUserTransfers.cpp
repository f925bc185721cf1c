// The signed-in user's own request queue, its downloads of profile pictures
// and the removal of a user board.
#include <optional>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientFailure.h"
#include "core/request/QVDownloadAnswers.h"
#include "core/request/QVQueuedChange.h"
#include "core/user/CQVUser.h"
#include "core/user/IQVUserHost.h"
#include "core/useritems/CQVUserBoard.h"

namespace {

// The profile requests whose queue item is an upload.
bool IsProfileUpload(const CQVResponseTagPtr& tag) {
  // Without a tag the request's kind is unknown, so it is not treated as a profile upload.
  if (!tag) return false;
  const std::string& type = tag->request_type;
  return type == "UPDATE_ME_UPDATE_THUMBNAIL" || type == "UPDATE_ME_UPDATE_SIGNATURE" ||
         type == "UPDATE_ME_UPDATE_INITIALS";
}

}  // namespace

// Wraps the change as a cache object. With an owner, the change is also laid over that object
// under the request id and its current state is refreshed; without one, the wrapped object is just
// returned.
CacheObjectPtr CQVUser::ApplyLocalUserChange(const User& change, const QVObjectPtr& owner,
                                             const std::string& request_id) {
  auto object = std::make_shared<CacheObject>();
  *object->mutable_user() = change;
  if (owner) {
    owner->AddOfflineChange(object, request_id);
    owner->UpdateCurrentObject();
  }
  return object;
}

ClientRequestPtr CQVUser::QueueUserRequest(ClientRequestType type, const User& payload, const QVClientParams* params,
                                           JsonValuePtr& request, JsonValuePtr& response, RequestQueueItem& item) {
  CacheObject object;
  *object.mutable_user() = payload;
  return QueueObjectRequest(type, object, params, request, response, item);
}

// Asks the host for the file and, when a request id is given, notes that request under the key so
// the transfer callbacks can answer it later with the given property name. Several requests can
// wait for one key. An empty request id starts the download without registering anyone.
long CQVUser::DownloadResource(const std::string& key, const std::string& url, const std::string& request_id,
                               const std::string& name, std::string& path) {
  if (key.empty() || url.empty()) return -1;
  IQVUserHost* host = IQVUserHost::Current();
  if (!host) return QV_RESULT_FAILED;
  const bool waits = !request_id.empty();
  // A request id already waiting for the key keeps its first registration.
  const bool registered = waits && m_PendingDownloads[key].emplace(request_id, name).second;
  const long result = host->DownloadResource(key, url, path, weak_from_this());
  // Pending with no path is the one outcome that leaves the registration for the callbacks. A path
  // returned here counts as an answer even if the result says pending.
  if (result == QV_RESULT_PENDING && path.empty()) return result;
  // Answered now, or never started: no transfer will answer this request,
  // and a later one of the same key must not answer it a second time.
  if (registered) {
    auto waiting = m_PendingDownloads.find(key);
    waiting->second.erase(request_id);
    // An empty entry is dropped so that a key in the map means somebody is waiting.
    if (waiting->second.empty()) m_PendingDownloads.erase(waiting);
  }
  return result;
}

size_t CQVUser::WaitingDownloads(const std::string& key) const {
  auto waiting = m_PendingDownloads.find(key);
  return waiting == m_PendingDownloads.end() ? 0 : waiting->second.size();
}

// Looks requests up with Find instead of Take: progress is not the final answer, so they must stay
// pending for the ready or error callback. Ids no longer pending are passed over.
void CQVUser::OnResourceDownloadProgress(const std::string& key, long current, long total, const std::string&) {
  auto waiting = m_PendingDownloads.find(key);
  if (waiting == m_PendingDownloads.end()) return;
  for (const auto& [request_id, property] : waiting->second) {
    if (QVReply* reply = m_PendingRequests.Find(request_id))
      QVDownloadAnswers::Progress(*reply, property, current, total);
  }
}

// The waiting requests all receive the same file path, under the property name each registered
// with.
void CQVUser::OnResourceDownloadReady(const std::string& key, const std::string& file_path, const std::string&) {
  AnswerDownload(key, [&file_path](const std::string& property, QVReply& reply) {
    reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
      QVJsonUtility::SetPropertyValueResponse(request, response, "RESPONSE_SUCCESS", property.c_str(), file_path);
    });
  });
}

// Ends the waiting requests with the transfer's error and code type; the property name is not
// needed.
void CQVUser::OnResourceDownloadError(const std::string& key, int error, uint32_t code_type, const std::string&,
                                      const std::string&) {
  AnswerDownload(key, [error, code_type](const std::string&, QVReply& reply) {
    QVDownloadAnswers::Failure(reply, error, code_type);
  });
}

// Shared ending for finished and failed downloads. Take removes the pending request, so it is
// answered once; an id already gone is skipped.
void CQVUser::AnswerDownload(const std::string& key, const DownloadAnswer& answer) {
  auto waiting = m_PendingDownloads.find(key);
  if (waiting == m_PendingDownloads.end()) return;
  // The waiting list is moved out and its key erased before any answer runs. An answer that starts
  // another download of the same key then registers in a fresh entry and does not disturb this
  // loop.
  const auto requesters = std::move(waiting->second);
  m_PendingDownloads.erase(waiting);
  for (const auto& [request_id, property] : requesters) {
    std::optional<QVReply> reply = m_PendingRequests.Take(request_id);
    if (reply) answer(property, *reply);
  }
}

// Finished and failed uploads both go to OnOfflineRequestCallback, which judges the outcome by the
// response. Uploads of other kinds are ignored here.
void CQVUser::OnResourceUploadReady(const std::string&, const std::string&, ClientRequestPtr request,
                                    ClientResponsePtr response, CQVResponseTagPtr tag) {
  if (IsProfileUpload(tag)) OnOfflineRequestCallback(response, request, tag);
}

void CQVUser::OnResourceUploadError(const std::string&, int, uint32_t, const std::string&, ClientRequestPtr request,
                                    ClientResponsePtr response, CQVResponseTagPtr tag) {
  if (IsProfileUpload(tag)) OnOfflineRequestCallback(response, request, tag);
}

// Settles the queue item behind a request. A missing response means no verdict, so the item is
// rolled back by its sequence, provided the request is known; otherwise the change is answered
// from the response.
void CQVUser::OnOfflineRequestCallback(ClientResponsePtr response, ClientRequestPtr request, CQVResponseTagPtr tag) {
  // Without an answer the head goes back for a later send, as after a lost
  // connection.
  if (!response) {
    if (request) RollbackRequestFromQueue(request->sequence());
    return;
  }
  // An error code alone is not a refusal: a response that leaves the change undecided does not
  // count, so readers are not told to look again.
  const bool refused = response->code() != RESPONSE_SUCCESS && !qvkit::LeftUndecided(response.get());
  qvkit::AnswerQueuedChange(*this, m_PendingRequests, response, request, tag,
                            QVFailurePolicy::kUploadDetailElseCode);
  // The view no longer shows the refused change: its readers look again.
  if (refused) PostUserLocalUpdated();
}

// The board is indexed by board id and by sequence, and both must be cleared along with its filing
// and item object. Pass a pointer held outside these maps, since board is read again after the
// erases.
void CQVUser::RemoveUserBoard(const CQVUserBoardPtr& board) {
  if (!board) return;
  m_BoardIdIndex.erase(board->GetBoardId());
  m_UserBoards.erase(board->GetSequence());
  m_FiledCategories.erase(board->GetSequence());
  RemoveItemObject(board);
}

void CQVUser::PostResponses(const ResponseList& responses) {
  QVCoreServices::PostAll(responses);
}

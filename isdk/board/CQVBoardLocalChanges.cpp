// Local changes of the board and its items, and the ends of their queued
// server requests.
#include <optional>
#include <string>

#include "QvTracerClient.h"
#include "base/CQVResponseTag.h"
#include "base/QVCoreServices.h"
#include "base/QVDetailCodes.h"
#include "base/QVFailurePolicy.h"
#include "board/CQVBoard.h"
#include "board/CQVBoardItemObjMgr.h"
#include "boarddef.pb.h"
#include "json/QVJsonUtility.h"

// The change is copied into a fresh CacheObject, so the caller's message can be reused. With an
// owner it is filed under key, the handle by which OnOfflineRequestCallback later removes it; a
// null owner gets nothing attached or recomputed, and the caller just receives the object.
CacheObjectPtr CQVBoard::ApplyLocalChange(const Board& change, const QVObjectPtr& owner, const std::string& key) {
  auto object = std::make_shared<CacheObject>();
  *object->mutable_board() = change;
  if (!owner) return object;
  owner->AddOfflineChange(object, key);
  // Recomputed once the change is added, and the board's cached fields after that, even when the
  // owner is an item.
  owner->UpdateCurrentObject();
  CacheBoardFields();
  return object;
}

// Ends one queued request. Accepted or refused, the offline changes kept under the tag's request
// id are dropped, then the waiting reply is answered. A null response is not a reason to stop: it
// still clears the changes and fails the reply.
int CQVBoard::OnOfflineRequestCallback(const CQVBoardPtr& board, const QVObjectPtr& object,
                                       const ClientResponsePtr& response, const ClientRequestPtr& request,
                                       const CQVResponseTagPtr& tag) {
  if (!board || !object || !request || !tag) return 0;
  const std::string& sequence = request->sequence();
  // A disconnect decides nothing: the offline changes and the pending reply stay, so local values
  // remain in place and the caller is not answered yet.
  if (response && response->code() == RESPONSE_ERROR_DISCONNECTED) {
    board->RollbackRequestFromQueue(sequence);
    return 0;
  }
  const std::string& request_id = tag->request_id;
  const CQVResponseTag::VariantList items = tag->GetVariantList("item_id");
  // No ids in the tag means the change was laid on the object itself; otherwise the listed items
  // hold it and only they are cleared.
  if (items.empty()) {
    object->RemoveOfflineChange(request_id);
    object->UpdateCurrentObject();
  }
  for (const CQVVariant& id : items) {
    // Values of other kinds read as no id.
    QVItemObjectPtr item = board->GetItemObject(id.StringValue());
    // An item that is gone is skipped; the remaining ids and the reply are still handled.
    if (!item) continue;
    item->RemoveOfflineChange(request_id);
    item->UpdateCurrentObject();
  }
  board->UpdateCurrentObject();
  board->CacheBoardFields();
  board->RemoveOfflineRequest(request_id);
  board->RemoveRequestFromQueue(sequence);
  // Taken by value, whereas progress calls only look the reply up by pointer and leave it waiting.
  std::optional<QVReply> reply = board->m_PendingRequests.Take(request_id);
  if (!reply) {
    QV_SLOG_WARN("SdkRequest not found, id=%s", request_id.c_str());
  } else if (!response) {
    reply->Fail(QVDetailCode::kInternal, "no response");
  } else if (qvkit::IsSuccess(*response)) {
    AnswerQueuedSuccess(*reply, *tag);
  } else {
    qvkit::FailFromResponse(*reply, *response, QVFailurePolicy::kUploadDetailElseCode);
  }
  // Runs after the finished request has left the queue, and also when no reply was found, so one
  // lost reply does not stall the requests behind it.
  board->SendNextRequestFromQueue();
  return 0;
}

// Reports transfer progress without ending the request: the result stays pending even when no
// reply is waiting. The item's offline change goes at the first call, and repeated calls ask for
// the same removal again.
int CQVBoard::OnOfflineRequestProgressCallback(const CQVResponseTagPtr& tag, uint64_t total, uint64_t transferred) {
  if (!tag) return QV_RESULT_FAILED;
  const std::string& request_id = tag->request_id;
  const std::string item_id = tag->GetVariant("item_id").StringValue();
  if (QVItemObjectPtr item = GetItemObject(item_id)) item->RemoveOfflineChange(request_id);
  QVReply* reply = m_PendingRequests.Find(request_id);
  if (!reply) {
    QV_SLOG_WARN("SdkRequest not found, id=%s", request_id.c_str());
    return QV_RESULT_PENDING;
  }
  const std::string property = tag->GetVariant("property").StringValue();
  const std::string feed_id = tag->GetVariant("feed_item_id").StringValue();
  reply->Progress([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetObjectIdProgressResponse(request, response, property, "RESPONSE_PENDING", item_id, feed_id,
                                               total, transferred);
  });
  return QV_RESULT_PENDING;
}

CQVTodoPtr CQVBoard::GetTodo(uint64_t sequence, const std::string& client_uuid) {
  return GetItemObjMgr()->GetTodo(sequence, client_uuid, true);
}

// Local changes of the board and its items, their local feeds, the ends of
// their queued server requests, and the end of the board's local-only mode.
#include <algorithm>
#include <optional>
#include <string>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUtility.h"
#include "core/page/CQVPage.h"
#include "core/page/CQVPageElement.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVFailurePolicy.h"
#include "core/workflow/CQVBoardFlowHandler.h"
#include "core/workflow/CQVFlow.h"

CacheObjectPtr CQVBoard::ApplyLocalChange(const Board& change, const QVObjectPtr& owner, const std::string& key) {
  auto object = std::make_shared<CacheObject>();
  *object->mutable_board() = change;
  if (!owner) return object;
  owner->AddOfflineChange(object, key);
  // The board's own changes leave with the mode by themselves.
  if (IsLocalOnly() && owner.get() != this) m_localModeChanges.emplace_back(owner, key);
  owner->UpdateCurrentObject();
  CacheBoardFields();
  return object;
}

bool CQVBoard::SetLocalOnly(bool local_only) {
  if (!QVContainerObject::SetLocalOnly(local_only)) return false;
  if (local_only) return true;
  for (const auto& [id, item] : m_LocalItemObjects) {
    if (id.empty() || !item) continue;
    auto element = std::dynamic_pointer_cast<CQVPageElement>(item);
    if (element && element->GetSequence() == 0) {
      RemoveItemObjectById(id);
      // Its page keeps it by the key it had before any sequence.
      if (CQVPagePtr page = element->GetPage()) page->RemoveElement(element->GetClientUuid());
    }
    item->UpdateCurrentObject();
  }
  DropLocalModeChanges();
  return true;
}

void CQVBoard::DropLocalModeChanges() {
  // What the mode drew or changed leaves every list that holds it: the
  // items' changes, the pages' comments and elements made of them, and the
  // local feeds.
  std::vector<CQVPagePtr> pages;
  for (const auto& [held, key] : m_localModeChanges) {
    QVObjectPtr owner = held.lock();
    if (!owner) continue;
    owner->RemoveOfflineChange(key);
    owner->UpdateCurrentObject();
    CQVPagePtr page = std::dynamic_pointer_cast<CQVPage>(owner);
    if (auto comment = std::dynamic_pointer_cast<CQVComment>(owner)) {
      page = comment->GetPage();
      // A comment made in the mode has nothing left to show.
      if (!comment->GetBoardComment()) RemoveItemObject(comment);
    }
    if (auto element = std::dynamic_pointer_cast<CQVPageElement>(owner)) page = element->GetPage();
    if (page && std::find(pages.begin(), pages.end(), page) == pages.end()) pages.push_back(page);
  }
  m_localModeChanges.clear();
  for (const CQVPagePtr& page : pages) page->OnLocalChangesDropped();
  const std::vector<std::string> feeds = std::move(m_localModeFeeds);
  m_localModeFeeds.clear();
  for (const std::string& id : feeds) RemoveLocalFeedById(id);
}

int CQVBoard::OnOfflineRequestCallback(const CQVBoardPtr& board, const QVObjectPtr& object,
                                       const ClientResponsePtr& response, const ClientRequestPtr& request,
                                       const CQVResponseTagPtr& tag) {
  if (!board || !object || !request || !tag) return 0;
  const std::string& sequence = request->sequence();
  if (board->KeepsUndecided(response.get(), request.get())) return 0;
  const std::string& request_id = tag->request_id;
  const CQVResponseTag::VariantList items = tag->GetVariantList("item_id");
  if (items.empty()) {
    object->RemoveOfflineChange(request_id);
    object->UpdateCurrentObject();
  }
  for (const CQVVariant& id : items) {
    // Values of other kinds read as no id.
    QVItemObjectPtr item = board->GetItemObject(id.StringValue());
    if (!item) continue;
    item->RemoveOfflineChange(request_id);
    item->UpdateCurrentObject();
  }
  board->UpdateCurrentObject();
  board->CacheBoardFields();
  board->RemoveOfflineRequest(request_id);
  board->RemoveRequestFromQueue(sequence);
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
  board->SendNextRequestFromQueue();
  return 0;
}

int CQVBoard::OnOfflineRequestProgressCallback(const CQVResponseTagPtr& tag, uint64_t total, uint64_t transferred) {
  if (!tag) return QV_RESULT_FAILED;
  const std::string& request_id = tag->request_id;
  // The item's local change stays until the upload's completion: taken out
  // now, a file made here would show no name until the server's push.
  const std::string item_id = tag->GetVariant("item_id").StringValue();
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

CQVFeedPtr CQVBoard::ApplyLocalItemChange(const std::string& change_key, const std::string& feed_key,
                                          const std::string& list, int kind, const Board& change,
                                          const QVItemObjectPtr& item, const QVJsonRequestMap& subscribers,
                                          bool create_feed, int feed_type, std::vector<JsonValuePtr>& events) {
  if (!item) return nullptr;
  ApplyLocalChange(change, item, change_key);
  AddItemObject(item);
  const bool added = kind == kLocalItemAdded || kind == kLocalItemUploaded;
  CQVFeedPtr feed = create_feed && added ? CreateLocalFeed(change, feed_type, feed_key) : nullptr;
  CQVObjectUpdateItem<QVItemObjectPtr> items;
  CQVObjectUpdateItem<CQVFeedPtr> feeds;
  if (added) {
    items.newItems.push_back(item);
    if (feed) feeds.newItems.push_back(feed);
  } else if (kind == kLocalItemUpdated) {
    items.updatedItems.push_back(item);
  } else if (kind == kLocalItemDeleted) {
    items.deletedItems.push_back(item);
  }
  // A copy: a subscriber table of an item may change while it is told.
  const QVJsonRequestMap told = subscribers;
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, list, items, told, events);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, m_listSubscribers.Of("feeds"), events);
  return feed;
}

void CQVBoard::NotifyFeedUpdate(const CQVFeedPtr& feed, bool deleted, std::vector<JsonValuePtr>& events) {
  if (!feed) return;
  CQVObjectUpdateItem<CQVFeedPtr> update;
  (deleted ? update.deletedItems : update.updatedItems).push_back(feed);
  if (deleted) UnregisterFeed(feed);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", update, m_listSubscribers.Of("feeds"), events);
}

void CQVBoard::NotifyFeedsCreated(const std::list<CQVFeedPtr>& feeds) {
  CQVObjectUpdateItem<CQVFeedPtr> update;
  update.newItems.assign(feeds.begin(), feeds.end());
  std::vector<JsonValuePtr> events;
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", update, m_listSubscribers.Of("feeds"), events);
  PostEvents(events);
}

void CQVBoard::UnregisterFeed(const CQVFeedPtr& feed) { GetItemObjMgr()->UnregisterFeed(feed); }

void CQVBoard::UpdateFlowActivity(const std::string& item_id, const CQVObjectUpdateItem<CQVFeedPtr>& update) {
  if (item_id.empty() || update.Empty()) return;
  CQVFlowPtr flow;
  if (auto found = m_flows.find(item_id); found != m_flows.end()) flow = found->second;
  if (!flow) flow = GetFlowHandler()->GetFlowByBaseObjectId(item_id);
  if (!flow) flow = GetFlowHandler()->GetOrCreateFlowForItemObject(GetItemObject(item_id));
  // A flow whose activities were never read builds them from the board when
  // they are: it has nothing to update before.
  if (flow && flow->IsActivitiesInitialized()) flow->OnActivitiesUpdate(update);
}

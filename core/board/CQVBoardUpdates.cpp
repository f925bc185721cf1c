// Server changes of the board reaching its item objects, its indexes and the
// subscribers of its lists; and the signed-in user's marks of its feeds.
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/board/CQVBoardTag.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUtility.h"
#include "core/reflection/CProtoBase.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/user/IQVSignedInUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/workflow/CQVBoardFlowHandler.h"
#include "core/workflow/CQVFlow.h"
#include "core/workflow/CQVTodo.h"
#include "core/workflow/CQVTransaction.h"

namespace {

// Activities of these two types are tracked in m_pendingRelationFeeds and reported under
// "delegate_feeds", besides the normal "feeds" list.
bool IsPendingRelation(const ObjectFeed& feed) {
  return feed.type() == FEED_RELATIONSHIP_INVITE_PENDING || feed.type() == FEED_RELATIONSHIP_REMOVE_PENDING;
}

// Appends the activities gathered for the object with this sequence, so one list can collect those
// of several objects.
void AppendFeeds(const CQVBoardItemObjMgr::FeedLists& lists, uint64_t sequence, std::vector<CQVFeedPtr>& list) {
  const std::vector<CQVFeedPtr>& feeds = CQVBoardItemObjMgr::FeedsOf(lists, sequence);
  list.insert(list.end(), feeds.begin(), feeds.end());
}

// The event joins the caller's list, and responses are then built from that whole list. A second
// call with the same list therefore repeats the first event in its responses, while a fresh list
// gives a single event.
void AddEvent(const char* name, CQVObjectUtility::EventList& events, const QVJsonRequestMap& subscribers,
              std::vector<JsonValuePtr>& responses) {
  CQVObjectUtility::AddObjectEvent(name, nullptr, events);
  CQVObjectUtility::BuildEventResponses(subscribers, events, responses);
}

}  // namespace

// Takes a server change in stages: the content is brought up to date, each handler compares its
// part of the change with the content and the item objects and adds its events, and all events are
// posted together at the end. The handlers look records up in GetContent(), so the content must be
// updated before them.
void CQVBoard::OnObjectUpdate(const CacheObject& change, const QVJsonRequestMap& board_subscribers) {
  QV_SLOG_INFO(">");
  // A change without a board is read as the empty default instance, so the handlers need no null
  // check and find no entries to walk.
  const Board& board_change = change.has_board() ? change.board() : Board::default_instance();
  // A strong reference for the whole call: the board stays alive even if a step drops the last one
  // held elsewhere.
  CQVBoardPtr self = shared_from_this();
  UpdateCurrentObjectAfterPush(change);
  // A board made before its content came learns its id here, before any event names it.
  if (m_boardId.empty()) m_boardId = GetContent().id();
  SetSubscribing(false);
  Events events;
  OnObjectUpdateTags(board_change, events);
  OnObjectUpdateSignatures(board_change, events);
  OnObjectUpdateResources(board_change, events);
  OnObjectUpdateFiles(board_change, events);
  OnObjectUpdatePages(board_change, events);
  OnObjectUpdateUsers(change, board_subscribers, events);
  OnObjectUpdateUserActivities(board_change);
  OnObjectUpdateComments(board_change, events);
  OnObjectUpdateTodos(board_change, events);
  OnObjectUpdateTransactions(board_change, events);
  OnObjectUpdateBasicInfo(board_change, board_subscribers, events);
  OnObjectUpdateFeed(board_change, events);
  OnObjectUpdateSessions(board_change, events);
  OnObjectUpdateFlows(board_change);
  // The change is compared with the cached fields above; from now on they are the content's.
  CacheBoardFields();
  QVCoreServices::PostAll(events);
}

// Tags are taken straight from the change. m_tags is keyed by the sequence as decimal text, so tag
// 12 is under "12". A known tag is updated or, if deleted, dropped; an unknown one is created,
// unless it is already deleted.
void CQVBoard::OnObjectUpdateTags(const Board& change, Events& events) {
  CQVObjectUpdateItem<CQVBoardTagPtr> update;
  for (const BoardTag& tag : change.tags()) {
    const std::string key = std::to_string(tag.sequence());
    auto it = m_tags.find(key);
    CQVBoardTagPtr found = it == m_tags.end() ? nullptr : it->second;
    if (found) {
      // Also done for a deletion, so the object reported as deleted holds the final record.
      found->SetBoardTag(tag);
      if (tag.is_deleted()) {
        // found is a copy of the shared pointer, so the tag outlives both removals and can still
        // be reported.
        m_tags.erase(key);
        RemoveItemObject(found);
        update.deletedItems.push_back(found);
      } else {
        update.updatedItems.push_back(found);
      }
    } else if (!tag.is_deleted()) {
      auto created = std::make_shared<CQVBoardTag>(shared_from_this(), tag);
      m_tags[key] = created;
      AddItemObject(created);
      update.newItems.push_back(created);
    }
  }
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "tags", update, m_listSubscribers.Of("tags"), events);
}

void CQVBoard::OnObjectUpdateSignatures(const Board& change, Events& events) {
  if (change.signatures_size() == 0) return;
  const Board& content = GetContent();
  // The deleted documents' activities, from one walk, before they go.
  std::vector<CQVBoardSignaturePtr> deleted;
  for (const BoardSignature& changed : change.signatures()) {
    if (!changed.is_deleted()) continue;
    if (CQVBoardSignaturePtr found = GetSignature(changed.sequence())) deleted.push_back(found);
  }
  const auto signature_feeds = GetItemObjMgr()->GetObjectFeeds(deleted, false);
  CQVObjectUpdateItem<CQVBoardSignaturePtr> update;
  CQVObjectUpdateItem<CQVFeedPtr> feeds;
  for (const BoardSignature& changed : change.signatures()) {
    // An entry whose record the content does not hold is skipped, whether it is a deletion or not.
    if (!CProtoBase::GetObjectFromRepeatedObjects(content.signatures(), changed.sequence())) continue;
    CQVBoardSignaturePtr found = GetSignature(changed.sequence());
    if (found && changed.is_deleted()) {
      // The object is told first, then leaves the index and the item objects; its activities,
      // gathered above, and its flow go with it. GetId() still works after the removals because
      // found keeps the object alive.
      found->OnObjectDelete();
      m_signatures.erase(changed.sequence());
      RemoveItemObject(found);
      AppendFeeds(signature_feeds, changed.sequence(), feeds.deletedItems);
      DeleteFlowOf(found->GetId());
      update.deletedItems.push_back(found);
    } else if (found) {
      found->OnObjectUpdate(changed);
      update.updatedItems.push_back(found);
    } else if (!changed.is_deleted()) {
      auto created = std::make_shared<CQVBoardSignature>(shared_from_this(), changed.sequence());
      AddItemObject(created);
      m_signatures[changed.sequence()] = created;
      update.newItems.push_back(created);
    }
  }
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, m_listSubscribers.Of("feeds"), events);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "signatures", update, m_listSubscribers.Of("signatures"), events);
}

void CQVBoard::OnObjectUpdateComments(const Board& change, Events& events) {
  if (change.comments_size() == 0) return;
  const Board& content = GetContent();
  CQVBoardItemObjMgrPtr items = GetItemObjMgr();
  // Each changed comment with its record and object (null: none yet), and
  // the activities of those known, from one walk.
  std::vector<std::tuple<const BoardComment*, const BoardComment*, CQVCommentPtr>> changes;
  std::vector<CQVCommentPtr> known;
  for (const BoardComment& changed : change.comments()) {
    const BoardComment* record = CProtoBase::GetObjectFromRepeatedObjects(content.comments(), changed.sequence());
    if (!record) continue;
    CQVCommentPtr comment = items->GetComment(record->sequence(), record->client_uuid(), false);
    if (comment) {
      // The lookup passes both ids, so a comment made on this client can be met by its
      // client_uuid. It must take the record's sequence before GetObjectFeeds runs, since the
      // gathered activities are fetched by that sequence below.
      comment->SetRecordKey(record->sequence(), record->client_uuid());
      known.push_back(comment);
    }
    changes.emplace_back(&changed, record, comment);
  }
  const auto comment_feeds = items->GetObjectFeeds(known, false);
  CQVObjectUpdateItem<CQVCommentPtr> update;
  CQVObjectUpdateItem<CQVFeedPtr> feeds;
  // The tuples hold raw pointers into the change and the content, so neither may be modified until
  // this loop is done.
  for (auto& [changed, record, comment] : changes) {
    if (comment && changed->is_deleted()) {
      // Removing and updating both get feeds to collect the affected activities, so its event can
      // be built only after the loop.
      items->RemoveComment(comment, CQVBoardItemObjMgr::FeedsOf(comment_feeds, record->sequence()), feeds);
      update.deletedItems.push_back(comment);
    } else if (comment) {
      items->UpdateComment(comment, CQVBoardItemObjMgr::FeedsOf(comment_feeds, record->sequence()), feeds);
      update.updatedItems.push_back(comment);
    } else if (!changed->is_deleted()) {
      comment = std::make_shared<CQVComment>(shared_from_this(), record->sequence(), record->client_uuid());
      items->AddComment(comment);
      update.newItems.push_back(comment);
    }
  }
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, m_listSubscribers.Of("feeds"), events);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "comments", update, m_listSubscribers.Of("comments"), events);
}

void CQVBoard::OnObjectUpdateTodos(const Board& change, Events& events) {
  if (change.todos_size() == 0) return;
  CQVBoardItemObjMgrPtr items = GetItemObjMgr();
  const Board& content = GetContent();
  // The activities of the changed to-dos whose own lists are not built,
  // from one walk.
  std::vector<CQVTodoPtr> unbuilt;
  for (const BoardTodo& changed : change.todos()) {
    const BoardTodo* record = CProtoBase::GetObjectFromRepeatedObjects(content.todos(), changed.sequence());
    CQVTodoPtr todo = record ? items->GetTodo(record->sequence(), record->client_uuid(), false) : nullptr;
    if (todo && !changed.is_deleted() && !todo->IsActivitiesInitialized()) unbuilt.push_back(todo);
  }
  const auto todo_feeds = items->GetObjectFeeds(unbuilt, false);
  CQVObjectUpdateItem<CQVTodoPtr> update;
  CQVObjectUpdateItem<CQVFeedPtr> feeds;
  // Set by any added, removed or renumbered to-do, so ten renumbered ones still cause a single
  // order event per subscriber. Order numbers are compared as text: "150" and "150.000000" count
  // as different.
  bool order_changed = false;
  for (const BoardTodo& changed : change.todos()) {
    const BoardTodo* record = CProtoBase::GetObjectFromRepeatedObjects(content.todos(), changed.sequence());
    if (!record) continue;
    CQVTodoPtr todo = items->GetTodo(record->sequence(), record->client_uuid(), false);
    if (todo && changed.is_deleted()) {
      // The to-do gets the final record and hears of the change while it is still registered; only
      // then is it removed.
      todo->SetTodo(*record);
      todo->OnTodoUpdate(changed);
      items->RemoveTodo(todo);
      update.deletedItems.push_back(todo);
      order_changed = true;
    } else if (todo) {
      // Compared before the to-do takes the new record.
      if (record->has_order_number() && record->order_number() != todo->GetCachedOrderNumber()) order_changed = true;
      todo->SetTodo(*record);
      todo->OnTodoUpdate(changed);
      items->UpdateTodo(todo, CQVBoardItemObjMgr::FeedsOf(todo_feeds, record->sequence()), feeds);
      update.updatedItems.push_back(todo);
    } else if (!changed.is_deleted()) {
      todo = std::make_shared<CQVTodo>(shared_from_this(), record->sequence(), record->client_uuid(), m_boardId);
      items->AddTodo(todo);
      update.newItems.push_back(todo);
      order_changed = true;
    }
  }
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, m_listSubscribers.Of("feeds"), events);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todos", update, m_listSubscribers.Of("todos"), events);
  if (!order_changed) return;
  for (const auto& [request_id, subscriber] : m_listSubscribers.Of("todos")) {
    auto response = std::make_shared<Json::Value>();
    // Each subscriber gets a response of its own, built for its own request. The data is then
    // replaced by a new object, so it holds nothing but the order event.
    QVJsonUtility::SetObjectUpdateResponse(subscriber.first, response, "todos", "RESPONSE_SUCCESS", {}, {}, {}, true);
    Json::Value event(Json::objectValue);
    event["name"] = "TODO_ORDER_UPDATED";
    (*response)["data"] = Json::Value(Json::objectValue);
    (*response)["data"]["event"].append(event);
    events.push_back(response);
  }
}

void CQVBoard::OnObjectUpdateTransactions(const Board& change, Events& events) {
  if (change.transactions_size() == 0) return;
  CQVObjectUpdateItem<CQVTransactionPtr> update;
  CQVObjectUpdateItem<CQVFeedPtr> feeds;
  const Board& content = GetContent();
  // The activities of the known transactions, from one walk.
  std::vector<CQVTransactionPtr> known;
  for (const BoardTransaction& changed : change.transactions()) {
    // A transaction first met in this change has no entry and so no activities to gather. A null
    // entry is treated the same way, and the loop below puts a new object in its place unless the
    // transaction is deleted.
    auto it = m_transactions.find(std::to_string(changed.sequence()));
    if (it != m_transactions.end() && it->second) known.push_back(it->second);
  }
  const auto transaction_feeds = GetItemObjMgr()->GetObjectFeeds(known, false);
  for (const BoardTransaction& changed : change.transactions()) {
    const BoardTransaction* record =
        CProtoBase::GetObjectFromRepeatedObjects(content.transactions(), changed.sequence());
    if (!record) continue;
    const std::string key = std::to_string(changed.sequence());
    auto it = m_transactions.find(key);
    CQVTransactionPtr found = it == m_transactions.end() ? nullptr : it->second;
    if (found && changed.is_deleted()) {
      // A request naming the transaction's item id still reaches it.
      m_transactions.erase(key);
      AppendFeeds(transaction_feeds, changed.sequence(), feeds.deletedItems);
      DeleteFlowOf(found->GetId());
      found->SetTransaction(*record);
      update.deletedItems.push_back(found);
    } else if (found) {
      // OnObjectUpdate runs while the transaction still has its earlier record; SetTransaction
      // then hands it the one from the content. The to-dos above do it the other way round.
      found->OnObjectUpdate(changed);
      found->SetTransaction(*record);
      AppendFeeds(transaction_feeds, changed.sequence(), feeds.updatedItems);
      update.updatedItems.push_back(found);
    } else if (!changed.is_deleted()) {
      auto created = std::make_shared<CQVTransaction>(shared_from_this(), changed.sequence());
      m_transactions[key] = created;
      AddItemObject(created);
      update.newItems.push_back(created);
    }
  }
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "transactions", update, m_listSubscribers.Of("transactions"),
                                       events);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, m_listSubscribers.Of("feeds"), events);
}

// Used when the object a flow is based on goes away. An object without a flow is no error, and
// nothing happens.
void CQVBoard::DeleteFlowOf(const std::string& item_id) {
  if (CQVFlowPtr flow = GetFlowByBaseObjectId(item_id)) flow->OnObjectDelete();
}

// A changed session is reached through its flow, and one without a flow is skipped. Subscribers
// hear of it here through "feeds" only, as updates or deletions of the flow's activities.
void CQVBoard::OnObjectUpdateSessions(const Board& change, Events& events) {
  if (change.sessions_size() == 0) return;
  CQVBoardFlowHandlerPtr handler = GetFlowHandler();
  const std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  CQVObjectUpdateItem<CQVFeedPtr> feeds;
  for (const BoardSession& changed : change.sessions()) {
    CQVFlowPtr flow = handler->GetFlowBySessionSequence(changed.sequence());
    if (!flow) continue;
    std::vector<CQVFeedPtr> activities;
    flow->GetActivities(activities, false);
    if (changed.is_deleted()) {
      // The schedule stays in the list as changed; the cancel is told by its
      // own activity.
      for (const CQVFeedPtr& feed : activities) {
        // Of a schedule activity, a cancel activity and one of another type, the first is reported
        // as updated, the second is left out here and the third is reported as deleted.
        const uint64_t type = feed->GetFeedType();
        if (type == FEED_SESSION_SCHEDULE) feeds.updatedItems.push_back(feed);
        else if (type != FEED_SESSION_CANCEL) feeds.deletedItems.push_back(feed);
      }
      flow->OnObjectDelete();
      continue;
    }
    const BoardSession* session = CProtoBase::GetObjectFromRepeatedObjects(GetContent().sessions(), changed.sequence());
    if (me && session) {
      // The signed-in user's entry for this meeting, if there is one, gets the session from the
      // content rather than the changed entry.
      if (CQVUserBoardPtr meet = me->FindUserBoardForSession(shared_from_this(), session)) meet->SetSession(*session);
    }
    for (const CQVFeedPtr& feed : activities) {
      feeds.updatedItems.push_back(feed);
      flow->OnActivityUpdate(feed);
    }
  }
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, m_listSubscribers.Of("feeds"), events);
}

// Compares the change with the cached fields, takes over new values and tells the board's
// subscribers. If name and description both change, the first responses carry BOARD_NAME_UPDATED
// alone, the next ones BOARD_NAME_UPDATED followed by BOARD_UPDATED.
void CQVBoard::OnObjectUpdateBasicInfo(const Board& change, const QVJsonRequestMap& board_subscribers,
                                       Events& events) {
  // Each event is sent with every event of this change before it.
  CQVObjectUtility::EventList gathered;
  // A thumbnail of 0 counts as not sent, and so does an empty name below. The description goes by
  // has_description() instead, so it can also change to empty.
  if (change.thumbnail() != 0 && change.thumbnail() != m_thumbnail) {
    m_thumbnail = change.thumbnail();
    // The pending upload's local picture stays: the cover pushed now may be an
    // earlier upload's, and dropping it would show that one while a newer one
    // is still on its way. Each upload's own answer clears the picture it set.
    AddEvent("BOARD_THUMBNAIL_UPDATED", gathered, board_subscribers, events);
  }
  if (!change.name().empty() && change.name() != m_boardName) {
    m_boardName = change.name();
    AddEvent("BOARD_NAME_UPDATED", gathered, board_subscribers, events);
  }
  if (change.has_description() && change.description() != m_boardDescription) {
    m_boardDescription = change.description();
    AddEvent("BOARD_UPDATED", gathered, board_subscribers, events);
  }
  if (change.has_isconversation() && change.isconversation() != m_isConversation) {
    m_isConversation = change.isconversation();
    AddEvent("BOARD_UPDATED", gathered, board_subscribers, events);
  }
  if (change.has_is_external() && change.is_external() != m_isExternal) {
    m_isExternal = change.is_external();
    AddEvent("BOARD_UPDATED", gathered, board_subscribers, events);
  }
  // No comparison here: the presence of the field is enough for an event, even when the value
  // stays the same.
  if (change.has_iscall()) {
    m_isCall = change.iscall();
    AddEvent("BOARD_UPDATED", gathered, board_subscribers, events);
  }
  // This setting is not cached here, so its presence alone is reported.
  if (change.has_is_owner_delegate_enabled()) AddEvent("BOARD_UPDATED", gathered, board_subscribers, events);
  if (change.is_deleted()) AddEvent("BOARD_DELETED", gathered, board_subscribers, events);
  // One such tag is enough, and the break keeps further ones from sending the event again. A
  // deleted tag counts too, because only the name is tested.
  for (const BoardTag& tag : change.tags()) {
    if (tag.name() == "START_WITH_RECORDING") {
      AddEvent("BOARD_UPDATED", gathered, board_subscribers, events);
      break;
    }
  }
}

void CQVBoard::OnObjectUpdateFeed(const Board& change, Events& events) {
  // Exactly kMaxMergedFeeds activities are still merged. With one more, "feeds" subscribers get
  // just BOARD_TOO_MANY_FEEDS, while the activities for "delegate_feeds" are still handled one by
  // one.
  if (change.feeds_size() > kMaxMergedFeeds) {
    QV_SLOG_WARN("Too many feeds update: %d", change.feeds_size());
    CQVObjectUtility::EventList too_many;
    AddEvent("BOARD_TOO_MANY_FEEDS", too_many, m_listSubscribers.Of("feeds"), events);
    OnObjectUpdateDelegateFeeds(change, events);
    return;
  }
  CQVBoardItemObjMgrPtr items = GetItemObjMgr();
  const Board& content = GetContent();
  CQVObjectUpdateItem<CQVFeedPtr> feeds;
  CQVObjectUpdateItem<CQVFeedPtr> delegates;
  for (const ObjectFeed& changed : change.feeds()) {
    const ObjectFeed* record = CProtoBase::GetObjectFromRepeatedObjects(content.feeds(), changed.sequence());
    if (!record) continue;
    const bool pending = IsPendingRelation(changed);
    CQVFeedPtr feed = items->GetFeed(record->sequence(), record->client_uuid(), false);
    if (feed && record->is_deleted()) {
      feed->SetRecordKey(record->sequence(), record->client_uuid());
      // erase returns how many entries it removed, so only an activity that was being tracked is
      // reported as deleted under "delegate_feeds".
      if (pending && m_pendingRelationFeeds.erase(record->sequence())) delegates.deletedItems.push_back(feed);
      feeds.deletedItems.push_back(feed);
      items->RemoveFeed(feed);
    } else if (feed) {
      feed->SetRecordKey(record->sequence(), record->client_uuid());
      if (pending) {
        m_pendingRelationFeeds[record->sequence()] = feed;
        delegates.updatedItems.push_back(feed);
      }
      // An activity that is not displayable is still kept and updated but not announced under
      // "feeds"; a pending one is announced under "delegate_feeds" all the same.
      if (feed->IsDisplayable()) feeds.updatedItems.push_back(feed);
      items->UpdateFeed(feed);
    } else if (!record->is_deleted()) {
      feed = std::make_shared<CQVFeed>(shared_from_this(), record->sequence(), record->client_uuid());
      items->AddFeed(feed, false);
      if (pending) {
        m_pendingRelationFeeds[record->sequence()] = feed;
        delegates.newItems.push_back(feed);
      }
      if (feed->IsDisplayable()) feeds.newItems.push_back(feed);
    }
  }
  // New activities may be marked by the signed-in user already (a favourite
  // made before this board was opened): they carry the mark from the start.
  if (!feeds.newItems.empty()) {
    // Has to come before the events are built below, or they would describe the new activities
    // without their marks.
    m_favoritesLoaded = false;
    BuildFavoritesAndMentions();
  }
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, m_listSubscribers.Of("feeds"), events);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "delegate_feeds", delegates, m_listSubscribers.Of("delegate_feeds"),
                                       events);
}

// Handles just the activities for "delegate_feeds" when a change is too large to merge. Besides
// the two pending types it takes activities whose change carries a status; either way the object
// ends up in m_pendingRelationFeeds.
void CQVBoard::OnObjectUpdateDelegateFeeds(const Board& change, Events& events) {
  CQVBoardItemObjMgrPtr items = GetItemObjMgr();
  const Board& content = GetContent();
  CQVObjectUpdateItem<CQVFeedPtr> delegates;
  for (const ObjectFeed& changed : change.feeds()) {
    if (!IsPendingRelation(changed) && !changed.has_status()) continue;
    const ObjectFeed* record = CProtoBase::GetObjectFromRepeatedObjects(content.feeds(), changed.sequence());
    if (!record) continue;
    // Looked up by sequence alone; the client_uuid is used only when a new object has to be made.
    CQVFeedPtr feed = items->GetFeed(record->sequence(), std::string(), false);
    if (feed) {
      delegates.updatedItems.push_back(feed);
    } else {
      feed = std::make_shared<CQVFeed>(shared_from_this(), record->sequence(), record->client_uuid());
      items->AddFeed(feed, false);
      delegates.newItems.push_back(feed);
    }
    m_pendingRelationFeeds[record->sequence()] = feed;
  }
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "delegate_feeds", delegates, m_listSubscribers.Of("delegate_feeds"),
                                       events);
}

// Reports the given activities as updated without a server change behind it: the activities are
// not touched, and the event is posted right away.
void CQVBoard::NotifyFeedsUpdated(const std::list<CQVFeedPtr>& feeds) {
  CQVObjectUpdateItem<CQVFeedPtr> update;
  update.updatedItems.assign(feeds.begin(), feeds.end());
  Events events;
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", update, m_listSubscribers.Of("feeds"), events);
  PostEvents(events);
}

// Here the user's data changed, not the board's, so only the marks on this board's activities are
// concerned. A change without a user is read as an empty one and marks nothing.
void CQVBoard::OnUserObjectUpdate(const CacheObject& change) {
  Events events;
  OnObjectUpdateFavorites(change.has_user() ? change.user() : User::default_instance(), events);
  QVCoreServices::PostAll(events);
}

void CQVBoard::OnObjectUpdateFavorites(const User& user, Events& events) {
  CQVObjectUpdateItem<CQVFeedPtr> update;
  // Both kinds of entry go by the entry's own sequence, also when removed.
  const auto merge = [&](const auto& entries, std::unordered_map<uint64_t, CQVFeedPtr>& marked, auto mark) {
    // Generic over the entry type: each call passes its own map and its own setter, so a favourite
    // and a mention with equal sequences do not mix.
    for (const auto& entry : entries) {
      if (entry.is_deleted()) {
        // A removal needs no board id: if entry 7 marked activity 42, a deleted entry 7 finds 42
        // in the map and clears its mark with null. An entry that marked nothing here is not in
        // the map and is skipped.
        auto it = marked.find(entry.sequence());
        if (it == marked.end() || !it->second) continue;
        ((*it->second).*mark)(nullptr);
        // Has to precede the erase, which makes the iterator invalid.
        update.updatedItems.push_back(it->second);
        marked.erase(it);
        continue;
      }
      // Entries for other boards and entries without an activity are passed over; of the rest, the
      // first activity listed is the one that gets the mark.
      if (entry.board().id() != m_boardId || entry.board().feeds_size() == 0) continue;
      CQVFeedPtr feed = GetFeed(entry.board().feeds(0).sequence(), std::string(), true);
      if (!feed) continue;
      ((*feed).*mark)(&entry);
      marked[entry.sequence()] = feed;
      update.updatedItems.push_back(feed);
    }
  };
  merge(user.favorites(), m_favoriteFeeds, &CQVFeed::SetUserFavorite);
  merge(user.mentionmes(), m_mentionFeeds, &CQVFeed::SetUserMentionMe);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", update, m_listSubscribers.Of("feeds"), events);
}

// What reaches a to-do after it was built: the server's changes of it (pushed
// through the board) and the ends of its own queued requests. A refused
// request takes back everything it showed: what it made leaves, what it
// changed shows the server's data again, and the subscribers hear of both.
#include <optional>
#include <set>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/board/IQVBoardItems.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUpdateItem.h"
#include "core/object/CQVObjectUtility.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVFailurePolicy.h"
#include "core/request/QVServerCall.h"
#include "core/workflow/CQVReference.h"
#include "core/workflow/CQVTodo.h"

// Decides which end a response takes in OnClientResponse: a type in this set goes to
// OnOfflineRequestCallback, which withdraws offline changes, clears the queue entry and undoes a
// refusal; other types are answered straight from the response. A new type that stores an offline
// change has to be listed here, or its change would outlive the request.
bool CQVTodo::IsChangeType(const std::string& type) {
  static const std::set<std::string> types = {
      "CREATE_TODO_COMMENT",   "UPDATE_TODO",         "DELETE_TODO",       "ASSIGN_TODO",
      "UPDATE_TODO_COMMENT",   "DELETE_TODO_COMMENT", "TODO_SET_REMINDER", "TODO_CREATE_REFERENCE",
      "TODO_DELETE_REFERENCE", "UPLOAD_TODO_COMMENT",
  };
  return types.count(type) != 0;
}

namespace {

// Key of an item in m_comments or m_references: the server's sequence as soon as it is known, the
// client uuid until then. Sequence 12 with uuid "c-new" gives "12"; sequence 0 gives "c-new".
std::string SequenceKey(uint64_t sequence, const std::string& client_uuid) {
  return sequence != 0 ? std::to_string(sequence) : client_uuid;
}

// Moves the entry under the client uuid to the sequence key; the entry of
// the change (null when the map has none).
template <class Ptr>
Ptr TakeEntry(std::map<std::string, Ptr>& map, uint64_t sequence, const std::string& client_uuid) {
  const std::string sequence_key = sequence != 0 ? std::to_string(sequence) : std::string();
  // The uuid is tried first because an item made on this client is stored under it until a push
  // brings its sequence. A change with uuid "c-new" and sequence 12 moves the entry to "12"; a
  // later change with the same pair misses the uuid and is found under "12" below.
  if (!client_uuid.empty()) {
    if (auto it = map.find(client_uuid); it != map.end()) {
      Ptr entry = it->second;
      if (!sequence_key.empty()) {
        map.erase(it);
        map[sequence_key] = entry;
      }
      return entry;
    }
  }
  if (sequence_key.empty()) return nullptr;
  auto it = map.find(sequence_key);
  return it == map.end() ? nullptr : it->second;
}

}  // namespace

void CQVTodo::AddTodoEvent(const char* name, Events& events) const {
  CQVObjectUtility::EventList list;
  CQVObjectUtility::AddObjectEvent(name, nullptr, list);
  CQVObjectUtility::BuildEventResponses(m_subscribers, list, events);
}

// The change carries what differs, while the merges below read whole records from GetCurrentTodo,
// so the server's new data has to be in place before this call. The events of the three merges
// collect in one list and go out together at the end.
void CQVTodo::OnTodoUpdate(const BoardTodo& change) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) return;
  Events events;
  if (change.is_deleted()) {
    AddTodoEvent("TODO_DELETED", events);
    PostEvents(events);
    return;
  }
  if (change.has_local_revision()) AddTodoEvent("TODO_UPDATED", events);
  MergeComments(change, events);
  MergeReferences(change, events);
  MergeReminder(change, events);
  PostEvents(events);
}

void CQVTodo::OnTodoDeleted() {
  if (m_board.expired()) return;
  Events events;
  AddTodoEvent("TODO_DELETED", events);
  PostEvents(events);
}

// Sorts the changed comments into new, updated and deleted, keeps m_comments, m_activities and the
// board's items in step, and then builds the notifications from those groups. Whether an object
// exists under the comment's keys decides between making and updating it.
void CQVTodo::MergeComments(const BoardTodo& change, Events& events) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const BoardTodo* current = GetCurrentTodo();
  if (!board || !current || change.comments_size() == 0) return;
  InitComments();
  CQVObjectUpdateItem<CQVCommentPtr> comments;
  CQVObjectUpdateItem<CQVFeedPtr> feeds;
  for (const BoardComment& changed : change.comments()) {
    // The whole comment is read from the current record by sequence. One that the record lacks is
    // skipped, and that holds for deletions too: a deleted comment must still be in the record to
    // be taken out here.
    const BoardComment* full =
        CProtoBase::GetObjectFromRepeatedObjects(current->comments(), changed.sequence());
    if (!full) continue;
    CQVCommentPtr entry = TakeEntry(m_comments, changed.sequence(), changed.client_uuid());
    if (!entry) {
      if (changed.is_deleted()) continue;
      entry = std::make_shared<CQVComment>(board, shared_from_this(), full->sequence(), full->client_uuid());
      m_comments[SequenceKey(changed.sequence(), changed.client_uuid())] = entry;
      board->AddItemObject(entry);
      comments.newItems.push_back(entry);
      continue;
    }
    CQVFeedPtr feed = entry->GetFeed();
    entry->SetBoardComment(*full);
    if (changed.is_deleted()) {
      board->RemoveItemObject(entry);
      // TakeEntry has already moved the entry to this same key, so the erase finds it also when
      // the comment was stored under its uuid until now.
      m_comments.erase(SequenceKey(changed.sequence(), changed.client_uuid()));
      comments.deletedItems.push_back(entry);
      if (feed) {
        m_activities.erase(ActivityKey(feed));
        board->GetItems()->RemoveFeed(feed);
        feeds.deletedItems.push_back(feed);
      }
    } else {
      comments.updatedItems.push_back(entry);
      // An activity made here is kept under its object id until the server numbers it. From then
      // on it goes under its sequence; without the erase it would stand in the map twice. An
      // activity still at sequence 0 keeps its place and is not reported.
      if (feed && feed->GetSequence() != 0) {
        m_activities.erase(feed->GetId());
        m_activities[std::to_string(feed->GetSequence())] = feed;
        feeds.updatedItems.push_back(feed);
      }
    }
  }
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, BoardListSubscribers(board, "feeds"),
                                       events);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todo_activities", feeds,
                                       m_listSubscribers.Of("todo_activities"), events);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todo_comments", comments,
                                       m_listSubscribers.Of("todo_comments"), events);
}

// Follows MergeComments, with this difference for a known reference: when deleted, it keeps its
// entry in m_references and its place on the board, and is refreshed and reported as deleted.
void CQVTodo::MergeReferences(const BoardTodo& change, Events& events) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const BoardTodo* current = GetCurrentTodo();
  if (!board || !current || change.references_size() == 0) return;
  InitReferences();
  CQVObjectUpdateItem<CQVReferencePtr> references;
  for (const BoardReference& changed : change.references()) {
    const BoardReference* full =
        CProtoBase::GetObjectFromRepeatedObjects(current->references(), changed.sequence());
    if (!full) continue;
    CQVReferencePtr entry = TakeEntry(m_references, changed.sequence(), changed.client_uuid());
    if (!entry) {
      entry = std::make_shared<CQVReference>(board, weak_from_this(), full->sequence(), full->client_uuid());
      m_references[SequenceKey(changed.sequence(), changed.client_uuid())] = entry;
      board->AddItemObject(entry);
      references.newItems.push_back(entry);
      continue;
    }
    entry->SetRecordKey(full->sequence(), full->client_uuid());
    entry->UpdateCurrentObject();
    (changed.is_deleted() ? references.deletedItems : references.updatedItems).push_back(entry);
  }
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todo_references", references,
                                       m_listSubscribers.Of("todo_references"), events);
  UpdateReferences();
}

// Tracks just the signed-in user's reminder: the first reminder of the change is read, and one
// made by another user is passed over.
void CQVTodo::MergeReminder(const BoardTodo& change, Events& events) {
  if (change.reminders_size() == 0) return;
  const BoardReminder& reminder = change.reminders(0);
  // Compared by sequence and ahead of the creator check, so a deletion that names no creator still
  // clears the stored time.
  if (reminder.is_deleted() && m_myReminderSequence != 0 && m_myReminderSequence == reminder.sequence()) {
    m_myReminderTime = 0;
  }
  const std::string me = SignedInUserId();
  if (me.empty() || reminder.creator().user().id() != me) return;
  if (reminder.sequence() != 0) m_myReminderSequence = reminder.sequence();
  m_myReminderTimeKnown = true;
  if (reminder.is_deleted()) {
    m_myReminderTime = 0;
    return;
  }
  m_myReminderTime = reminder.reminder_time();
  AddTodoEvent("TODO_REMINDER_UPDATED", events);
}

void CQVTodo::OnReferencedObjectUpdated(QVItemObjectPtr item, bool flag) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board || !item || !flag) return;
  CQVObjectUpdateItem<CQVTodoPtr> update;
  update.updatedItems.push_back(shared_from_this());
  Events events;
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todos", update, BoardListSubscribers(board, "todos"),
                                       events);
  PostEvents(events);
}

// ---- Ends of the to-do's requests ----

void CQVTodo::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request,
                               CQVResponseTagPtr& tag) {
  if (!tag) return;
  // Tested before the null check below, because OnOfflineRequestCallback deals with a null
  // response itself and may keep the request queued.
  if (IsChangeType(tag->request_type)) {
    OnOfflineRequestCallback(response, request, tag);
    return;
  }
  // A request the server never answered still ends.
  if (!response) {
    std::optional<QVReply> reply = m_PendingRequests.Take(tag->request_id);
    if (reply) reply->Fail(QVDetailCode::kInternal, "no response");
    return;
  }
  qvkit::AnswerDirect(m_PendingRequests, *tag, *response, QVFailurePolicy::kDetailElseCode,
                      [](QVReply& reply, const ClientResponse&) { reply.Succeed(); });
}

void CQVTodo::OnResourceUploadReady(const std::string&, const std::string& file_path,
                                    ClientRequestPtr request, ClientResponsePtr response,
                                    CQVResponseTagPtr tag) {
  QV_LOG_WARN("OnResourceUploadReady: %s", file_path.c_str());
  if (tag && tag->request_type == "UPLOAD_TODO_COMMENT") OnOfflineRequestCallback(response, request, tag);
}

// Turns the end of an upload into a response that OnOfflineRequestCallback can judge. A server
// response with a code passes unchanged; otherwise one is made with RESPONSE_ERROR_FAILED, and so
// the comment is taken back as refused.
void CQVTodo::OnResourceUploadError(const std::string&, int error, uint32_t code_type,
                                    const std::string& body, ClientRequestPtr request,
                                    ClientResponsePtr response, CQVResponseTagPtr tag) {
  QV_LOG_WARN("OnResourceUploadError %d %d: %s", error, static_cast<int>(code_type), body.c_str());
  if (!tag || tag->request_type != "UPLOAD_TODO_COMMENT") return;
  if (!response || !response->has_code()) {
    // The upload ended without the server's word: a failure, never a success
    // or a lost connection that would keep it waiting.
    response = std::make_shared<ClientResponse>();
    response->set_code(RESPONSE_ERROR_FAILED);
    if (request) response->set_sequence(request->sequence());
  }
  OnOfflineRequestCallback(response, request, tag);
}

// Ends a queued request in a fixed order: offline changes go first, then the stored request, then
// a refusal is undone and told, then the caller is answered, and last the next request is sent.
// Undoing earlier would report items that still show the refused change.
long CQVTodo::OnOfflineRequestCallback(const ClientResponsePtr& response, const ClientRequestPtr& request,
                                       const CQVResponseTagPtr& tag) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board || !tag) return QV_RESULT_FAILED;
  // Leaves before anything is touched: the change stays visible, the request stays queued and the
  // caller stays unanswered until a decided response comes.
  if (board->KeepsUndecided(response.get(), request.get())) return 0;
  const std::string& request_id = tag->request_id;
  const std::string item_id = tag->GetVariant("item_id").StringValue();
  const std::string feed_id = tag->GetVariant("feed_item_id").StringValue();
  const std::string stored_property = tag->GetVariant("property").StringValue();
  const std::string property = stored_property.empty() ? "item_id" : stored_property;
  // Looked up before UndoRefusedChange takes objects off the board; the shared pointers keep them
  // alive through the answer.
  const QVItemObjectPtr changed = board->GetItemObject(item_id);
  std::vector<std::string> made_ids;
  std::vector<QVItemObjectPtr> made;
  // The tag's "item_id" is read both as one id and as a list, for requests that made several
  // objects. made_ids keeps an id whose object is gone, because the success answer lists ids; made
  // holds just the objects found.
  for (const CQVVariant& id : tag->GetVariantList("item_id")) {
    made_ids.push_back(id.StringValue());
    if (QVItemObjectPtr found = board->GetItemObject(made_ids.back())) made.push_back(found);
  }
  const bool succeeded = response && qvkit::IsSuccess(*response);

  // Each object shows its server data alone again; after a success the
  // server's push brings the same change.
  if (changed && changed->RemoveOfflineChange(request_id)) changed->UpdateCurrentObject();
  for (const QVItemObjectPtr& item : made) {
    if (item->RemoveOfflineChange(request_id)) item->UpdateCurrentObject();
  }
  // The to-do shows the changes of its references itself.
  if (changed.get() != this && RemoveOfflineChange(request_id)) UpdateCurrentObject();
  board->RemoveOfflineRequest(request_id);
  if (request) board->RemoveRequestFromQueue(request->sequence());
  if (!succeeded) {
    Events events;
    UndoRefusedChange(board, *tag, made, changed, events);
    PostEvents(events);
  }

  std::optional<QVReply> reply = m_PendingRequests.Take(request_id);
  // A request without a waiting reply, such as one stored before a restart, still had its changes
  // settled above; just the answer drops out.
  if (!reply) {
    QV_LOG_WARN("SdkRequest not found, id=%s", request_id.c_str());
  } else if (!response) {
    reply->Fail(QVDetailCode::kInternal, "no response");
  } else if (!succeeded) {
    qvkit::FailFromResponse(*reply, *response, QVFailurePolicy::kUploadDetailElseCode);
  } else if (changed) {
    reply->Answer([&](const JsonValuePtr& req, const JsonValuePtr& resp) {
      QVJsonUtility::SetObjectIdResponse(req, resp, property, "RESPONSE_SUCCESS", item_id, feed_id);
    });
  } else if (made_ids.empty()) {
    reply->Succeed();
  } else {
    reply->Answer([&](const JsonValuePtr& req, const JsonValuePtr& resp) {
      QVJsonUtility::SetItemIdListResponse(req, resp, stored_property, "RESPONSE_SUCCESS", made_ids);
    });
  }
  board->SendNextRequestFromQueue();
  return QV_RESULT_ANSWERED;
}

// Reverses what the request showed, by its type: created items leave the maps and the board,
// deleted ones come back, edited ones are reported as updated. It relies on the offline changes
// being gone already, since it reports the items as they then stand.
void CQVTodo::UndoRefusedChange(const std::shared_ptr<IQVBoardHost>& board, const CQVResponseTag& tag,
                                const std::vector<QVItemObjectPtr>& made, const QVItemObjectPtr& changed,
                                Events& events) {
  const std::string& type = tag.request_type;
  CQVObjectUpdateItem<CQVFeedPtr> feeds;
  CQVObjectUpdateItem<CQVReferencePtr> references;
  CQVObjectUpdateItem<CQVCommentPtr> comments;
  CQVObjectUpdateItem<CQVTodoPtr> todos;
  const auto drop_feed = [&](const CQVFeedPtr& feed) {
    m_activities.erase(ActivityKey(feed));
    board->GetItems()->RemoveFeed(feed);
    feeds.deletedItems.push_back(feed);
  };
  for (const QVItemObjectPtr& item : made) {
    if (auto feed = std::dynamic_pointer_cast<CQVFeed>(item)) {
      drop_feed(feed);
    } else if (auto reference = std::dynamic_pointer_cast<CQVReference>(item)) {
      reference->UpdateCurrentObject();
      if (type == "TODO_DELETE_REFERENCE") {
        // The server kept them: they show again.
        references.newItems.push_back(reference);
      } else {
        // Keyed by uuid because a reference the server refused never got a sequence.
        m_references.erase(reference->GetRecordClientUuid());
        board->RemoveItemObject(reference);
        references.deletedItems.push_back(reference);
      }
    }
  }
  // A null item fails this cast and the comparison with this below, so a request with no single
  // changed item passes both branches by.
  if (auto comment = std::dynamic_pointer_cast<CQVComment>(changed)) {
    comment->UpdateCurrentObject();
    if (type == "CREATE_TODO_COMMENT" || type == "UPLOAD_TODO_COMMENT") {
      // A comment the server never took leaves with its local activity.
      m_comments.erase(comment->GetRecordClientUuid());
      board->RemoveItemObject(comment);
      comments.deletedItems.push_back(comment);
      if (auto feed = std::dynamic_pointer_cast<CQVFeed>(
              board->GetItemObject(tag.GetVariant("feed_item_id").StringValue()))) {
        drop_feed(feed);
      }
    } else if (type == "DELETE_TODO_COMMENT") {
      // The server kept the comment: it shows again with its activity.
      comments.newItems.push_back(comment);
      if (auto feed = std::dynamic_pointer_cast<CQVFeed>(
              board->GetItemObject(tag.GetVariant("deleted_activity").StringValue()))) {
        m_activities.emplace(ActivityKey(feed), feed);
        feeds.newItems.push_back(feed);
      }
    } else {
      comments.updatedItems.push_back(comment);
    }
  } else if (changed.get() == this) {
    // Present in the tag when the request replaced the reminder time. Without the test another
    // refused request, such as a renaming, would overwrite the time from a missing value.
    if (tag.HasVariant("old_reminder_time"))
      m_myReminderTime = tag.GetVariant("old_reminder_time").UInt64Value();
    UpdateCurrentObject();
    todos.updatedItems.push_back(shared_from_this());
  }
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todo_references", references,
                                       m_listSubscribers.Of("todo_references"), events);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todo_comments", comments,
                                       m_listSubscribers.Of("todo_comments"), events);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, BoardListSubscribers(board, "feeds"),
                                       events);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todo_activities", feeds,
                                       m_listSubscribers.Of("todo_activities"), events);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todos", todos, BoardListSubscribers(board, "todos"),
                                       events);
}

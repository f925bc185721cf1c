// To-dos made and deleted on the board: shown at once on this client and
// queued for the server.
#include <string>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/feed/CQVFeed.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUtility.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVDetailCodes.h"
#include "core/user/IQVSignedInUser.h"
#include "core/util/CCacheUtil.h"
#include "core/workflow/CQVTodo.h"

// Makes the to-do on this client first, then queues the same change for the server. The request id
// serves as the record's client_uuid, as the key of the local change and as the key of the local
// activity, so the three can be tied together later.
long CQVBoard::HandleTodoCreateRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!params.data) return reply.Fail(QVDetailCode::kBadRequest, "can't find data");
  const std::string name = QVJsonUtility::GetString(params.data, "name");
  if (name.empty()) return reply.Fail(QVDetailCode::kBadRequest, "todo name is empty");
  const std::string note = QVJsonUtility::GetString(params.data, "note");
  const std::string& key = params.request_id;
  Board change;
  change.set_id(m_boardId);
  BoardTodo* todo = change.add_todos();
  todo->set_name(name);
  if (!note.empty()) todo->set_note(note);
  const std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  if (me) {
    // The creator is the board member whose user id is the signed-in user's; deleted members and
    // those with sequence 0 do not count. Without a match only the user id set below names the
    // creator.
    for (const BoardUser& member : GetContent().users()) {
      if (!member.is_deleted() && member.sequence() != 0 && member.user().id() == me->GetUserId()) {
        todo->set_creator_sequence(member.sequence());
        break;
      }
    }
    todo->mutable_creator()->mutable_user()->set_id(me->GetUserId());
  }
  todo->set_client_uuid(key);
  todo->set_created_time(CCacheUtil::GetCurrentTimeMillis());
  todo->set_updated_time(CCacheUtil::GetCurrentTimeMillis());

  // Sequence 0 because the server has not numbered the to-do yet; until then the key identifies
  // it.
  auto created = std::make_shared<CQVTodo>(weak_from_this(), 0, key, m_boardId);
  ApplyLocalChange(change, created, key);
  GetItemObjMgr()->AddTodo(created);
  CQVFeedPtr feed = CreateLocalFeed(change, FEED_TODO_CREATE, key);
  CQVObjectUpdateItem<CQVTodoPtr> todos;
  todos.newItems.push_back(created);
  CQVObjectUpdateItem<CQVFeedPtr> feeds;
  feeds.newItems.push_back(feed);
  Events events;
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todos", todos, m_listSubscribers.Of("todos"), events);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, m_listSubscribers.Of("feeds"), events);
  PostEvents(events);

  // Carries along with the request what was made locally: the to-do as owner, its id and the
  // activity's id, marked as "created".
  auto tag = std::make_shared<CQVResponseTag>();
  tag->SetOwner(created);
  tag->SetVariant("item_id", created->GetId());
  tag->SetVariant("feed_item_id", feed->GetId());
  tag->SetVariant("property", "todo_id");
  tag->SetVariant("local_change", "created");
  const std::string todo_id = created->GetId();
  const std::string feed_id = feed->GetId();
  return QueueBoardChange(reply, BOARD_REQUEST_CREATE_TODO, change, {}, tag,
                          [&](const JsonValuePtr& request, const JsonValuePtr& response) {
                            QVJsonUtility::SetTodoIdResponse(request, response, "RESPONSE_PENDING", todo_id, feed_id);
                          });
}

long CQVBoard::HandleTodoUpdateRequest(const JsonRequestParameters&, QVReply& reply) {
  // A to-do changes through its own object (the request's item id).
  return reply.Fail(QVDetailCode::kBadRequest, "todo item id required");
}

// Takes the to-do off the board at once and queues the deletion. The tag keeps its ids and list
// name, because the object itself is no longer registered when the server answers.
long CQVBoard::HandleTodoDeleteRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!params.data) return reply.Fail(QVDetailCode::kBadRequest, "can't find data");
  const std::string todo_id = QVJsonUtility::GetString(params.data, "todo_id");
  auto target = std::dynamic_pointer_cast<CQVTodo>(GetItemObject(todo_id));
  if (!target) return reply.Fail(QVDetailCode::kBadRequest, "todo not found");
  Board change;
  change.set_id(m_boardId);
  BoardTodo* todo = change.add_todos();
  // Each id is sent only if set: a to-do made here and not yet numbered by the server goes by its
  // client_uuid alone.
  if (target->GetSequence() != 0) todo->set_sequence(target->GetSequence());
  if (!target->GetClientUuid().empty()) todo->set_client_uuid(target->GetClientUuid());
  todo->set_is_deleted(true);
  auto tag = std::make_shared<CQVResponseTag>();
  tag->SetVariant("item_id", todo_id);
  tag->SetVariant("property", "todo_id");
  // The change is the board's, so a refusal finds the to-do in the content
  // again and brings it back.
  tag->SetVariant("local_change", "deleted");
  tag->SetVariant("list", "todos");
  tag->SetVariant("sequence", target->GetSequence());
  tag->SetVariant("client_uuid", target->GetClientUuid());
  CQVObjectUpdateItem<CQVTodoPtr> todos;
  todos.deletedItems.push_back(target);
  Events events;
  // The event is built while the to-do is still registered. OnTodoDeleted and RemoveTodo then take
  // it down, and the event is posted only after the local change has been applied as well.
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todos", todos, m_listSubscribers.Of("todos"), events);
  target->OnTodoDeleted();
  GetItemObjMgr()->RemoveTodo(target);
  ApplyLocalChange(change, shared_from_this(), params.request_id);
  PostEvents(events);
  return QueueBoardChange(reply, BOARD_REQUEST_DELETE_TODO, change, {}, tag,
                          [&](const JsonValuePtr& request, const JsonValuePtr& response) {
                            QVJsonUtility::SetItemIdResponse(request, response, "RESPONSE_PENDING", todo_id, "");
                          });
}

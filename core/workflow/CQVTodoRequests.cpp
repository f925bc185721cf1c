// The to-do's own changes ("UPDATE_TODO", "ASSIGN_TODO", "TODO_SET_REMINDER")
// and the frame every changing to-do request shares: the change shows at
// once, the requester gets "RESPONSE_PENDING" and the request waits in the
// board's queue; the completion gives the final answer.
#include "base/QvTracerClient.h"
#include "core/board/IQVBoardHost.h"
#include "core/group/CQVGroup.h"
#include "core/group/CQVGroupUser.h"
#include "core/group/IQVGroupLookup.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/CQVObjectUtility.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/RequestQueueItem.h"
#include "core/util/CCacheUtil.h"
#include "core/workflow/CQVTodoChange.h"

// Starts the partial board that a to-do handler sends: the board id and one entry naming this
// to-do, to which the caller adds only the fields it changes before passing the whole to
// QueueTodoChange. A non-zero sequence is always written; the client uuid joins it when
// full_naming asks, or stands alone while the sequence is still 0. The returned pointer lies
// inside change and lives no longer than it.
BoardTodo* CQVTodo::NewTodoChange(Board& change, bool full_naming) {
  change.set_id(m_boardId);
  BoardTodo* todo = change.add_todos();
  const uint64_t sequence = GetSequence();
  const std::string& client_uuid = GetClientUuid();
  if (sequence != 0) todo->set_sequence(sequence);
  if ((full_naming || sequence == 0) && !client_uuid.empty()) todo->set_client_uuid(client_uuid);
  return todo;
}

long CQVTodo::QueueTodoChange(const std::shared_ptr<IQVBoardHost>& board, TodoChange& change, QVReply& reply) {
  // Copied out first, because the move into m_PendingRequests below empties the reply while these
  // values are still needed.
  const std::string request_id = reply.request_id();
  const std::string type = reply.type();
  JsonValuePtr request = reply.request();
  // Filed before anything shows or is queued: an id that is empty or waits
  // already changes nothing, and a refusal inside the send answers it through
  // the completion, with no pending answer after.
  if (!m_PendingRequests.Add(std::move(reply))) return QV_RESULT_FAILED;
  // The local board is changed before the subscribers are told, so a listener that reads the to-do
  // on the notice finds the new values. Entries without an owner are skipped.
  for (const auto& [owner, local] : change.local) {
    if (owner) board->ApplyLocalChange(local, owner, request_id);
  }
  if (change.todo_updated) {
    CQVObjectUpdateItem<CQVTodoPtr> update;
    update.updatedItems.push_back(shared_from_this());
    CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todos", update, BoardListSubscribers(board, "todos"),
                                         change.events);
  }
  PostEvents(change.events);
  // The builder refers to change, which belongs to the caller, so it has to be used before this
  // call returns.
  const auto answer = [&change](const char* code) {
    return [&change, code](const JsonValuePtr& request, const JsonValuePtr& response) {
      change.answer(request, response, code);
    };
  };
  // Nothing is queued or sent for a board that exists only here.
  if (board->IsLocalOnly()) return m_PendingRequests.Take(request_id)->Answer(answer("RESPONSE_SUCCESS"));

  // The tag takes the type and id before the queue item is made from it; the reply that held them
  // has already been moved away.
  change.tag->request_type = type;
  change.tag->request_id = request_id;
  RequestQueueItem item = qvkit::MakeQueueItem(*this, change.tag);
  JsonValuePtr response = std::make_shared<Json::Value>();
  // An engaged params selects the call with parameters even when it is empty, as the update and
  // assign handlers leave it.
  if (change.params) {
    board->QueueBoardRequestWithParams(change.type, change.board, *change.params, request, response, item);
  } else {
    board->QueueBoardRequest(change.type, change.board, request, response, item);
  }
  // Looked up again because the completion may have run inside the send and taken the entry; null
  // means the final answer is already out.
  QVReply* waiting = m_PendingRequests.Find(request_id);
  return waiting ? waiting->Pending(answer("RESPONSE_PENDING")) : QV_RESULT_FAILED;
}

long CQVTodo::HandleTodoUpdateRequest(const JsonRequestParameters& params, QVReply& reply) {
  const JsonValuePtr& data = params.data;
  const bool has_name = QVJsonUtility::HasMember(data, "name");
  const std::string name = QVJsonUtility::GetString(data, "name");
  const bool has_note = QVJsonUtility::HasMember(data, "note");
  const bool has_due = QVJsonUtility::HasMember(data, "due_time");
  const bool has_favorite = QVJsonUtility::HasMember(data, "is_favorite");
  const bool has_complete = QVJsonUtility::HasMember(data, "is_complete");
  // Presence counts, not value, so {"is_complete":false} or a due_time of 0 is a change. The name
  // is the exception: an empty one does not make a request valid by itself.
  if (!has_note && !has_due && !has_favorite && !has_complete && name.empty()) {
    return reply.Fail(QVDetailCode::kBadRequest, "invalid parameters");
  }
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");

  TodoChange change;
  BoardTodo* todo = NewTodoChange(change.board, true);
  if (has_name) todo->set_name(name);
  if (has_note) todo->set_note(QVJsonUtility::GetString(data, "note"));
  if (has_due) todo->set_due_date(QVJsonUtility::GetUInt64(data, "due_time"));
  if (has_favorite) todo->set_is_marked(QVJsonUtility::GetBool(data, "is_favorite"));
  if (has_complete) todo->set_is_completed(QVJsonUtility::GetBool(data, "is_complete"));
  // One request carries all the given fields, but it has one type: completion outranks the due
  // date, which outranks the rest. With due_time and is_complete both given,
  // BOARD_REQUEST_SET_TODO_COMPLETED goes out with both values in it.
  change.type = has_complete ? BOARD_REQUEST_SET_TODO_COMPLETED
                : has_due    ? BOARD_REQUEST_SET_TODO_DUE_DATE
                             : BOARD_REQUEST_UPDATE_TODO;
  change.params.emplace();
  change.OfTodo(shared_from_this(), true);
  return QueueTodoChange(board, change, reply);
}

long CQVTodo::HandleTodoAssignRequest(const JsonRequestParameters& params, QVReply& reply) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "invalide board object");
  const std::string assignee_id = QVJsonUtility::GetString(params.data, "assignee_item_id");
  const std::string team_id = QVJsonUtility::GetString(params.data, "team_id");
  QVItemObjectPtr item;
  if (!assignee_id.empty()) {
    if (team_id.empty()) {
      item = board->GetItemObject(assignee_id);
    } else {
      // With a team_id the assignee is sought among that team's items, not the board's. A team
      // that is not loaded ends as "item not found".
      std::shared_ptr<CQVGroup> team = IQVGroupLookup::LoadedGroup(team_id);
      item = team ? team->GetItemObject(assignee_id) : nullptr;
    }
    // An id that was given but not found must stop here; a null item further down means unassign.
    if (!item) return reply.Fail(QVDetailCode::kBadRequest, "item not found");
  }

  TodoChange change;
  BoardTodo* todo = NewTodoChange(change.board, true);
  // A null item fails both casts and reaches the last branch. A member with sequence 0 is refused
  // because 0 is the value that branch sends for nobody.
  if (auto member = std::dynamic_pointer_cast<CQVBoardUser>(item)) {
    if (member->GetSequence() == 0) return reply.Fail(QVDetailCode::kBadRequest, "invalid assignee");
    todo->set_assignee_sequence(member->GetSequence());
  } else if (auto team_member = std::dynamic_pointer_cast<CQVGroupUser>(item)) {
    User* user = todo->mutable_assignee()->mutable_user();
    user->set_id(team_member->GetUserId());
    if (!team_member->GetEmail().empty()) user->set_email(team_member->GetEmail());
    user->add_groups()->mutable_group()->set_id(team_id);
  } else {
    // Nobody, or an item that cannot be assigned: the to-do is unassigned.
    const BoardTodo* current = GetCurrentTodo();
    // Unassigning needs someone to remove: an assignee that is absent, marked null, or without
    // user and group counts as none.
    const bool assigned = current && current->has_assignee() && !current->assignee().is_null() &&
                          (current->assignee().has_user() || current->assignee().has_group());
    if (!assigned) return reply.Fail(QVDetailCode::kBadRequest, "no assignee in current todo");
    todo->set_assignee_sequence(0);
  }
  change.type = BOARD_REQUEST_SET_TODO_ASSIGNEE;
  change.params.emplace();
  change.OfTodo(shared_from_this(), true);
  return QueueTodoChange(board, change, reply);
}

long CQVTodo::HandleTodoSetReminderRequest(const JsonRequestParameters& params, QVReply& reply) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
  const uint64_t reminder_time = QVJsonUtility::GetUInt64(params.data, "reminder_time");
  const std::string me = SignedInUserId();
  const BoardReminder* mine = nullptr;
  // An empty user id is not compared, since a reminder without a creator id also reads as empty
  // and would match.
  if (const BoardTodo* current = GetCurrentTodo(); current && !me.empty()) {
    for (const BoardReminder& reminder : current->reminders()) {
      if (!reminder.is_deleted() && reminder.creator().user().id() == me) {
        mine = &reminder;
        break;
      }
    }
  }
  // A time of 0 is accepted only when this user already has a reminder to change.
  if (reminder_time == 0 && !mine) return reply.Fail(QVDetailCode::kBadRequest, "invalid request");

  TodoChange change;
  BoardReminder* reminder = NewTodoChange(change.board, true)->add_reminders();
  // A first reminder gets a fresh uuid; an existing one is named by its sequence, or by its uuid
  // while it has no number, so that no second one is made.
  if (!mine) {
    reminder->set_client_uuid(CCacheUtil::NewUUIDString());
  } else if (mine->sequence() != 0) {
    reminder->set_sequence(mine->sequence());
  } else {
    reminder->set_client_uuid(mine->client_uuid());
  }
  reminder->set_reminder_time(reminder_time);
  // A refusal brings the time back; no push would.
  change.tag->SetVariant("old_reminder_time", GetMyReminderTime());
  // Overwritten only after the tag has the old time; the other way round the new time would be
  // stored as the old one.
  m_myReminderTime = reminder_time;
  m_myReminderTimeKnown = true;
  change.type = BOARD_REQUEST_UPDATE_TODO_REMINDER;
  change.OfTodo(shared_from_this(), false);
  return QueueTodoChange(board, change, reply);
}

// The to-do's frame: its content, its dispatch, subscriptions, lists and
// properties, and the objects it resolves (comments, references, resources,
// creator and assignee).
#include "core/workflow/CQVTodo.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVContentMerge.h"
#include "core/board/CQVNamedRecord.h"
#include "core/board/IQVBoardHost.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVBoardResource.h"
#include "core/file/CQVFile.h"
#include "core/group/CQVGroup.h"
#include "core/group/CQVGroupUser.h"
#include "core/group/IQVGroupLookup.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/QVPropertyTable.h"
#include "core/page/CQVPage.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVRequestTable.h"
#include "core/util/CCacheUtil.h"
#include "core/workflow/CQVReference.h"
#include "core/workflow/CQVTodoReferenceTargets.h"

namespace {

// The type code of the id of a service user who created a to-do.
constexpr int kServiceCreatorType = 50;
// Each person who is no member has one object per board under this id.
const char kTodoUserSuffix[] = "TODO_USER";

// The board's member of that user id, else the object of the person who is
// no member, made once per board.
CQVBoardUserPtr MemberOrPerson(const IQVBoardHostPtr& board, const User& user, const std::string& own_id) {
  // An empty id is kept out of the search, since it would match the first member whose id is empty
  // too.
  if (!user.id().empty()) {
    for (const BoardUser& member : board->GetContent().users()) {
      if (member.is_deleted() || member.user().id() != user.id()) continue;
      // A member without an indexed object does not end the search; if no other entry fits, the
      // person object below is used.
      if (CQVBoardUserPtr known = board->GetIndexedMember(member.sequence())) return known;
    }
  }
  // The id is built from the user, so all to-dos of the board share one object per person: a user
  // with id "U7" and no email is kept under "U7TODO_USER". A caller that needs a separate object
  // passes its own id.
  const std::string id = own_id.empty() ? user.id() + user.email() + kTodoUserSuffix : own_id;
  if (auto known = std::dynamic_pointer_cast<CQVBoardUser>(board->GetItemObject(id))) return known;
  auto person = std::make_shared<CQVBoardUser>(board, user);
  // Saved under the id just looked up, which is what lets the next call find the same object.
  board->SaveItemObject(person, id);
  return person;
}

}  // namespace

// Children are not built here. InitComments and InitReferences need a shared pointer that already
// owns the to-do, and none exists while the constructor runs.
CQVTodo::CQVTodo(std::weak_ptr<IQVBoardHost> board, uint64_t sequence, std::string client_uuid,
                 std::string board_id)
    : CQVBoardRecordItem(sequence, std::move(client_uuid)),
      m_boardId(std::move(board_id)),
      m_board(std::move(board)) {
  UpdateCurrentObject();
  if (const BoardTodo* record = GetCurrentTodo()) m_cachedOrderNumber = record->order_number();
}

// A to-do over a fixed record. The base class is initialised first, so the key is read from the
// snapshot before the pointer is moved into its member. A null snapshot gives sequence 0 and an
// empty client uuid.
CQVTodo::CQVTodo(std::weak_ptr<IQVBoardHost> board, std::shared_ptr<const BoardTodo> snapshot,
                 std::string board_id)
    : CQVBoardRecordItem(snapshot ? snapshot->sequence() : 0,
                         snapshot ? snapshot->client_uuid() : std::string()),
      m_boardId(std::move(board_id)),
      m_snapshot(std::move(snapshot)),
      m_board(std::move(board)) {}

CQVTodo::~CQVTodo() = default;

// The flags that say the children were built are not reset, so maps filled before are not filled
// again by InitComments or InitReferences.
void CQVTodo::ReleaseLinks() {
  m_baseObjectFeed.reset();
  m_activities.clear();
  m_comments.clear();
  m_references.clear();
  m_resources.clear();
  CQVBoardRecordItem::ReleaseLinks();
}

// Rebuilds the local view of the to-do. It has to run after each change of the offline changes or
// of the server record, because the merged copy does not follow either by itself. Pointers taken
// earlier from GetCurrentTodo may dangle afterwards.
void CQVTodo::UpdateCurrentObject() {
  // With nothing pending the copy is dropped, and reads go straight to the board's content again.
  if (m_OfflineChanges.empty()) {
    m_ownCopy.reset();
    return;
  }
  // Merged by key, nested records too (a comment, a reference marked
  // deleted): a change carries no revisions of its own.
  auto copy = std::make_unique<BoardTodo>();
  // A to-do the server does not have yet starts from an empty record and gets all its fields from
  // the changes.
  if (const BoardTodo* todo = GetServerTodo()) *copy = *todo;
  // Applied in list order, so where two changes set the same plain field the later one wins.
  for (const CacheObjectPtr& change : m_OfflineChanges) {
    // Every change names this to-do first.
    if (change && change->board().todos_size() > 0)
      CQVContentMerge::MergeByKey(change->board().todos(0), copy.get());
  }
  m_ownCopy = std::move(copy);
}

const google::protobuf::Message* CQVTodo::GetRecord() {
  return GetCurrentTodo();
}

const BoardTodo* CQVTodo::GetCurrentTodo() {
  // The order matters: a fixed snapshot overrides everything, then the copy with offline changes,
  // then the server's record. Asking the server first would hide the user's pending edits.
  if (m_snapshot) return m_snapshot.get();
  if (m_ownCopy) return m_ownCopy.get();
  return GetServerTodo();
}

const BoardTodo* CQVTodo::GetServerTodo() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  // The result points into the board's content and is good only until that content changes. Null
  // when the board is gone or has no record under this key.
  return board ? FindRecord(board->GetContent().todos()) : nullptr;
}

void CQVTodo::SetTodo(const BoardTodo& record) {
  // The key comes first because the lookup of the server record goes by it. With the old key, a
  // to-do that has just got its sequence could be merged from the wrong record or from none.
  SetRecordKey(record.sequence(), record.client_uuid());
  UpdateCurrentObject();
  if (const BoardTodo* current = GetCurrentTodo()) m_cachedOrderNumber = current->order_number();
}

float CQVTodo::GetOrderNumber() {
  const BoardTodo* record = GetCurrentTodo();
  // A missing record reads as 0, the same as a to-do whose order number is 0, so callers cannot
  // tell the two apart.
  return record ? IQVBoardHost::ReadOrderNumber(record->order_number()) : 0.0f;
}

bool CQVTodo::IsCompleted() {
  const BoardTodo* record = GetCurrentTodo();
  return record && record->is_completed();
}

// ---- Dispatch, subscriptions, lists ----

bool CQVTodo::AdmitsChange(QVReply& reply) const { return IQVBoardHost::AdmitsItemChange(m_board, *this, reply); }

long CQVTodo::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  static const QVRequestTable<CQVTodo> table(
      qvkit::kUnsupportedRequestLog, {
                        {"RETRIEVE_LIST", &CQVTodo::HandleListRequest},
                        {"SUBSCRIBE_BOARD_TODO", &CQVTodo::HandleSubscribeRequest},
                        {"UNSUBSCRIBE_BOARD_TODO", &CQVTodo::HandleUnsubscribeRequest},
                        {"RETRIEVE_PROPERTY", &CQVTodo::HandlePropertyRequest},
                        {"CREATE_TODO_COMMENT", &CQVTodo::HandleTodoCommentCreateRequest, qvkit::kChange},
                        {"UPDATE_TODO_COMMENT", &CQVTodo::HandleTodoCommentUpdateRequest, qvkit::kChange},
                        {"DELETE_TODO_COMMENT", &CQVTodo::HandleTodoCommentDeleteRequest, qvkit::kChange},
                        {"UPDATE_TODO", &CQVTodo::HandleTodoUpdateRequest, qvkit::kChange},
                        {"ASSIGN_TODO", &CQVTodo::HandleTodoAssignRequest, qvkit::kChange},
                        {"TODO_SET_REMINDER", &CQVTodo::HandleTodoSetReminderRequest, qvkit::kChange},
                        {"TODO_CREATE_REFERENCE", &CQVTodo::HandleTodoReferenceCreateRequest, qvkit::kChange},
                        {"TODO_DELETE_REFERENCE", &CQVTodo::HandleTodoReferenceDeleteRequest, qvkit::kChange},
                        {"UPLOAD_TODO_COMMENT", &CQVTodo::HandleTodoCommentUploadRequest, qvkit::kChange},
                    });
  const std::string& type = params.type;
  if (type == "CREATE_TODO_COMMENT" || type == "UPDATE_TODO_COMMENT" || type == "DELETE_TODO_COMMENT" ||
      type == "UPLOAD_TODO_COMMENT") {
    // The children are built lazily, so they are made before the dispatch; otherwise a comment
    // request arriving first would run against an empty map.
    InitComments();
  } else if (type == "TODO_CREATE_REFERENCE" || type == "TODO_DELETE_REFERENCE") {
    InitReferences();
  } else if (type == "DELETE_TODO") {
    // Not in the table: the board handles this type, and the call returns before the dispatch
    // could refuse it.
    return ForwardDeleteRequest(params, request, response);
  }
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVTodo::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                              JsonValuePtr& response) {
  QVReply reply(request, response, QVCoreServices::Poster());
  return HandleListRequest(params, reply);
}

long CQVTodo::HandleListRequest(const JsonRequestParameters& params, QVReply& reply) {
  static const QVListTable<CQVTodo> lists = {
      {"todo_references", "todo_references", &CQVTodo::HandleReferencesList},
      {"todo_activities", "todo_activities", &CQVTodo::HandleActivitiesList},
      {"todo_comments", "todo_comments", &CQVTodo::HandleCommentsList},
  };
  return lists.Dispatch(*this, m_listSubscribers, params, reply);
}

long CQVTodo::HandleReferencesList(const JsonRequestParameters&, QVReply& reply) {
  return reply.AnswerIds("todo_references", LiveReferenceIds());
}

long CQVTodo::HandleActivitiesList(const JsonRequestParameters&, QVReply& reply) {
  return reply.AnswerIds("todo_activities", ActivityIds(false));
}

long CQVTodo::HandleCommentsList(const JsonRequestParameters&, QVReply& reply) {
  return reply.AnswerIds("todo_comments", LiveCommentIds());
}

long CQVTodo::HandleSubscribeRequest(const JsonRequestParameters& params, QVReply& reply) {
  // False for an empty id, a null request or an id already subscribed.
  const bool added = AddSubscriber(params.request_id, reply.request(), std::make_shared<Json::Value>());
  if (added) return reply.Succeed();
  // A refusal carries no error of its own.
  return reply.Answer([](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetErrorResponse(request, response, "RESPONSE_FAILED", "", "");
  });
}

long CQVTodo::HandleUnsubscribeRequest(const JsonRequestParameters& params, QVReply& reply) {
  // Succeeds whether or not the id was subscribed.
  RemoveSubscriber(params.request_id);
  return reply.Succeed();
}

long CQVTodo::HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

// The board's own "DELETE_TODO" deletes the to-do, holds the request and
// answers it once.
long CQVTodo::ForwardDeleteRequest(JsonRequestParameters params, JsonValuePtr& request,
                                   JsonValuePtr& response) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  // Without a board nobody else would answer the request, so it is failed here.
  if (!board) {
    QVReply reply(request, response, QVCoreServices::Poster());
    return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
  }
  // The request is now meant for the board, so the to-do is named in the data and no longer by the
  // item id.
  params.item_id.clear();
  if (!params.data || !params.data->isObject())
    params.data = std::make_shared<Json::Value>(Json::objectValue);
  (*params.data)["todo_id"] = GetId();
  return board->HandleSdkRequest(params, request, response);
}

bool CQVTodo::AddSubscriber(const std::string& request_id, const JsonValuePtr& request,
                            const JsonValuePtr& response) {
  QV_LOG_INFO("subscribe todo [%s], request [%s]", GetId().c_str(), request_id.c_str());
  if (request_id.empty() || !request) {
    QV_LOG_ERROR("failed to subscribe todo, empty request id or invalid request");
    return false;
  }
  // A repeated id leaves the first subscription untouched and returns false.
  return m_subscribers.emplace(request_id, std::make_pair(request, response)).second;
}

bool CQVTodo::RemoveSubscriber(const std::string& request_id) {
  QV_LOG_INFO("unsubscribe todo [%s], request [%s]", GetId().c_str(), request_id.c_str());
  if (request_id.empty()) {
    QV_LOG_ERROR("failed to unsubscribe todo, empty request id");
    return false;
  }
  m_subscribers.erase(request_id);
  return true;
}

// ---- Children ----

void CQVTodo::InitComments() {
  // A to-do over a snapshot never builds children.
  if (m_commentsBuilt || m_snapshot) return;
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const BoardTodo* record = GetCurrentTodo();
  // Returns before the flag is set, so a call made while the board or the record is missing can be
  // repeated later with success.
  if (!board || !record) return;
  m_commentsBuilt = true;
  for (const BoardComment& comment : record->comments()) {
    // Sequence 0 means the server has not numbered the comment yet. Keyed by sequence, all such
    // comments would collide under "0".
    if (comment.is_deleted() || comment.sequence() == 0) continue;
    const std::string key = std::to_string(comment.sequence());
    // An object already in the map is kept, so pointers held elsewhere stay the current ones.
    if (m_comments.count(key)) continue;
    // Needs a shared pointer that owns the to-do; shared_from_this throws without one.
    auto made =
        std::make_shared<CQVComment>(board, shared_from_this(), comment.sequence(), comment.client_uuid());
    m_comments.emplace(key, made);
    // Registered with the board too, so that requests can reach the comment by its item id.
    board->AddItemObject(made);
  }
}

void CQVTodo::InitReferences() {
  if (m_referencesBuilt || m_snapshot) return;
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const BoardTodo* record = GetCurrentTodo();
  if (!board || !record) return;
  m_referencesBuilt = true;
  for (const BoardReference& reference : record->references()) {
    // Unlike comments, references marked deleted get objects too, so each reader of the map has to
    // check is_deleted itself. ClearReferences depends on them to undo links.
    if (reference.sequence() == 0) continue;
    const std::string key = std::to_string(reference.sequence());
    if (m_references.count(key)) continue;
    auto made = std::make_shared<CQVReference>(board, weak_from_this(), reference.sequence(),
                                               reference.client_uuid());
    m_references.emplace(key, made);
    board->AddItemObject(made);
  }
}

namespace {
template <class Map>
typename Map::mapped_type FindChild(Map& map, uint64_t sequence, const std::string& client_uuid) {
  // Children are keyed by the decimal text of their sequence, or by client uuid while they have
  // none: sequence 91 is looked up as "91", sequence 0 with uuid "C5" as "C5".
  auto it = map.find(sequence != 0 ? std::to_string(sequence) : client_uuid);
  return it == map.end() ? nullptr : it->second;
}
}  // namespace

// Finds which live to-do an id belongs to, as the to-do itself or as one of its live comments or
// references, and makes the object on demand. It searches the board's content only, so a record
// that exists just in offline changes is not found. Children of a deleted to-do are not found
// either.
QVItemObjectPtr CQVTodo::BuildItemById(const std::shared_ptr<IQVBoardHost>& board, const std::string& id) {
  if (!board || id.empty()) return nullptr;
  for (const BoardTodo& record : board->GetContent().todos()) {
    if (record.is_deleted()) continue;
    const auto live_named = [&id](const auto& child) {
      return !child.is_deleted() && IsRecordNamed(child, id);
    };
    // The to-do's own name wins over a comment's, and a comment's over a reference's. The first
    // to-do that matches in any way ends the search.
    const bool is_todo = IsRecordNamed(record, id);
    const auto comment = std::find_if(record.comments().begin(), record.comments().end(), live_named);
    const bool is_comment = !is_todo && comment != record.comments().end();
    const auto reference = std::find_if(record.references().begin(), record.references().end(), live_named);
    if (!is_todo && !is_comment && reference == record.references().end()) continue;
    CQVTodoPtr todo = board->GetTodo(record.sequence(), record.client_uuid());
    // Covers two outcomes: the board could not give the to-do, which returns null, or the id names
    // the to-do itself.
    if (!todo || is_todo) return todo;
    if (is_comment) return todo->GetComment(comment->sequence(), comment->client_uuid());
    return todo->GetReference(reference->sequence(), reference->client_uuid());
  }
  return nullptr;
}

CQVCommentPtr CQVTodo::GetComment(uint64_t sequence, const std::string& client_uuid) {
  // Builds the map first, so the lookup also works as the very first use of the to-do.
  InitComments();
  return FindChild(m_comments, sequence, client_uuid);
}

CQVReferencePtr CQVTodo::GetReference(uint64_t sequence, const std::string& client_uuid) {
  InitReferences();
  return FindChild(m_references, sequence, client_uuid);
}

CQVBoardResourcePtr CQVTodo::GetResource(uint64_t sequence) {
  if (sequence == 0) return nullptr;
  const std::string key = std::to_string(sequence);
  // A resource already made is returned without looking at the record again, even if the record no
  // longer lists it. Resources are made one at a time as asked for, with no step that builds them
  // all.
  if (auto it = m_resources.find(key); it != m_resources.end()) return it->second;
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const BoardTodo* record = GetCurrentTodo();
  if (!board || !record) return nullptr;
  const BoardResource* resource = CProtoBase::GetObjectFromRepeatedObjects(record->resources(), sequence);
  // A failed lookup is not remembered, so a resource that arrives later is found by the next call.
  if (!resource) return nullptr;
  auto made = std::make_shared<CQVBoardResource>(board, *resource);
  board->AddItemObject(made);
  m_resources.emplace(key, made);
  return made;
}

std::list<std::string> CQVTodo::LiveCommentIds() {
  InitComments();
  std::list<std::string> ids;
  for (const auto& [key, comment] : m_comments) {
    // The map keeps comments after their deletion, so the current record decides at each read. A
    // comment whose record is gone is left out as well.
    const BoardComment* record = comment ? comment->GetBoardComment() : nullptr;
    if (record && !record->is_deleted()) ids.push_back(comment->GetId());
  }
  return ids;
}

std::list<std::string> CQVTodo::LiveReferenceIds() {
  InitReferences();
  std::list<std::string> ids;
  for (const auto& [key, reference] : m_references) {
    // Deleted references are in the map by design, and this check is what keeps them out of the
    // answer.
    const BoardReference* record = reference ? reference->GetBoardReference() : nullptr;
    if (record && !record->is_deleted()) ids.push_back(reference->GetId());
  }
  return ids;
}

bool CQVTodo::HasReferences() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const BoardTodo* record = GetCurrentTodo();
  // Checked before the children are built, so a to-do without references costs nothing here.
  if (!board || !record || record->references_size() == 0) return false;
  InitReferences();
  for (const auto& [key, reference] : m_references) {
    const BoardReference* target = reference ? reference->GetBoardReference() : nullptr;
    if (!target || target->is_deleted()) continue;
    // On an inner board one live reference is enough. Elsewhere it counts only when it resolves to
    // at least one object of the board, so a to-do whose targets are all missing reports no
    // references.
    if (board->IsInnerBoard()) return true;
    if (!CQVTodoReferenceTargets::Resolve(board, *target).empty()) return true;
  }
  return false;
}

void CQVTodo::UpdateReferences() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) return;
  InitReferences();
  // Only a to-do held by its board links itself.
  const QVItemObjectPtr self = weak_from_this().lock();
  if (!self) return;
  for (const auto& [key, reference] : m_references) {
    const BoardReference* target = reference ? reference->GetBoardReference() : nullptr;
    if (!target || target->is_deleted()) continue;
    for (const QVItemObjectPtr& item : CQVTodoReferenceTargets::Resolve(board, *target)) {
      // Links the to-do with each object its live references point at; ClearReferences takes the
      // same links away.
      QVItemObject::LinkObjects(self, item);
    }
  }
}

// Resolves the targets again to know what to unlink, so it has to run while the reference records
// can still be read. A reference whose record is already gone is skipped and its links stay.
void CQVTodo::ClearReferences() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const QVItemObjectPtr self = weak_from_this().lock();
  if (!board || !self) return;
  for (const auto& [key, reference] : m_references) {
    const BoardReference* target = reference ? reference->GetBoardReference() : nullptr;
    // Deleted references are not skipped here, unlike in UpdateReferences: one that was linked
    // while live still has links to remove.
    if (!target) continue;
    for (const QVItemObjectPtr& item : CQVTodoReferenceTargets::Resolve(board, *target)) {
      QVItemObject::UnlinkObjects(self, item);
    }
  }
}

// ---- Creator, assignee, counts ----

CQVBoardUserPtr CQVTodo::GetCreator() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const BoardTodo* record = GetCurrentTodo();
  if (!board || !record) return nullptr;
  // A user embedded in the record is preferred; the creator's sequence is used only when there is
  // none.
  if (record->has_creator() && record->creator().has_user()) {
    const User& user = record->creator().user();
    std::string own_id;
    // A service user gets an object per to-do, under an id made from the to-do's sequence, instead
    // of one shared by the whole board. A to-do without a sequence cannot form that id and uses
    // the shared one. A service user who is a member is still answered as that member.
    if (user.type() == USER_TYPE_SERVICE && GetSequence() != 0) {
      own_id = CCacheUtil::MakeSequenceObjectId(GetSequence(), kServiceCreatorType);
    }
    return MemberOrPerson(board, user, own_id);
  }
  // Sequence 0 means that no creator is recorded.
  return record->creator_sequence() != 0 ? board->GetIndexedMember(record->creator_sequence()) : nullptr;
}

ITodoAssigneePtr CQVTodo::GetAssignee() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const BoardTodo* record = GetCurrentTodo();
  if (!board || !record) return nullptr;
  if (record->has_assignee()) {
    const BoardActor& actor = record->assignee();
    // A team takes precedence over a user in the same actor. If the board does not know the team
    // the answer is null; the user is not tried.
    if (!actor.group().id().empty()) return board->GetBoardUserByTeamId(actor.group().id());
    // An assignee that names neither team nor user ends here, without falling back to the
    // assignee's sequence.
    if (!actor.has_user()) return nullptr;
    const User& user = actor.user();
    const std::string key = user.id().empty() ? user.email() : user.id();
    // Only the user's first group is considered.
    const std::string group_id = user.groups_size() > 0 ? user.groups(0).group().id() : std::string();
    std::shared_ptr<CQVGroup> group = IQVGroupLookup::LoadedGroup(group_id);
    // A user without an id, known by email alone, skips the group search and is resolved as a
    // member or person below.
    if (group && !user.id().empty() && !key.empty()) {
      std::vector<std::shared_ptr<CQVGroupUser>> members;
      group->GetGroupUsers(members);
      for (const std::shared_ptr<CQVGroupUser>& member : members) {
        if (!member) continue;
        std::string id;
        if (member->GetUserId() == key) {
          // The object is kept per board under the group and user: group "G1" and user "U7" give
          // "G1_U7".
          id = group_id + "_" + user.id();
        } else if (!member->GetEmail().empty() && member->GetEmail() == key) {
          id = group_id + "_" + user.email();
        } else {
          continue;
        }
        if (auto known = std::dynamic_pointer_cast<CQVGroupUser>(board->GetItemObject(id))) return known;
        const auto* record_of_member = dynamic_cast<const GroupUser*>(member->GetRecord());
        // Without a GroupUser record there is nothing to copy, so the group's own object is
        // returned and is not saved on the board.
        if (!record_of_member) return member;
        // The board gets an object of its own, made from the member's record, and later calls find
        // it by the id above.
        auto made = std::make_shared<CQVGroupUser>(group, *record_of_member);
        board->SaveItemObject(made, id);
        return made;
      }
    }
    // Reached when the group is not loaded or does not contain the user.
    return MemberOrPerson(board, user, std::string());
  }
  if (record->assignee_sequence() == 0) return nullptr;
  // The indexed member is preferred. When there is none, the raw entry in the board's users still
  // gives a person to show.
  if (CQVBoardUserPtr member = board->GetIndexedMember(record->assignee_sequence())) return member;
  const BoardUser* entry =
      CProtoBase::GetObjectFromRepeatedObjects(board->GetContent().users(), record->assignee_sequence());
  return entry ? MemberOrPerson(board, entry->user(), std::string()) : nullptr;
}

int64_t CQVTodo::GetCommentCount() {
  const BoardTodo* record = GetCurrentTodo();
  if (!record) return 0;
  int64_t count = 0;
  for (const BoardComment& comment : record->comments()) {
    // A comment with exactly the to-do's creation time is not counted. For a to-do created at 1000
    // with comments at 1000, 1500 and a deleted one at 1700, the count is 1, while LiveCommentIds
    // may list two.
    if (!comment.is_deleted() && comment.created_time() != record->created_time()) ++count;
  }
  return count;
}

std::string CQVTodo::SignedInUserId() const {
  IQVObjectHost* manager = IQVObjectHost::Current();
  // Empty when there is no object host, which GetMyReminderTime takes as nobody being signed in.
  return manager ? manager->GetCurrentUserId() : std::string();
}

uint64_t CQVTodo::GetMyReminderTime() {
  // The answer is worked out once and then repeated, so whatever changes the reminders or the user
  // has to clear this flag.
  if (m_myReminderTimeKnown) return m_myReminderTime;
  const BoardTodo* record = GetCurrentTodo();
  const std::string me = SignedInUserId();
  if (record && !me.empty()) {
    // There is no early exit, so the last live reminder of the user wins: with entries of 500 and
    // then 900 the result is 900.
    for (const BoardReminder& reminder : record->reminders()) {
      if (!reminder.is_deleted() && reminder.creator().user().id() == me)
        m_myReminderTime = reminder.reminder_time();
    }
  }
  // Set even when nothing matched, so the reminders are not searched again while the flag stands.
  m_myReminderTimeKnown = true;
  return m_myReminderTime;
}

// ---- Properties ----

namespace {
using T = CQVTodo;
std::vector<std::string> AsVector(const std::list<std::string>& ids) {
  // The id lists are built as std::list, while the property value is made from a vector.
  return {ids.begin(), ids.end()};
}
}  // namespace

const QVPropertyTable<CQVTodo>& CQVTodo::Properties() {
  using Getter = QVPropertyTable<CQVTodo>::Getter;
  static const QVPropertyTable<CQVTodo> table = {
      {"has_references", +[](T& t) { return CQVVariant(t.HasReferences()); }},
      {"creator",
       +[](T& t) {
         CQVBoardUserPtr creator = t.GetCreator();
         // Without a creator the value is an empty variant, not an empty string, so a reader can
         // tell "none" from an id.
         return creator ? CQVVariant(creator->GetId()) : CQVVariant();
       }},
      {"assignee",
       +[](T& t) {
         ITodoAssigneePtr assignee = t.GetAssignee();
         return assignee ? CQVVariant(assignee->GetAssigneeId()) : CQVVariant();
       }},
      {"binder_id", Getter([](T& t, QVPropertyRead&) { return CQVVariant(t.m_boardId); })},
      {"comment_count", +[](T& t) { return CQVVariant(t.GetCommentCount()); }},
      {"my_reminder", +[](T&) { return CQVVariant(); }},
      {"is_server_todo",
       +[](T& t) {
         const BoardTodo* record = t.GetCurrentTodo();
         // A to-do that exists only in offline changes has sequence 0 and reports false.
         return CQVVariant(record != nullptr && record->sequence() != 0);
       }},
      {"activity_count", Getter([](T& t, QVPropertyRead&) {
         // The activities are loaded on demand; without this call the first read could count an
         // empty map.
         t.InitializeActivities();
         return CQVVariant(static_cast<int64_t>(t.m_activities.size()));
       })},
      {"my_reminder_time", Getter([](T& t, QVPropertyRead&) { return CQVVariant(t.GetMyReminderTime()); })},
      {"todo_references",
       Getter([](T& t, QVPropertyRead&) { return CQVVariant(AsVector(t.LiveReferenceIds())); })},
      {"todo_type", +[](T&) { return CQVVariant("old_todo"); }},
      {"base_object_feed",
       +[](T& t) {
         CQVFeedPtr feed = t.GetBaseObjectFeed();
         // An unknown base feed gives an empty string here, unlike "creator" and "assignee".
         return CQVVariant(feed ? feed->GetId() : std::string());
       }},
      {"todo_activities",
       Getter([](T& t, QVPropertyRead&) { return CQVVariant(AsVector(t.ActivityIds(true))); })},
  };
  return table;
}

CQVVariant CQVTodo::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                const std::string& name, long& result) {
  if (!m_referencesLinked && !m_snapshot) {
    // The first property read links the referenced objects, once per to-do. The flag is set before
    // the linking, so a property read that comes back in during it does not start it again.
    // Snapshot to-dos are never linked.
    m_referencesLinked = true;
    UpdateReferences();
  }
  QVPropertyRead read{request_id, result};
  // Names outside the table are read from the current record, so pending offline edits show up in
  // the answer.
  return Properties().Get(*this, name, GetCurrentTodo(), read);
}

bool CQVTodo::IsReservedProperty(const std::string& name) {
  return Properties().IsReserved(name);
}

// The to-do's discussion: text comments made, edited and deleted, and voice
// comments uploaded. Each shows at once (the comment as its own offline
// change, a new one with a local activity), answers "RESPONSE_PENDING" and
// waits in the board's queue; a voice comment travels as an upload.
#include <algorithm>
#include <cctype>

#include "base/QvTracerClient.h"
#include "core/board/IQVBoardHost.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUtility.h"
#include "core/request/QVDetailCodes.h"
#include "core/user/IQVSignedInUser.h"
#include "core/util/CCacheUtil.h"
#include "core/workflow/CQVTodoChange.h"

namespace {

// Times, and the signed-in user as author, of a comment made here.
void WriteNewComment(BoardComment* comment) {
  // One clock reading serves both fields, so a new comment starts with equal created and updated
  // times.
  const uint64_t now = CCacheUtil::GetCurrentTimeMillis();
  comment->set_created_time(now);
  comment->set_updated_time(now);
  const std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  // With nobody signed in the comment keeps its times and simply has no author.
  if (!me) return;
  comment->mutable_creator()->mutable_user()->set_id(me->GetUserId());
  comment->mutable_user()->set_id(me->GetUserId());
}

// The comment named as the server knows it: by sequence, else client uuid.
BoardComment* NameComment(BoardTodo* todo, const CQVCommentPtr& comment) {
  BoardComment* named = todo->add_comments();
  if (comment->GetSequence() != 0) {
    named->set_sequence(comment->GetSequence());
  } else {
    named->set_client_uuid(comment->GetClientUuid());
  }
  return named;
}

// An activity id as the board hands it out: a UUID text of hex digits and
// dashes whose type group is the activity's. The upload's file is named
// after it, so nothing else may pass.
bool IsUploadFeedId(const std::string& id) {
  // 32 hex digits and 4 dashes make 36 characters.
  if (id.size() != 36) return false;
  // The lambda takes unsigned char because isxdigit is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  if (!std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isxdigit(c) || c == '-'; }))
    return false;
  // Changing the type group to a comment's and back gives the same text only if the group was an
  // activity's to begin with. An id with any other group comes back different and is refused.
  const std::string comment_uuid = CCacheUtil::ChangeObjectIdType(id, CCacheUtil::kCommentUuidType);
  return CCacheUtil::ChangeObjectIdType(comment_uuid, CCacheUtil::kFeedIdType) == id;
}

}  // namespace

// `change.board` must already hold the finished comment: both the local activity and the offline
// change made by OfComment are built from it as it stands now, and fields set later would not
// reach them. `key` is the comment's client uuid. The events are only collected in `change`;
// nothing is posted here.
void CQVTodo::AddLocalComment(const std::shared_ptr<IQVBoardHost>& board, TodoChange& change,
                              const std::string& key, const char* property) {
  auto comment = std::make_shared<CQVComment>(board, shared_from_this(), 0, key);
  m_comments[key] = comment;
  board->AddItemObject(comment);
  // The activity is dereferenced just below, so this relies on the board handing one back.
  CQVFeedPtr feed = board->CreateLocalFeed(change.board, FEED_TODO_COMMENT, key);
  comment->SetFeed(feed);
  change.OfComment(comment, feed->GetId(), property);
  CQVObjectUpdateItem<CQVCommentPtr> listed;
  listed.newItems.push_back(comment);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todo_comments", listed,
                                       m_listSubscribers.Of("todo_comments"), change.events);
}

// Finds the activity in one of two ways, depending on whether the comment has a sequence yet. Null
// means that none was found, and callers must allow for it.
CQVFeedPtr CQVTodo::FindCommentActivity(const std::shared_ptr<IQVBoardHost>& board,
                                        const CQVCommentPtr& comment) {
  if (comment->GetSequence() == 0) {
    // Before the comment has a sequence, its activity is looked up by an id derived from the
    // client uuid: the same text with the type group changed. For a voice comment this leads back
    // to the upload id its uuid was made from.
    const std::string id = CCacheUtil::ChangeObjectIdType(comment->GetClientUuid(), CCacheUtil::kFeedIdType);
    return std::dynamic_pointer_cast<CQVFeed>(board->GetItemObject(id));
  }
  // With a sequence, the activities are searched for a comment activity whose snapshot carries the
  // same client uuid. Only the first comment of the first to-do in the snapshot is compared.
  InitializeActivities();
  for (const auto& [key, feed] : m_activities) {
    const ObjectFeed* record = feed ? feed->GetObjectFeed() : nullptr;
    if (!record || record->type() != FEED_TODO_COMMENT) continue;
    const Board& snapshot = record->board();
    // Both sizes are checked first because index 0 of an empty repeated field is out of range.
    if (snapshot.todos_size() == 0 || snapshot.todos(0).comments_size() == 0) continue;
    if (snapshot.todos(0).comments(0).client_uuid() == comment->GetClientUuid()) return feed;
  }
  return nullptr;
}

long CQVTodo::HandleTodoCommentCreateRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string text = QVJsonUtility::GetString(params.data, "text");
  // Refused before anything is created, so a failed request leaves no local comment behind.
  if (text.empty()) return reply.Fail(QVDetailCode::kBadRequest, "invalid parameter");
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
  // The request id doubles as the new comment's client uuid and as its key in m_comments.
  const std::string& key = params.request_id;

  TodoChange change;
  BoardComment* comment = NewTodoChange(change.board, false)->add_comments();
  comment->set_client_uuid(key);
  comment->set_text(text);
  WriteNewComment(comment);
  // Comes after all fields are written, since it copies the message into the offline change.
  AddLocalComment(board, change, key, "item_id");
  change.type = BOARD_REQUEST_CREATE_TODO_COMMENT;
  return QueueTodoChange(board, change, reply);
}

long CQVTodo::HandleTodoCommentUpdateRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (params.item_id.empty()) return reply.Fail(QVDetailCode::kBadRequest, "invalid parameters");
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "invalide board object");
  // The cast gives null both for an unknown name and for an item that is not a comment, so the two
  // get the same answer.
  auto target = std::dynamic_pointer_cast<CQVComment>(board->FindItemByName(params.item_id));
  if (!target) return reply.Fail(QVDetailCode::kBadRequest, "item not found");
  const std::string text = QVJsonUtility::GetString(params.data, "text");
  if (text.empty()) return reply.Fail(QVDetailCode::kBadRequest, "text not found");

  TodoChange change;
  // The message carries the comment's key and the changed fields, not the whole comment.
  BoardComment* comment = NameComment(NewTodoChange(change.board, false), target);
  comment->set_text(text);
  // The mark is only ever set here; without it in the request the field is left out rather than
  // sent as false.
  if (QVJsonUtility::GetBool(params.data, "is_modified")) comment->set_is_modified(true);
  comment->set_updated_time(CCacheUtil::GetCurrentTimeMillis());
  CQVFeedPtr feed = FindCommentActivity(board, target);
  // The empty activity id keeps "feed_item_id" and "property" out of the tag: an edit makes no new
  // activity.
  change.OfComment(target, std::string(), "item_id");
  CQVObjectUpdateItem<CQVCommentPtr> listed;
  listed.updatedItems.push_back(target);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todo_comments", listed,
                                       m_listSubscribers.Of("todo_comments"), change.events);
  // The activity displays the comment's text, so both lists that can show it are told. The map
  // needs no change, as the feed object stays the same.
  if (feed) {
    CQVObjectUpdateItem<CQVFeedPtr> feeds;
    feeds.updatedItems.push_back(feed);
    CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, BoardListSubscribers(board, "feeds"),
                                         change.events);
    CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todo_activities", feeds,
                                         m_listSubscribers.Of("todo_activities"), change.events);
  }
  change.type = BOARD_REQUEST_UPDATE_TODO_COMMENT;
  return QueueTodoChange(board, change, reply);
}

long CQVTodo::HandleTodoCommentDeleteRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string comment_id = QVJsonUtility::GetString(params.data, "comment_id");
  if (comment_id.empty()) return reply.Fail(QVDetailCode::kBadRequest, "invalid parameters");
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "invalide board object");
  auto target = std::dynamic_pointer_cast<CQVComment>(board->FindItemByName(comment_id));
  if (!target) return reply.Fail(QVDetailCode::kBadRequest, "item not found");

  TodoChange change;
  NameComment(NewTodoChange(change.board, false), target)->set_is_deleted(true);
  // Has to be looked up before RemoveActivity below takes it out of the map, which is what the
  // search goes through for a comment with a sequence.
  CQVFeedPtr feed = FindCommentActivity(board, target);
  change.OfComment(target, std::string(), "item_id");
  // A refusal brings the activity back with the comment.
  if (feed) change.tag->SetVariant("deleted_activity", feed->GetId());
  CQVObjectUpdateItem<CQVCommentPtr> listed;
  listed.deletedItems.push_back(target);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "todo_comments", listed,
                                       m_listSubscribers.Of("todo_comments"), change.events);
  // Gone before the request may be refused inside the send, whose undo
  // brings it back.
  if (feed) RemoveActivity(board, feed, change.events);
  change.type = BOARD_REQUEST_DELETE_TODO_COMMENT;
  return QueueTodoChange(board, change, reply);
}

long CQVTodo::HandleTodoCommentUploadRequest(const JsonRequestParameters& params, QVReply& reply) {
  const JsonValuePtr& data = params.data;
  if (!data) return reply.Fail(QVDetailCode::kBadRequest, "data not found");
  // Read from the request's options, not from its data like the other values.
  const bool silent = QVJsonUtility::GetBool(params.options, "silent");
  const std::string text = QVJsonUtility::GetString(data, "text");
  const std::string path = QVJsonUtility::GetString(data, "path");
  std::string upload_id = QVJsonUtility::GetString(data, "upload_id");
  const uint64_t duration = QVJsonUtility::GetUInt64(data, "duration");
  // The text is optional for a voice comment; a path and a duration above 0 are not.
  if (duration == 0 || path.empty()) return reply.Fail(QVDetailCode::kBadRequest, "invalid path or duration");
  // An id made here is given the activity type group, then goes through the same check as one from
  // the caller.
  if (upload_id.empty()) {
    upload_id = CCacheUtil::ChangeObjectIdType(CCacheUtil::NewUUIDString(), CCacheUtil::kFeedIdType);
  }
  if (!IsUploadFeedId(upload_id)) {
    QV_LOG_ERROR("incorrect feed id format: use GET_UPLOAD_FEED_ID to get one");
    return reply.Fail(QVDetailCode::kBadRequest, "incorrect feed id format");
  }
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kBadRequest, "board not found");
  // The comment's uuid and the activity's id differ only in their type group, so either can be
  // derived from the other.
  const std::string comment_uuid = CCacheUtil::ChangeObjectIdType(upload_id, CCacheUtil::kCommentUuidType);

  TodoChange change;
  BoardComment* comment = NewTodoChange(change.board, false)->add_comments();
  comment->set_client_uuid(comment_uuid);
  comment->set_resource_path(path);
  comment->set_resource_length(duration);
  if (!text.empty()) comment->set_text(text);
  WriteNewComment(comment);
  // Voice comments are answered under "comment_id", while text comments use "item_id".
  AddLocalComment(board, change, comment_uuid, "comment_id");
  change.type = BOARD_REQUEST_UPLOAD_TODO_COMMENT;
  // The list is created even when it stays empty, because its mere presence changes how the
  // request is sent. "silent" then adds the entry that turns the push notification off.
  change.params.emplace();
  if (silent) change.params->emplace_back(BOARD_REQUEST_PUSH_NOTIFICATION_OFF, std::string());
  return QueueTodoChange(board, change, reply);
}

// Comments of the board itself: made, changed and deleted at once on this
// client and queued for the server. A comment may answer another comment or
// comment on a file, a signature document, a transaction or a meeting
// session; the link chooses the server request type.
#include <string>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/board/CQVBoardMessage.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVFile.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUtility.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVDetailCodes.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/util/CCacheUtil.h"
#include "core/workflow/CQVTransaction.h"

namespace {

// Names what a comment hangs on. A reply (kComment) and a free-standing comment (kNone) share the
// plain board comment requests, so they differ only where a new comment is resolved and where an
// upload picks its request.
enum class Link { kNone, kComment, kFile, kSignature, kTransaction, kSession };

// The three request types of one kind of link. TypesOf fills them by position, so the order
// create, update, remove must stay in step with its braces.
struct LinkTypes {
  ClientRequestType create;
  ClientRequestType update;
  ClientRequestType remove;
};

// Both kNone and kComment end in the default branch. A new enumerator without its own case would
// also go out as a plain board comment.
LinkTypes TypesOf(Link link) {
  switch (link) {
    case Link::kFile:
      return {FILE_FLOW_REQUEST_COMMENT_CREATE, FILE_FLOW_REQUEST_COMMENT_UPDATE, FILE_FLOW_REQUEST_COMMENT_DELETE};
    case Link::kSignature:
      return {SIGN_FLOW_REQUEST_COMMENT_CREATE, SIGN_FLOW_REQUEST_COMMENT_UPDATE, SIGN_FLOW_REQUEST_COMMENT_DELETE};
    case Link::kTransaction:
      return {BOARD_REQUEST_TRANSACTION_COMMENT_CREATE, BOARD_REQUEST_TRANSACTION_COMMENT_UPDATE,
              BOARD_REQUEST_TRANSACTION_COMMENT_DELETE};
    case Link::kSession:
      return {SESSION_FLOW_REQUEST_COMMENT_CREATE, SESSION_FLOW_REQUEST_COMMENT_UPDATE,
              SESSION_FLOW_REQUEST_COMMENT_DELETE};
    default:
      return {BOARD_REQUEST_CREATE_COMMENT, BOARD_REQUEST_UPDATE_COMMENT, BOARD_REQUEST_DELETE_COMMENT};
  }
}

// The link a stored comment carries, by its link tests in the order that
// chooses the request type.
Link LinkOf(CQVComment& comment) {
  // The first test that holds wins, so a comment with both a signature and a session, such as
  // comment 27 in the tests, counts as a signature comment. A reply has no test here and gives
  // kNone, which TypesOf maps to the same requests as kComment.
  if (comment.HasOriginalPageGroup()) return Link::kFile;
  if (comment.HasOriginalSignature()) return Link::kSignature;
  if (comment.HasOriginalSession()) return Link::kSession;
  if (comment.HasOriginalTransaction()) return Link::kTransaction;
  return Link::kNone;
}

// The file's page group in the change, inside the folder chain of a file
// that lies in a folder (none when no chain can be built).
void AddFilePageGroup(CQVFile& file, Board* change) {
  // The new group is owned by the change; this function only fills it. For file 40 in folder 31
  // inside folder 30 the result is folders 30, folders 31, files 40, while a file without a parent
  // becomes a top-level page group.
  BoardPageGroup* group = nullptr;
  if (file.GetParent()) {
    BoardFolder* innermost = nullptr;
    CQVBoardMessage::BuildFolderPath(file.GetParent(), &innermost, change);
    if (innermost) group = innermost->add_files();
  } else {
    group = change->add_page_groups();
  }
  // Reached with null when the file has a parent but no innermost folder came back. The change
  // then goes on without the file's record, and the comment still names the file by its client
  // uuid.
  if (!group) return;
  group->set_sequence(file.GetSequence());
  group->set_client_uuid(file.GetClientUuid());
}

// The flag is read from the request's options, not from its data. Without it the list stays empty
// and the request carries no extra parameter.
QVClientParams SilentParams(const JsonRequestParameters& params) {
  QVClientParams out;
  if (QVJsonUtility::GetBool(params.options, "silent")) out.emplace_back(BOARD_REQUEST_PUSH_NOTIFICATION_OFF, "");
  return out;
}

}  // namespace

// Resolves the link of a new comment into the comment and the change; the
// first non-empty of the four item links decides, a session only when it
// found nothing.
static Link ResolveLink(CQVBoard& board, const JsonRequestParameters& params, BoardComment* comment, Board* change) {
  // The order of the keys is the priority when a request names several items: comment, file,
  // signature, transaction. The key itself is compared again below, so these strings must match
  // the ones in the tests.
  for (const char* key : {"original_comment", "original_file", "original_signature", "original_transaction"}) {
    const std::string id = QVJsonUtility::GetString(params.data, key);
    if (id.empty()) continue;
    QVItemObjectPtr item = board.GetItemObject(id);
    const std::string name = key;
    // The item's type and the key must agree. A file's id given as original_comment passes no
    // branch and falls through to the break.
    if (auto reply_to = std::dynamic_pointer_cast<CQVComment>(item); reply_to && name == "original_comment") {
      comment->set_original_comment(reply_to->GetSequence());
      return Link::kComment;
    }
    if (auto file = std::dynamic_pointer_cast<CQVFile>(item); file && name == "original_file") {
      // A file is linked by its client uuid, while comments, signatures, transactions and sessions
      // are linked by sequence. The file's own record goes into the change next to the comment.
      comment->set_original_page_group(file->GetClientUuid());
      AddFilePageGroup(*file, change);
      return Link::kFile;
    }
    if (auto signature = std::dynamic_pointer_cast<CQVBoardSignature>(item);
        signature && name == "original_signature") {
      comment->set_original_signature(signature->GetSequence());
      // A record with nothing but its sequence is enough to name the parent in the change; none of
      // the signature's content is copied.
      change->add_signatures()->set_sequence(signature->GetSequence());
      return Link::kSignature;
    }
    if (auto transaction = std::dynamic_pointer_cast<CQVTransaction>(item);
        transaction && name == "original_transaction") {
      comment->set_original_transaction(transaction->GetSequence());
      change->add_transactions()->set_sequence(transaction->GetSequence());
      return Link::kTransaction;
    }
    // An id that was given but did not resolve ends the search. With an unknown original_file and
    // a valid original_transaction, the transaction is not tried; only the session below still is.
    break;
  }
  const std::string session_board = QVJsonUtility::GetString(params.data, "original_session");
  if (session_board.empty()) return Link::kNone;
  for (const BoardSession& session : board.GetContent().sessions()) {
    // The caller names a session by the id of its meeting board, and the comment stores the
    // sequence of the matching session record in this board. Deleted sessions are passed over, and
    // the first live match is taken.
    if (session.is_deleted() || session.session().board_id() != session_board) continue;
    comment->set_original_session(session.sequence());
    change->add_sessions()->set_sequence(session.sequence());
    break;
  }
  return Link::kSession;
}

// A changed comment keeps its one link: the first that is set, in this
// order; a file's page group and a transaction travel with the change.
static void CopyLink(CQVBoard& board, const BoardComment& from, BoardComment* to, Board* change) {
  // Works on the stored record, where an empty page group or a zero sequence means no link.
  // Comment 23 in the tests has page group F40 and transaction 80: just F40 is copied, and its
  // folder chain joins the change.
  if (!from.original_page_group().empty()) {
    to->set_original_page_group(from.original_page_group());
    // The link is copied before the lookup, so it is kept even if the file is not found here; then
    // only the page group record is left out.
    if (CQVFilePtr file = board.GetFile(0, from.original_page_group())) AddFilePageGroup(*file, change);
  } else if (from.original_signature() != 0) {
    to->set_original_signature(from.original_signature());
  } else if (from.original_session() != 0) {
    to->set_original_session(from.original_session());
  } else if (from.original_comment() != 0) {
    to->set_original_comment(from.original_comment());
  } else if (from.original_transaction() != 0) {
    to->set_original_transaction(from.original_transaction());
    change->add_transactions()->set_sequence(from.original_transaction());
  }
}

// Checks the input, builds a change with one comment, and leaves showing and queueing to
// ShowAndQueueNewComment. Plain text or rich text alone is enough; with neither, the request fails
// before anything has changed.
long CQVBoard::HandleCommentCreateRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!params.data) return reply.Fail(QVDetailCode::kBadRequest, "no data in request");
  const std::string text = QVJsonUtility::GetString(params.data, "text");
  const std::string rich_text = QVJsonUtility::GetString(params.data, "rich_text");
  if (text.empty() && rich_text.empty()) return reply.Fail(QVDetailCode::kBadRequest, "no comment text");
  // The request id doubles as the comment's client uuid. The same value must go to
  // ShowAndQueueNewComment, since the comment object finds its record by it.
  const std::string& key = params.request_id;
  Board change;
  change.set_id(m_boardId);
  BoardComment* comment = change.add_comments();
  if (!text.empty()) comment->set_text(text);
  if (!rich_text.empty()) {
    comment->set_rich_text(rich_text);
    comment->set_rich_text_format(TEXT_FORMAT_BBCODE);
  }
  comment->set_client_uuid(key);
  comment->set_created_time(CCacheUtil::GetCurrentTimeMillis());
  // Fills both the comment and the change, so it has to run before the change is applied and
  // queued. The comment pointer stays valid, because only other lists of the change grow.
  const Link link = ResolveLink(*this, params, comment, &change);
  // In a meeting the comment also names the participant who wrote it, provided this client knows
  // its own roster id.
  if (IsMeet() && !GetMyRosterId().empty()) comment->mutable_roster()->set_id(GetMyRosterId());

  return ShowAndQueueNewComment(reply, TypesOf(link).create, change, key, SilentParams(params), {});
}

// Shared end of create and upload. The change must hold the new comment under the client uuid
// passed as uuid; the comment is then shown to subscribers first and queued for the server last.
long CQVBoard::ShowAndQueueNewComment(QVReply& reply, int type, const Board& change, const std::string& uuid,
                                      const QVClientParams& params, const CQVResponseTagPtr& tag) {
  // The change is the board's, under the request id: the comment finds its
  // record in the content by its client uuid.
  ApplyLocalChange(change, shared_from_this(), reply.request_id());
  // Sequence 0 stands for a comment the server has not numbered yet, so the uuid is its sole
  // identity for now. The object holds no text of its own, which is why the change had to be
  // applied first.
  auto created = std::make_shared<CQVComment>(shared_from_this(), 0, uuid);
  GetItemObjMgr()->AddComment(created);
  // The activity is made here under the comment's uuid and tied to the comment, so that GetFeed on
  // the comment already answers while the request is pending.
  CQVFeedPtr feed = CreateLocalFeed(change, FEED_BOARD_COMMENT, uuid);
  created->SetFeed(feed);
  CQVObjectUpdateItem<CQVCommentPtr> comments;
  comments.newItems.push_back(created);
  CQVObjectUpdateItem<CQVFeedPtr> feeds;
  feeds.newItems.push_back(feed);
  // Both lists report into one batch, comments before feeds, and the batch is posted once after
  // both are done.
  Events events;
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "comments", comments, m_listSubscribers.Of("comments"), events);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, m_listSubscribers.Of("feeds"), events);
  PostEvents(events);

  // A tag from the caller keeps what it already holds, such as the upload's flow marker, and gains
  // the entries below. Create passes none and gets a fresh one.
  CQVResponseTagPtr answer_tag = tag ? tag : std::make_shared<CQVResponseTag>();
  answer_tag->SetVariant("item_id", created->GetId());
  answer_tag->SetVariant("feed_item_id", feed->GetId());
  answer_tag->SetVariant("property", "comment_id");
  // Marks the change as a local creation; the delete handler sets the same entry to "deleted".
  answer_tag->SetVariant("local_change", "created");
  const std::string comment_id = created->GetId();
  const std::string feed_id = feed->GetId();
  // The callback captures the local ids by reference, so it may run only during this call. Storing
  // it for later would leave it with dangling references.
  return QueueBoardChange(reply, type, change, params, answer_tag,
                          [&](const JsonValuePtr& request, const JsonValuePtr& response) {
                            QVJsonUtility::SetCommentIdResponse(request, response, "RESPONSE_PENDING", comment_id,
                                                                feed_id);
                          });
}

// Unlike a typed comment, an upload needs a path and a non-zero duration, while its text is
// optional.
long CQVBoard::HandleCommentUploadRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!params.data) return reply.Fail(QVDetailCode::kBadRequest, "no data in request");
  const std::string path = QVJsonUtility::GetString(params.data, "path");
  const uint64_t duration = QVJsonUtility::GetUInt64(params.data, "duration");
  if (path.empty() || duration == 0) return reply.Fail(QVDetailCode::kBadRequest, "no media path or duration");
  const std::string upload_id = QVJsonUtility::GetString(params.data, "upload_id");
  // The upload id comes in the form of a feed id, and the comment's uuid is derived from it.
  // Turning the result back must give the same string; an id in another form fails here, before
  // any local change. The pairing lets the local activity be found under the upload id.
  const std::string comment_id = CCacheUtil::ChangeObjectIdType(upload_id, CCacheUtil::kCommentUuidType);
  if (upload_id.empty() || CCacheUtil::ChangeObjectIdType(comment_id, CCacheUtil::kFeedIdType) != upload_id) {
    QV_SLOG_ERROR("incorrect feed id format: use GET_UPLOAD_FEED_ID to get one");
    return reply.Fail(QVDetailCode::kBadRequest, "incorrect feed id format");
  }
  Board change;
  change.set_id(m_boardId);
  BoardComment* comment = change.add_comments();
  const std::string text = QVJsonUtility::GetString(params.data, "text");
  if (!text.empty()) comment->set_text(text);
  comment->set_resource_path(path);
  comment->set_resource_length(duration);
  comment->set_client_uuid(comment_id);
  comment->set_created_time(CCacheUtil::GetCurrentTimeMillis());
  const Link link = ResolveLink(*this, params, comment, &change);
  QVClientParams client_params = SilentParams(params);
  auto tag = std::make_shared<CQVResponseTag>();
  int type = BOARD_REQUEST_UPLOAD_COMMENT;
  // A comment on a file, signature, transaction or session is uploaded as a resource with its own
  // type parameter and a marker in the tag. A free-standing comment or a reply keeps
  // BOARD_REQUEST_UPLOAD_COMMENT. TypesOf is not used for uploads.
  if (link != Link::kNone && link != Link::kComment) {
    tag->SetVariant("UPLOAD_FLOW_COMMENT", true);
    client_params.emplace_back(RESOURCE_REQUEST_RESOURCE_TYPE, "flow_comment_resource");
    type = BOARD_REQUEST_UPLOAD_RESOURCE;
  }
  return ShowAndQueueNewComment(reply, type, change, comment_id, client_params, tag);
}

long CQVBoard::HandleCommentUpdateRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!params.data) return reply.Fail(QVDetailCode::kBadRequest, "data not found");
  const std::string comment_id = QVJsonUtility::GetString(params.data, "comment_id");
  if (comment_id.empty()) return reply.Fail(QVDetailCode::kBadRequest, "comment id not found");
  // The cast turns the id of any other kind of item into null, so it is answered as a comment that
  // was not found.
  auto target = std::dynamic_pointer_cast<CQVComment>(FindItemByName(comment_id));
  const BoardComment* record = target ? target->GetBoardComment() : nullptr;
  // A comment without content (a creation that was refused) cannot change.
  if (!record) return reply.Fail(QVDetailCode::kBadRequest, "comment not found");
  const std::string text = QVJsonUtility::GetString(params.data, "text");
  const std::string rich_text = QVJsonUtility::GetString(params.data, "rich_text");
  Board change;
  change.set_id(m_boardId);
  BoardComment* comment = change.add_comments();
  // Both texts are set even when empty. An edit from rich to plain text thus sends an explicitly
  // empty rich_text instead of leaving the field out.
  comment->set_text(text);
  comment->set_rich_text(rich_text);
  if (!rich_text.empty()) comment->set_rich_text_format(TEXT_FORMAT_BBCODE);
  // One key is enough to address the comment: the sequence once the server has given one,
  // otherwise the client uuid under which it was created.
  if (target->GetSequence() != 0) {
    comment->set_sequence(target->GetSequence());
  } else {
    comment->set_client_uuid(target->GetClientUuid());
  }
  if (QVJsonUtility::GetBool(params.data, "is_modified")) comment->set_is_modified(true);
  comment->set_updated_time(CCacheUtil::GetCurrentTimeMillis());
  CopyLink(*this, *record, comment, &change);
  auto tag = std::make_shared<CQVResponseTag>();
  tag->SetVariant("item_id", comment_id);
  tag->SetVariant("property", "comment_id");
  // The old text must be read before ApplyLocalChange, because the record points into the board's
  // content, which that call changes. Do not use the record after it.
  tag->SetVariant("old_message", record->text());
  tag->SetVariant("new_message", text.empty() ? rich_text : text);
  const Link link = LinkOf(*target);
  ApplyLocalChange(change, shared_from_this(), params.request_id);
  CQVObjectUpdateItem<CQVCommentPtr> comments;
  // Subscribers are told after the content has changed, so what they read from the comment is the
  // new text. Deletion does this the other way round.
  comments.updatedItems.push_back(target);
  Events events;
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "comments", comments, m_listSubscribers.Of("comments"), events);
  CQVBoardItemObjMgrPtr items = GetItemObjMgr();
  CQVObjectUpdateItem<CQVFeedPtr> feeds;
  // Collects the activities touched by the edit into feeds. For comment 21 in the tests these are
  // 52, the reply's activity, and 51, its own.
  items->UpdateComment(target, items->GetCommentFeeds(target, false), feeds);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, m_listSubscribers.Of("feeds"), events);
  PostEvents(events);
  return QueueBoardChange(reply, TypesOf(link).update, change, {}, tag,
                          [&](const JsonValuePtr& request, const JsonValuePtr& response) {
                            QVJsonUtility::SetItemIdResponse(request, response, "RESPONSE_PENDING", comment_id, "");
                          });
}

// Keeps a strict order: read what the tag and link need, tell subscribers, apply the deletion to
// the content, then queue the request.
long CQVBoard::HandleCommentDeleteRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!params.data) return reply.Fail(QVDetailCode::kBadRequest, "no data in request");
  const std::string comment_id = QVJsonUtility::GetString(params.data, "comment_id");
  if (comment_id.empty()) return reply.Fail(QVDetailCode::kBadRequest, "comment id not found");
  auto target = std::dynamic_pointer_cast<CQVComment>(FindItemByName(comment_id));
  const BoardComment* record = target ? target->GetBoardComment() : nullptr;
  if (!record) return reply.Fail(QVDetailCode::kBadRequest, "comment not found");
  Board change;
  change.set_id(m_boardId);
  BoardComment* comment = change.add_comments();
  // The change carries the comment's keys, the deleted flag and its link, but no text.
  comment->set_sequence(target->GetSequence());
  comment->set_client_uuid(target->GetClientUuid());
  comment->set_is_deleted(true);
  comment->set_updated_time(CCacheUtil::GetCurrentTimeMillis());
  CopyLink(*this, *record, comment, &change);
  const Link link = LinkOf(*target);
  auto tag = std::make_shared<CQVResponseTag>();
  tag->SetVariant("item_id", comment_id);
  tag->SetVariant("property", "comment_id");
  tag->SetVariant("old_message", record->text());
  // The activity may not be known yet; then the tag simply lacks this entry.
  if (CQVFeedPtr feed = target->GetFeed()) tag->SetVariant("feed_item_id", feed->GetId());
  // A refusal brings the comment back from the content.
  tag->SetVariant("local_change", "deleted");
  tag->SetVariant("list", "comments");
  // Both keys are kept, since a comment the server has not numbered has sequence 0 and can be told
  // apart just by its client uuid.
  tag->SetVariant("sequence", target->GetSequence());
  tag->SetVariant("client_uuid", target->GetClientUuid());
  CQVObjectUpdateItem<CQVCommentPtr> comments;
  // Told while the content still holds the record, so the comment and its activities can still be
  // read during RemoveComment and the notifications.
  comments.deletedItems.push_back(target);
  Events events;
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "comments", comments, m_listSubscribers.Of("comments"), events);
  CQVBoardItemObjMgrPtr items = GetItemObjMgr();
  CQVObjectUpdateItem<CQVFeedPtr> feeds;
  items->RemoveComment(target, items->GetCommentFeeds(target, false), feeds);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", feeds, m_listSubscribers.Of("feeds"), events);
  PostEvents(events);
  // Comes after the subscribers were told and before queueing, so the local content already lacks
  // the comment when the request goes out.
  ApplyLocalChange(change, shared_from_this(), params.request_id);
  return QueueBoardChange(reply, TypesOf(link).remove, change, SilentParams(params), tag,
                          [&](const JsonValuePtr& request, const JsonValuePtr& response) {
                            QVJsonUtility::SetItemIdResponse(request, response, "RESPONSE_PENDING", comment_id, "");
                          });
}

// Returns the activity that created the comment, or null if the comment is unknown or no matching
// activity exists. The feeds are searched only when the comment has no activity attached.
CQVFeedPtr CQVBoard::GetCommentFeed(uint64_t comment_sequence) {
  CQVCommentPtr comment = GetComment(comment_sequence, std::string());
  if (!comment) return nullptr;
  if (!comment->GetFeed()) {
    // The creating activity links itself to its comment once it resolves it.
    for (const ObjectFeed& record : GetContent().feeds()) {
      const Board& snapshot = record.board();
      // Only the first comment of an activity's snapshot is compared. For comment 22 in the tests,
      // feed 51 is skipped because it holds 21, and feed 52 matches.
      if (record.type() != FEED_BOARD_COMMENT || snapshot.comments_size() == 0 ||
          snapshot.comments(0).sequence() != comment_sequence) {
        continue;
      }
      // GetBoardComment is called for its side effect, the linking, and its result is dropped on
      // purpose. Removing the call would leave the comment without its activity.
      if (CQVFeedPtr feed = GetFeed(record.sequence(), record.client_uuid(), true)) feed->GetBoardComment();
      break;
    }
  }
  return comment->GetFeed();
}

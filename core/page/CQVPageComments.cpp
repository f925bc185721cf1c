// The page's comment requests: create, edit, delete and upload a comment.
// Each shows its change at once as a local change of the comment, answers
// pending with the ids the model layer keeps using, and queues the board
// request; the page's completion gives the final answer.
#include <utility>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/board/IQVBoardItems.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVFile.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUpdateItem.h"
#include "core/object/CQVObjectUtility.h"
#include "core/object/QVContainerObject.h"
#include "core/page/CQVPage.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/RequestQueueItem.h"
#include "core/user/IQVSignedInUser.h"
#include "core/util/CCacheUtil.h"

namespace {

// The has flags tell a coordinate given as 0 from one that was not given. Text has no such flag,
// so an empty text and an absent one are the same.
struct CommentInput {
  std::string text;
  std::string rich_text;
  bool has_x = false;
  bool has_y = false;
  int32_t x = 0;
  int32_t y = 0;
};

CommentInput ReadCommentInput(const JsonValuePtr& data) {
  CommentInput input;
  input.text = QVJsonUtility::GetString(data, "text");
  input.rich_text = QVJsonUtility::GetString(data, "rich_text");
  input.has_x = QVJsonUtility::HasMember(data, "index_x");
  input.has_y = QVJsonUtility::HasMember(data, "index_y");
  input.x = QVJsonUtility::GetInt(data, "index_x");
  input.y = QVJsonUtility::GetInt(data, "index_y");
  return input;
}

// Text, formatted text and position, as far as the request gives them.
void WriteCommentInput(const CommentInput& input, BoardComment* comment) {
  // Empty text leaves the field unset, so an edit request cannot blank a comment's text this way.
  if (!input.text.empty()) comment->set_text(input.text);
  if (!input.rich_text.empty()) {
    comment->set_rich_text(input.rich_text);
    comment->set_rich_text_format(TEXT_FORMAT_BBCODE);
  }
  // The coordinates are written independently: a request with text and index_x alone sets x and
  // leaves y unset.
  if (input.has_x) comment->set_x(input.x);
  if (input.has_y) comment->set_y(input.y);
}

void WriteCreator(BoardComment* comment) {
  const std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  // With nobody signed in the comment goes out without a creator.
  if (!me || me->GetUserId().empty()) return;
  comment->mutable_creator()->mutable_user()->set_id(me->GetUserId());
  comment->mutable_user()->set_id(me->GetUserId());
}

bool MissesTextAndPosition(const CommentInput& input) {
  // Without text a position must be complete to count as content. index_x alone is refused,
  // index_x with index_y passes, and so does any text with a single coordinate.
  return input.text.empty() && input.rich_text.empty() && !(input.has_x && input.has_y);
}

}  // namespace

// One change request of the page: the change that names the page (and the
// comment it carries), the object that shows it, the wire request and what
// the answers and the completion read.
struct CQVPage::PageChange {
  // Used twice: applied locally to the object below, then sent as the request.
  Board board;
  QVItemObjectPtr comment;  // the comment, or the page itself
  ClientRequestType type = BOARD_REQUEST_CREATE_PAGE_COMMENT;
  // Switches such as silent are entries with an empty value; their presence is what counts.
  QVClientParams params;
  std::vector<std::pair<std::string, CQVVariant>> tag_values;
  CQVObjectUpdateItem<CQVCommentPtr> listed;  // of "page_position_comments"
  CQVObjectUpdateItem<CQVFeedPtr> feeds;      // of the board's "feeds"
  // Empty when no feed was made, and then the response tag carries no feed_item_id.
  std::string feed_id;                        // of a feed made for the change
  std::string answer_key;                     // of the comment id in the pending answer
  bool answer_pending = true;                 // false: the final answer is the first
};

BoardPage* CQVPage::NewPageChange(Board& change) {
  change.set_id(m_boardId);
  BoardPage* page = change.add_pages();
  // The page is named by its sequence once it has one and by its client uuid until then, never by
  // both. The returned entry belongs to the change, which must outlive it.
  if (GetSequence() != 0) {
    page->set_sequence(GetSequence());
  } else {
    page->set_client_uuid(GetClientUuid());
  }
  return page;
}

BoardComment* CQVPage::NewCommentChange(Board& change) { return NewPageChange(change)->add_comments(); }

void CQVPage::NotifyFileListOfPage(IQVBoardHost& board, bool thumbnail_changed, Events& events) {
  CQVObjectUpdateItem<CQVPagePtr> pages;
  pages.updatedItems.push_back(shared_from_this());
  std::map<std::string, bool> thumbnails;
  // The map stays empty when the thumbnail is unchanged.
  if (thumbnail_changed) thumbnails[GetId()] = true;
  CQVFilePtr file = GetFile();
  CQVObjectUtility::BuildFileUpdateResponses(CQVObjectUpdateItem<CQVFilePtr>(), pages, {}, thumbnails,
                                             board.GetFileSubscribers(file ? file->GetParent() : nullptr), events);
}

// Call it after the comment in change.board is filled, because the feed is created from that board
// change. The feed is listed as new and its id is kept for the answers and the response tag.
void CQVPage::AddLocalFeed(const IQVBoardHostPtr& board, PageChange& change, const std::string& key) {
  CQVFeedPtr feed = board->CreateLocalFeed(change.board, FEED_PAGES_COMMENT, key);
  change.feeds.newItems.push_back(feed);
  change.feed_id = feed->GetId();
}

// The common end of the handlers: files the reply, applies the change locally, posts the events,
// then queues the request and gives the first answer. Callers do their own validation and fill
// change completely before, since it is const here.
long CQVPage::QueuePageChange(const IQVBoardHostPtr& board, const PageChange& change, QVReply& reply) {
  // These are copied out now because the reply is moved into m_PendingRequests below.
  const std::string request_id = reply.request_id();
  const std::string type = reply.type();
  JsonValuePtr request = reply.request();
  // Filed before anything shows or is queued: an id that is empty or waits
  // already changes nothing, and a refusal inside the send answers it through
  // the completion, with no pending answer after.
  if (!m_PendingRequests.Add(std::move(reply))) return QV_RESULT_FAILED;
  // HandlePageUpdate puts the page itself into change.comment; the identity check tells that case
  // from a comment.
  const bool is_comment = change.comment.get() != this;
  // Applied before the events are built and posted, so listeners that read the object find the new
  // state.
  board->ApplyLocalChange(change.board, change.comment, request_id);
  Events events;
  if (!is_comment) {
    // The file list shows the page's new name or turn as well.
    NotifyFileListOfPage(*board, false, events);
    CQVObjectUtility::EventList list;
    AddEvent("PAGE_UPDATED", list, events);
  }
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "page_position_comments", change.listed,
                                       m_listSubscribers.Of("page_position_comments"), events);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "feeds", change.feeds, board->GetListSubscribers("feeds"), events);
  QVCoreServices::PostAll(events);
  const std::string comment_id = change.comment->GetId();
  const std::string& id_key = change.answer_key;
  // Builds the answer for a given code. The inner function refers to locals and to change, so it
  // must run before this method returns.
  const auto answer = [&](const char* code) {
    return [&, code](const JsonValuePtr& req, const JsonValuePtr& resp) {
      QVJsonUtility::SetObjectIdResponse(req, resp, id_key, code, comment_id, change.feed_id);
    };
  };
  // Nothing is queued or sent for a board that exists only here.
  if (board->IsLocalOnly()) {
    // The reply is taken back out, since no request will be sent that could complete it. This
    // answer is therefore the final one, with success in place of pending.
    std::optional<QVReply> local = m_PendingRequests.Take(request_id);
    if (!change.answer_pending) return local->Succeed();
    return local->Answer(answer("RESPONSE_SUCCESS"));
  }

  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = type;
  tag->request_id = request_id;
  // What the completion needs travels in the tag, because change is gone by then.
  tag->SetVariant("item_id", CQVVariant(comment_id));
  if (is_comment) tag->SetVariant("property", CQVVariant("comment_id"));
  if (!change.feed_id.empty()) tag->SetVariant("feed_item_id", CQVVariant(change.feed_id));
  for (const auto& [key, value] : change.tag_values) tag->SetVariant(key, value);
  RequestQueueItem item = qvkit::MakeQueueItem(*this, tag);
  if (change.type == BOARD_REQUEST_UPLOAD_PAGE_COMMENT) item.delegate.reset();
  JsonValuePtr response = std::make_shared<Json::Value>();
  board->QueueBoardRequestWithParams(change.type, change.board, change.params, request, response, item);
  // Looked up anew after the send, because a refusal inside it may already have answered and
  // removed the reply. Then there is nothing left to mark as pending.
  QVReply* waiting = m_PendingRequests.Find(request_id);
  if (!waiting) return QV_RESULT_FAILED;
  // A page update gives no pending answer: its reply is deferred and waits for the completion.
  return change.answer_pending ? waiting->Pending(answer("RESPONSE_PENDING")) : waiting->Defer();
}

// The request id serves as the new comment's client uuid, its key in m_comments and the key of its
// feed, so the local objects and the request name the same comment before it has a sequence.
long CQVPage::HandleCommentCreate(const JsonRequestParameters& params, QVReply& reply) {
  if (!params.data || params.data->isNull()) return reply.Fail(QVDetailCode::kBadRequest, "data not found");
  const CommentInput input = ReadCommentInput(params.data);
  if (MissesTextAndPosition(input)) return reply.Fail(QVDetailCode::kBadRequest, "text and index not found");
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kBadRequest, "board not found");
  const bool silent = params.options && QVJsonUtility::GetBool(params.options, "silent");
  // A feed is made unless the request says generate_feed is false; leaving the member out means
  // true.
  const bool generate_feed =
      !QVJsonUtility::HasMember(params.data, "generate_feed") || QVJsonUtility::GetBool(params.data, "generate_feed");
  const std::string original_id = QVJsonUtility::GetString(params.data, "original_comment");
  // One coordinate is enough here: text with index_x 0 and no index_y makes a position comment, as
  // presence counts and not the value.
  const bool positioned = input.has_x || input.has_y;

  PageChange change;
  BoardComment* comment = NewCommentChange(change.board);
  comment->set_client_uuid(params.request_id);
  WriteCommentInput(input, comment);
  if (positioned) comment->set_is_position_comment(true);
  if (auto original = std::dynamic_pointer_cast<CQVComment>(board->GetItemObject(original_id))) {
    // The original can be referred to by sequence alone, so one that has none yet, or is not
    // found, leaves the field unset.
    if (original->GetSequence() != 0) comment->set_original_comment(original->GetSequence());
  }
  const uint64_t now = CCacheUtil::GetCurrentTimeMillis();
  comment->set_created_time(now);
  comment->set_updated_time(now);
  WriteCreator(comment);

  // Sequence 0, as the comment is known by its uuid alone so far. The object has to exist and be
  // filed before QueuePageChange, which applies the record to it.
  auto created = std::make_shared<CQVComment>(board, shared_from_this(), 0, params.request_id, positioned);
  m_comments.emplace(params.request_id, created);
  board->AddItemObject(created);
  // Listeners of the position comment list hear of positioned comments; a plain one leaves this
  // list empty.
  if (positioned) change.listed.newItems.push_back(created);
  change.comment = created;
  // Naming an original_comment selects the position request too, even when that comment was not
  // found and the new one has no position.
  change.type = positioned || !original_id.empty() ? BOARD_REQUEST_CREATE_PAGE_POSITION_COMMENT
                                                   : BOARD_REQUEST_CREATE_PAGE_COMMENT;
  if (silent) change.params.emplace_back(BOARD_REQUEST_PUSH_NOTIFICATION_OFF, std::string());
  // The board request must be told as well, since leaving out the local feed alone would not reach
  // it.
  if (!generate_feed) change.params.emplace_back(BOARD_REQUEST_SUPPRESS_FEED, std::string());
  if (generate_feed) AddLocalFeed(board, change, params.request_id);
  change.answer_key = "comment_id";
  return QueuePageChange(board, change, reply);
}

// The comment the request names, among the board's items; null when none.
CQVCommentPtr CQVPage::FindRequestComment(const IQVBoardHostPtr& board, const std::string& id) {
  return std::dynamic_pointer_cast<CQVComment>(board->GetItemObject(id));
}

long CQVPage::HandleCommentUpdate(const JsonRequestParameters& params, QVReply& reply) {
  if (!params.data || params.data->isNull()) return reply.Fail(QVDetailCode::kBadRequest, "data not found");
  if (params.item_id.empty()) return reply.Fail(QVDetailCode::kBadRequest, "item_id not found");
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kBadRequest, "board not found");
  CQVCommentPtr target = FindRequestComment(board, params.item_id);
  // An id that belongs to another kind of item ends here too, because the cast gives null.
  if (!target) return reply.Fail(QVDetailCode::kBadRequest, "comment not found");
  const CommentInput input = ReadCommentInput(params.data);
  // An edit needs content just as a new comment does, so is_modified alone is refused.
  if (MissesTextAndPosition(input)) return reply.Fail(QVDetailCode::kBadRequest, "text and index not found");

  PageChange change;
  BoardComment* comment = NewCommentChange(change.board);
  NameComment(*target, comment);
  WriteCommentInput(input, comment);
  // Can set the mark but not clear it: false and absent both leave the field unset.
  if (QVJsonUtility::GetBool(params.data, "is_modified")) comment->set_is_modified(true);
  comment->set_updated_time(CCacheUtil::GetCurrentTimeMillis());
  change.comment = target;
  // Read before QueuePageChange applies the edit locally, or the old text could already be the new
  // one.
  change.tag_values.emplace_back("old_message", CQVVariant(target->GetText()));
  // Formatted text stands in when there is no plain text. For a pure move of the comment both are
  // empty, and so is this value.
  change.tag_values.emplace_back("new_message", CQVVariant(input.text.empty() ? input.rich_text : input.text));
  const BoardComment* current = target->GetBoardComment();
  // The request type follows the record's flag, and a comment without a record counts as plain.
  // The list update below asks the comment object instead.
  change.type = current && current->is_position_comment() ? BOARD_REQUEST_UPDATE_PAGE_POSITION_COMMENT
                                                          : BOARD_REQUEST_UPDATE_PAGE_COMMENT;
  if (target->IsPositionComment()) change.listed.updatedItems.push_back(target);
  // A comment without a feed simply skips the feed list and the file's activity.
  if (CQVFeedPtr feed = FindCommentFeed(*target, false)) {
    change.feeds.updatedItems.push_back(feed);
    if (CQVFilePtr file = GetFile()) file->OnActivityUpdate(feed);
  }
  change.answer_key = "item_id";
  return QueuePageChange(board, change, reply);
}

long CQVPage::HandleCommentDelete(const JsonRequestParameters& params, QVReply& reply) {
  if (!params.data || params.data->isNull()) return reply.Fail(QVDetailCode::kBadRequest, "data not found");
  // The id comes from the data here, while HandleCommentUpdate takes it from item_id of the
  // request.
  const std::string comment_id = QVJsonUtility::GetString(params.data, "comment_id");
  if (comment_id.empty()) return reply.Fail(QVDetailCode::kBadRequest, "comment id not found");
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kBadRequest, "board not found");
  CQVCommentPtr target = FindRequestComment(board, comment_id);
  if (!target) return reply.Fail(QVDetailCode::kBadRequest, "comment not found");

  PageChange change;
  BoardComment* comment = NewCommentChange(change.board);
  NameComment(*target, comment);
  // A deletion is sent as an ordinary comment change that carries this mark and the comment's
  // name, with no text or position.
  comment->set_is_deleted(true);
  comment->set_updated_time(CCacheUtil::GetCurrentTimeMillis());
  change.comment = target;
  change.tag_values.emplace_back("old_message", CQVVariant(target->GetText()));
  CQVFeedPtr feed = FindCommentFeed(*target, true);
  // Sequence 0 tells the completion that no feed was found.
  change.tag_values.emplace_back("feed_sequence", CQVVariant(feed ? feed->GetSequence() : uint64_t{0}));
  if (feed) {
    // The feed leaves the board's items at once, without waiting for the server; the event for the
    // "feeds" list follows in QueuePageChange.
    board->GetItems()->RemoveFeed(feed);
    change.feeds.deletedItems.push_back(feed);
  }
  const BoardComment* current = target->GetBoardComment();
  change.type = current && current->is_position_comment() ? BOARD_REQUEST_DELETE_PAGE_POSITION_COMMENT
                                                          : BOARD_REQUEST_DELETE_PAGE_COMMENT;
  if (target->IsPositionComment()) change.listed.deletedItems.push_back(target);
  // The page forgets the comment before the request is queued. change.comment still holds the
  // object, so the local change and the answers can use it.
  EraseItemKeys(target, m_comments);
  change.answer_key = "item_id";
  return QueuePageChange(board, change, reply);
}

long CQVPage::HandleCommentUpload(const JsonRequestParameters& params, QVReply& reply) {
  if (!params.data || params.data->isNull()) return reply.Fail(QVDetailCode::kBadRequest, "data not found");
  // Either coordinate is enough to refuse, even one that is 0.
  if (QVJsonUtility::HasMember(params.data, "index_x") || QVJsonUtility::HasMember(params.data, "index_y")) {
    return reply.Fail(QVDetailCode::kBadRequest, "position comment not support voice mssage");
  }
  const std::string path = QVJsonUtility::GetString(params.data, "path");
  const uint64_t duration = QVJsonUtility::GetUInt64(params.data, "duration");
  if (duration == 0 || path.empty()) return reply.Fail(QVDetailCode::kBadRequest, "invalid path or duration");
  std::string upload_id = QVJsonUtility::GetString(params.data, "upload_id");
  if (upload_id.empty()) {
    // An id made here has the feed type, the form the check below expects of a given one.
    upload_id = CCacheUtil::ChangeObjectIdType(CCacheUtil::NewUUIDString(), CCacheUtil::kFeedIdType);
  }
  const std::string client_uuid = CCacheUtil::ChangeObjectIdType(upload_id, CCacheUtil::kCommentUuidType);
  // The comment's uuid is the upload id with its type changed. Changing it back must give the same
  // id, otherwise the feed and the comment could not be matched through it; an id of another type
  // fails here, before anything is created.
  if (CCacheUtil::ChangeObjectIdType(client_uuid, CCacheUtil::kFeedIdType) != upload_id) {
    const char kWrongId[] = "incorrect feed id format: use GET_UPLOAD_FEED_ID to get one";
    QV_SLOG_ERROR("%s", kWrongId);
    return reply.Fail(QVDetailCode::kBadRequest, kWrongId);
  }
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kBadRequest, "board not found");

  PageChange change;
  BoardComment* comment = NewCommentChange(change.board);
  comment->set_client_uuid(client_uuid);
  const std::string text = QVJsonUtility::GetString(params.data, "text");
  if (!text.empty()) comment->set_text(text);
  comment->set_resource_path(path);
  // The length is the duration the caller gave; the file is not opened to check it.
  comment->set_resource_length(duration);
  const uint64_t now = CCacheUtil::GetCurrentTimeMillis();
  comment->set_created_time(now);
  comment->set_updated_time(now);
  WriteCreator(comment);
  // Not positioned, so change.listed stays empty and the position comment list gains no item.
  auto created = std::make_shared<CQVComment>(board, shared_from_this(), 0, client_uuid, false);
  m_comments.emplace(client_uuid, created);
  board->AddItemObject(created);
  change.comment = created;
  change.type = BOARD_REQUEST_UPLOAD_PAGE_COMMENT;
  // Its id is the upload id.
  AddLocalFeed(board, change, client_uuid);
  if (params.options && QVJsonUtility::GetBool(params.options, "silent")) {
    change.params.emplace_back(BOARD_REQUEST_PUSH_NOTIFICATION_OFF, std::string());
  }
  change.answer_key = "comment_id";
  return QueuePageChange(board, change, reply);
}

long CQVPage::HandlePageUpdate(const JsonRequestParameters& params, QVReply& reply) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid board object");
  PageChange change;
  // Fields the request does not name stay unset in the entry, so the change carries the new name,
  // the turn or both.
  BoardPage* entry = NewPageChange(change.board);
  if (QVJsonUtility::HasMember(params.data, "rotate")) {
    const BoardPage* current = GetBoardPage();
    // Turns add up; the sum is kept as it is, not reduced modulo 360.
    const float sum = static_cast<float>(current ? current->rotate() : 0) +
                      static_cast<float>(QVJsonUtility::GetUInt64(params.data, "rotate"));
    // A page at 270 turned by 180 is written as 450, which GetThumbnailRotate then subtracts from
    // as it is. A page without a record starts at 0.
    entry->set_rotate(static_cast<uint64_t>(sum));
  }
  if (QVJsonUtility::HasMember(params.data, "new_name")) entry->set_name(QVJsonUtility::GetString(params.data, "new_name"));
  // The page in place of a comment is what makes QueuePageChange send PAGE_UPDATED and notify the
  // file list.
  change.comment = shared_from_this();
  change.type = BOARD_REQUEST_UPDATE_PAGE;
  change.answer_key = "item_id";
  change.answer_pending = false;
  return QueuePageChange(board, change, reply);
}

void CQVPage::NameComment(CQVComment& comment, BoardComment* record) {
  // The same rule as for pages in NewPageChange: the sequence once there is one, the client uuid
  // until then.
  if (comment.GetSequence() != 0) {
    record->set_sequence(comment.GetSequence());
  } else {
    record->set_client_uuid(comment.GetClientUuid());
  }
}

void CQVPage::EraseItemKeys(const QVItemObjectPtr& item, ItemMap<CQVComment>& map) {
  if (!item) return;
  // A comment made here is filed under its client uuid, and entries may also be keyed by sequence.
  // Both keys are tried: one with sequence 42 loses "42" and its uuid. A key that is not there
  // does no harm.
  if (item->GetSequence() != 0) map.erase(std::to_string(item->GetSequence()));
  map.erase(item->GetClientUuid());
}

// Audit-log events: the board activity found in successful server answers,
// one event per activity (or, for an answer without activities, the activity
// of the comment its request changed), to every audit-log subscription of the
// signed-in user.
#include <iterator>
#include <vector>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/feed/CQVFeed.h"
#include "core/json/AuditLogEvent.h"
#include "core/object/CQVObjectUtility.h"
#include "core/objects/QVObjectMgr.h"
#include "core/page/CQVPage.h"
#include "core/request/CQVResponseTag.h"

namespace {

// What decides an activity's action beside its type.
enum class Subject {
  kNone,          // the type alone
  kBoardComment,  // the first comment of the activity's board
  kPageComment,   // the first comment of the first page of the activity's board
};

struct FeedRule {
  ObjectFeedType type;
  Subject subject;
  // kNone: {action}. kBoardComment: when the comment has an original
  // comment, page group, signature, session, else. kPageComment: when the
  // comment replies to another, is a position comment, else.
  std::vector<int32_t> actions;
  // Filled from the request's tag, when there is one.
  std::vector<const char*> extra_keys;
};

const FeedRule* FindFeedRule(ObjectFeedType type) {
  static const std::vector<FeedRule> kRules = {
      {FEED_BOARD_COMMENT, Subject::kBoardComment, {104, 216, 501, 401, 101}, {}},
      {FEED_BOARD_COMMENT_DELETE, Subject::kBoardComment, {106, 218, 503, 403, 103}, {"old_message"}},
      {FEED_PAGES_CREATE, Subject::kNone, {201}, {}},
      {FEED_PAGES_ANNOTATION, Subject::kNone, {202}, {}},
      {FEED_PAGES_UPDATE, Subject::kNone, {221}, {}},
      {FEED_PAGES_DELETE,
       Subject::kNone,
       {203},
       {"file_name", "file_hash", "creator_user_id", "creator_org_id", "creator_unique_id"}},
      {FEED_PAGES_COMMENT, Subject::kPageComment, {213, 210, 205}, {}},
      {FEED_PAGES_COMMENT_DELETE, Subject::kPageComment, {215, 212, 207}, {"old_message"}},
      {FEED_PAGES_RENAME, Subject::kNone, {204}, {}},
  };
  for (const FeedRule& rule : kRules) {
    if (rule.type == type) return &rule;
  }
  return nullptr;
}

// 0 when the rule's comment is missing.
int32_t FeedAction(const FeedRule& rule, const Board& feed_board) {
  switch (rule.subject) {
    case Subject::kNone:
      return rule.actions[0];
    case Subject::kBoardComment: {
      if (feed_board.comments_size() == 0) return 0;
      const BoardComment& comment = feed_board.comments(0);
      const bool tests[] = {comment.has_original_comment(), comment.has_original_page_group(),
                            comment.has_original_signature(), comment.has_original_session()};
      for (size_t i = 0; i < std::size(tests); ++i) {
        if (tests[i]) return rule.actions[i];
      }
      return rule.actions[4];
    }
    case Subject::kPageComment: {
      if (feed_board.pages_size() == 0 || feed_board.pages(0).comments_size() == 0) return 0;
      const BoardComment& comment = feed_board.pages(0).comments(0);
      // Whether it sits at a position is read from the activity's own
      // comment too, not from the first comment of the answer: an answer may
      // carry several activities, each about a comment of its own.
      if (comment.original_comment() != 0) return rule.actions[0];
      return comment.is_position_comment() ? rule.actions[1] : rule.actions[2];
    }
  }
  return 0;
}

void AddExtraInfo(const std::vector<const char*>& keys, const CQVResponseTagPtr& tag, AuditLogEvent& event) {
  if (!tag) return;
  for (const char* key : keys) event.extra_info[key] = tag->GetVariant(key).StringValue();
}

bool IsCommentUpdate(ClientRequestType type) {
  return type == BOARD_REQUEST_UPDATE_COMMENT || type == COMMENT_FLOW_REQUEST_COMMENT_UPDATE ||
         type == FILE_FLOW_REQUEST_COMMENT_UPDATE || type == SESSION_FLOW_REQUEST_COMMENT_UPDATE ||
         type == SIGN_FLOW_REQUEST_COMMENT_UPDATE;
}

// An answer without activities names the activity of the comment its
// request changed (or, for a deleted page comment, its request's tag does);
// the action stays 0 when the board holds no such activity.
AuditLogEvent AnswerEvent(const ClientResponse& response, CQVBoard& loaded, const CQVResponseTagPtr& tag) {
  const Board& board = response.object().board();
  AuditLogEvent event{board.id(), 0, 0, {}};
  const ClientRequestType type = response.type();
  CQVFeedPtr feed;
  if (IsCommentUpdate(type) && board.comments_size() > 0) {
    feed = loaded.GetCommentFeed(board.comments(0).sequence());
    if (!feed) return event;
    event.action_id = feed->IsBoardCommentReply()  ? 105
                      : feed->IsPageGroupComment() ? 217
                      : feed->IsSignatureComment() ? 502
                      : feed->IsSessionComment()   ? 402
                                                   : 102;
  } else if ((type == BOARD_REQUEST_UPDATE_PAGE_COMMENT || type == BOARD_REQUEST_UPDATE_PAGE_POSITION_COMMENT) &&
             board.pages_size() > 0 && board.pages(0).comments_size() > 0) {
    const BoardPage& page_record = board.pages(0);
    CQVPagePtr page = loaded.GetPage(page_record.sequence(), page_record.client_uuid());
    feed = page ? page->GetCommentFeed(page_record.comments(0).sequence()) : nullptr;
    if (!feed) return event;
    event.action_id = feed->IsPositionComment() ? 211 : feed->IsPageCommentReply() ? 214 : 206;
  } else if (type == BOARD_REQUEST_DELETE_PAGE_COMMENT && tag && board.pages_size() > 0) {
    event.feed_id = tag->GetVariant("feed_sequence").UInt64Value();
    if (event.feed_id != 0) event.action_id = 207;
    return event;
  } else {
    return event;
  }
  event.feed_id = feed->GetSequence();
  AddExtraInfo({"old_message", "new_message"}, tag, event);
  return event;
}

}  // namespace

void QVObjectMgr::OnClientResponseForAudit(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                           CQVResponseTagPtr& tag) {
  if (m_auditLogSubscribers.empty() || !response || response->code() != RESPONSE_SUCCESS) return;
  if (response->type() == BOARD_REQUEST_SUBSCRIBE || response->type() == BOARD_REQUEST_SUBSCRIBE_MULTIPLE) return;
  const Board& board = response->object().board();
  CQVBoardPtr loaded = board.id().empty() ? nullptr : GetBoardById(board.id());
  if (!loaded) return;

  std::vector<AuditLogEvent> events;
  for (const ObjectFeed& feed : board.feeds()) {
    const FeedRule* rule = FindFeedRule(feed.type());
    if (!rule) continue;
    AuditLogEvent event{board.id(), FeedAction(*rule, feed.board()), feed.sequence(), {}};
    AddExtraInfo(rule->extra_keys, tag, event);
    events.push_back(std::move(event));
  }
  if (board.feeds_size() == 0) events.push_back(AnswerEvent(*response, *loaded, tag));

  for (const AuditLogEvent& event : events) {
    if (event.action_id == 0) continue;
    QV_LOG_INFO("boardId: %s, feedId: %llu, actionId: %d", event.board_id.c_str(),
                static_cast<unsigned long long>(event.feed_id), event.action_id);
    QVJsonRequestMap subscribers;
    GetSubscribers(m_auditLogSubscribers, subscribers, m_userId);
    CQVObjectUtility::ResponseList responses;
    CQVObjectUtility::BuildAuditLogResponses(subscribers, event, responses);
    PostSdkResponses(responses);
  }
}

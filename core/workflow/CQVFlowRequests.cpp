// The flow's answers to the model layer: its subscription, its two lists
// ("activities", "comments"), its properties and "FLOW_DELETED".
#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/CQVObjectUtility.h"
#include "core/request/QVRequestTable.h"
#include "core/workflow/CQVFlow.h"

namespace {

// The comment activity type the flows of a base type count, 0 for none.
int CommentFeedType(CQVFlowBaseObjectType type, bool for_count) {
  // The result is compared with a feed record's type, so 0 has to mean "no comments" and never a
  // real type. CommentIds and CountComments both return early on it. A page gives 0 for the list
  // and FEED_PAGES_COMMENT for the count; a position comment gives FEED_PAGES_COMMENT for both.
  switch (type) {
    case FLOW_BASE_OBJECT_COMMENT:
    case FLOW_BASE_OBJECT_SIGNATURE:
    case FLOW_BASE_OBJECT_SESSION:
    case FLOW_BASE_OBJECT_FILE:
    case FLOW_BASE_OBJECT_TRANSACTION:
      return FEED_BOARD_COMMENT;
    case FLOW_BASE_OBJECT_POSITION_COMMENT:
      return FEED_PAGES_COMMENT;
    case FLOW_BASE_OBJECT_PAGE:
      // A page's flow lists no comments but counts its page comments.
      return for_count ? FEED_PAGES_COMMENT : 0;
    default:
      return 0;
  }
}

// The comment of a comment activity, among the board's item objects.
QVItemObjectPtr CommentOf(const std::shared_ptr<IQVBoardHost>& board, const ObjectFeed& record) {
  // The activity carries a small board of its own holding just what it is about, so the comment is
  // its first entry. The board then finds the item object by the sequence and client uuid read
  // there.
  const Board& snapshot = record.board();
  const BoardComment* comment = nullptr;
  if (record.type() == FEED_BOARD_COMMENT && snapshot.comments_size() > 0) {
    comment = &snapshot.comments(0);
    return board->GetComment(comment->sequence(), comment->client_uuid());
  }
  // A comment of a page sits one level deeper, under the snapshot's first page. A board comment
  // activity with no comment in its snapshot also ends up here, and gives null unless a page
  // comment is present.
  if (snapshot.pages_size() > 0 && snapshot.pages(0).comments_size() > 0)
    comment = &snapshot.pages(0).comments(0);
  return comment ? board->FindItemObject(comment->sequence(), comment->client_uuid()) : nullptr;
}

}  // namespace

// The table is static and shared by all flows, which is why it holds member pointers and is handed
// the flow at each dispatch.
long CQVFlow::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  static const QVRequestTable<CQVFlow> table(
      qvkit::kUnsupportedRequestLog, {
                        {"RETRIEVE_LIST", &CQVFlow::HandleListRequest},
                        {"RETRIEVE_PROPERTY", &CQVFlow::HandlePropertyRequest},
                        {"SUBSCRIBE_BOARD_FLOW", &CQVFlow::HandleSubscribeRequest},
                        {"UNSUBSCRIBE_BOARD_FLOW", &CQVFlow::HandleUnsubscribeRequest},
                    });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

// Enters the list lookup directly, without going through the request type, so both ways of asking
// for a list give the same answer.
long CQVFlow::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                              JsonValuePtr& response) {
  QVReply reply(request, response, QVCoreServices::Poster());
  return HandleListRequest(params, reply);
}

long CQVFlow::HandleListRequest(const JsonRequestParameters& params, QVReply& reply) {
  static const QVListTable<CQVFlow> lists = {
      {"activities", "activities", &CQVFlow::HandleActivitiesList},
      {"comments", "comments", &CQVFlow::HandleCommentsList},
  };
  return lists.Dispatch(*this, m_listSubscribers, params, reply);
}

long CQVFlow::HandlePropertyRequest(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

long CQVFlow::HandleSubscribeRequest(const JsonRequestParameters& params, QVReply& reply) {
  // Refused when the request id is empty, the request is null or the id is already subscribed. All
  // three are answered with the same "RESPONSE_FAILED", and m_subscribed keeps the value it had.
  if (!AddSubscriber(params.request_id, reply.request(), std::make_shared<Json::Value>())) {
    return reply.Answer([](const JsonValuePtr& request, const JsonValuePtr& response) {
      QVJsonUtility::SetErrorResponse(request, response, "RESPONSE_FAILED", "", "");
    });
  }
  // Activity updates are gated by this flag, so it is set only once the subscriber is really
  // stored.
  m_subscribed = true;
  return reply.Succeed();
}

long CQVFlow::HandleUnsubscribeRequest(const JsonRequestParameters& params, QVReply& reply) {
  // The outcome is ignored on purpose of the protocol: unsubscribing an unknown or empty id still
  // answers success.
  RemoveSubscriber(params.request_id);
  return reply.Succeed();
}

long CQVFlow::HandleActivitiesList(const JsonRequestParameters&, QVReply& reply) {
  return reply.AnswerIds("activities", ActivityIds());
}

long CQVFlow::HandleCommentsList(const JsonRequestParameters&, QVReply& reply) {
  return reply.AnswerIds("comments", CommentIds());
}

bool CQVFlow::AddSubscriber(const std::string& request_id, const JsonValuePtr& request,
                            const JsonValuePtr& response) {
  if (request_id.empty() || !request) {
    QV_LOG_ERROR("failed to subscribe flow, empty request id or invalid request");
    return false;
  }
  // An id that is already there keeps its first request and response, and the second call returns
  // false.
  return m_flowSubscribers.emplace(request_id, std::make_pair(request, response)).second;
}

bool CQVFlow::RemoveSubscriber(const std::string& request_id) {
  if (request_id.empty()) {
    QV_LOG_ERROR("failed to unsubscribe flow, empty request id");
    return false;
  }
  // Erasing an id that was never subscribed does nothing and still returns true; only an empty id
  // gives false.
  m_flowSubscribers.erase(request_id);
  return true;
}

void CQVFlow::OnObjectDelete() {
  // The board's merges and the flow's own check of its base object may both
  // see the deletion: subscribers hear of it once.
  if (m_baseDeletionTold) return;
  // Set before anything is posted and even when nobody is subscribed. While it stands, a later
  // subscriber is not told of the deletion by this method.
  m_baseDeletionTold = true;
  CQVObjectUtility::EventList events;
  CQVObjectUtility::AddObjectEvent("FLOW_DELETED", nullptr, events);
  std::vector<JsonValuePtr> responses;
  CQVObjectUtility::BuildEventResponses(m_flowSubscribers, events, responses);
  QVCoreServices::PostAll(responses);
}

// ---- Lists and properties ----

std::vector<CQVFeedPtr> CQVFlow::LiveActivities() {
  // Works from the activities sorted by time stamp and keeps those with a record whose object is
  // not deleted. CommentIds and CountComments rely on this: they read GetObjectFeed() of the
  // result without testing it for null.
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  std::vector<CQVFeedPtr> feeds;
  GetActivities(feeds, true);
  std::vector<CQVFeedPtr> live;
  for (const CQVFeedPtr& feed : feeds) {
    const ObjectFeed* record = feed->GetObjectFeed();
    if (record && !CQVFeed::IsFeedObjectDeleted(board.get(), *record)) live.push_back(feed);
  }
  return live;
}

std::list<std::string> CQVFlow::ActivityIds() {
  // The activity that created the base object is what the flow hangs on, not a reaction to it, so
  // it is left out. It is recognised by pointer; when none is known, every live activity is
  // listed.
  const CQVFeedPtr base = GetBaseObjectFeed();
  std::list<std::string> ids;
  for (const CQVFeedPtr& feed : LiveActivities()) {
    if (feed != base) ids.push_back(feed->GetId());
  }
  return ids;
}

std::list<std::string> CQVFlow::CommentIds() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const int type = CommentFeedType(m_baseObjectType, false);
  std::list<std::string> ids;
  if (!board || type == 0) return ids;
  for (const CQVFeedPtr& feed : LiveActivities()) {
    const ObjectFeed* record = feed->GetObjectFeed();
    if (record->type() != type) continue;
    // An activity whose comment has no item object is skipped, so this list can be shorter than
    // the count. With three live comment activities and one comment not found, "comments" has two
    // ids while CountComments gives 3.
    if (QVItemObjectPtr comment = CommentOf(board, *record)) ids.push_back(comment->GetId());
  }
  return ids;
}

int32_t CQVFlow::CountComments() {
  // Counts activities and looks up no comment objects, which lets a page's flow report a number
  // although its comment list is empty.
  const int type = CommentFeedType(m_baseObjectType, true);
  int32_t count = 0;
  if (type == 0) return count;
  for (const CQVFeedPtr& feed : LiveActivities()) {
    if (feed->GetObjectFeed()->type() == type) ++count;
  }
  return count;
}

const QVPropertyTable<CQVFlow>& CQVFlow::Properties() {
  using F = CQVFlow;
  using Getter = QVPropertyTable<CQVFlow>::Getter;
  // Stands for the names a flow accepts but has no value for. Several of them, such as "assignee",
  // "creator" and "has_references", are ones a to-do computes.
  const auto empty = +[](F&) { return CQVVariant(); };
  // The getters below capture this by value because the static table outlives this call's locals;
  // a capture by reference would dangle from the second call on.
  const auto ids = [](std::list<std::string> list) {
    return CQVVariant(std::vector<std::string>(list.begin(), list.end()));
  };
  static const QVPropertyTable<CQVFlow> table = {
      {"base_object_type",
       Getter([](F& f, QVPropertyRead&) { return CQVVariant(static_cast<int32_t>(f.m_baseObjectType)); })},
      {"base_object", Getter([](F& f, QVPropertyRead&) {
         // The id of the object found on the board comes first. If it is not found, the stored id
         // is given only when it was fixed, otherwise an empty string.
         QVItemObjectPtr base = f.GetBaseObject();
         if (base) return CQVVariant(base->GetId());
         return CQVVariant(f.m_baseObjectIdFixed ? f.m_baseObjectId : std::string());
       })},
      {"created_time", Getter([](F& f, QVPropertyRead&) { return CQVVariant(f.m_ownFlow->created_time()); })},
      {"comments", Getter([ids](F& f, QVPropertyRead&) { return ids(f.CommentIds()); })},
      {"activities", Getter([ids](F& f, QVPropertyRead&) { return ids(f.ActivityIds()); })},
      {"total_comments", Getter([](F& f, QVPropertyRead&) { return CQVVariant(f.CountComments()); })},
      {"board_id", Getter([](F& f, QVPropertyRead&) { return CQVVariant(f.m_boardId); })},
      {"todo_type", +[](F&) { return CQVVariant("invalid_todo"); }},
      {"base_object_feed",
       +[](F& f) {
         // Without a base feed this gives an empty string, not an empty variant like the names
         // below.
         CQVFeedPtr feed = f.GetBaseObjectFeed();
         return CQVVariant(feed ? feed->GetId() : std::string());
       }},
      {"due_date", empty},
      {"has_references", empty},
      {"checklist_count", empty},
      {"is_bookmarked", empty},
      {"activity_count", empty},
      {"last_checklist", empty},
      {"references", empty},
      {"total_completed_actions", empty},
      {"total_actions", empty},
      {"my_follower", empty},
      {"checklists", empty},
      {"assignee", empty},
      {"my_reminder_time", empty},
      {"is_pure_flow", empty},
      {"flow_is_todo", empty},
      {"is_completed", empty},
      {"creator", empty},
  };
  return table;
}

bool CQVFlow::IsReservedProperty(const std::string& name) {
  return Properties().IsReserved(name);
}

CQVVariant CQVFlow::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                const std::string& name, long& result) {
  QVPropertyRead read{request_id, result};
  // Names outside the table are read from the flow's own BoardFlow, since the server has no record
  // for a flow.
  return Properties().Get(*this, name, m_ownFlow.get(), read);
}

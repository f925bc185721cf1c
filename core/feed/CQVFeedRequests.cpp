// The activity's own requests. Favourite, status and web-app token go to the
// server and are answered from its response; the read status is answered at
// once from the board's read marks.
#include <map>
#include <set>
#include <vector>

#include <json/json.h>

#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/feed/CQVFeed.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/QVListTable.h"
#include "core/object/QVPropertyTable.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVRequestTable.h"
#include "core/request/QVServerCall.h"

// Answers the JSON requests put to one activity. HandleSdkRequest picks a handler by the request's
// type name, and a handler either answers its QVReply on the spot or builds a protobuf payload
// that leaves through Send. Send passes m_PendingRequests and a tag naming the request along with
// the reply. When the server answers, OnClientResponse takes up the same m_PendingRequests and
// uses the tag to choose the shape of the answer. Checks on sequence, status or favourite
// therefore belong in the handlers, before Send is reached.
long CQVFeed::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  // Built once, on the first call, and shared by all activities, which is why it holds member
  // pointers and Dispatch is given the object. A new request type needs a row here.
  static const QVRequestTable<CQVFeed> table("unsupported request, type = [%s]", {
      {"RETRIEVE_LIST", &CQVFeed::HandleRetrieveList},
      {"RETRIEVE_PROPERTY", &CQVFeed::HandleRetrieveProperty},
      {"FEED_SET_FAVORITE", &CQVFeed::HandleSetFavorite},
      {"FEED_REMOVE_FAVORITE", &CQVFeed::HandleRemoveFavorite},
      {"FEED_SET_STATUS", &CQVFeed::HandleSetStatus},
      {"BOARD_CREATE_WEBAPP_TOKEN", &CQVFeed::HandleCreateWebappToken},
      {"FEED_GET_READ_STATUS", &CQVFeed::HandleGetReadStatus},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVFeed::HandleRetrieveProperty(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

// Fills a response document the caller already holds, without a QVReply. The document says
// RESPONSE_SUCCESS whatever happens, so the returned code is what tells the outcome: it starts as
// answered and is handed to GetProperty.
long CQVFeed::RetrieveProperty(const JsonValuePtr& request, const JsonValuePtr& response) {
  const JsonRequestParameters params(request);
  const std::string name = QVJsonUtility::GetString(params.data, "property");
  long result = QV_RESULT_ANSWERED;
  const CQVVariant value = GetProperty(params.request_id, params.object_id, params.item_id, name, result);
  QVJsonUtility::SetPropertyResponse(request, response, "RESPONSE_SUCCESS", name, value);
  return result;
}

long CQVFeed::HandleRetrieveList(const JsonRequestParameters& params, QVReply& reply) {
  // Any other name answers an empty list, never an error.
  const std::string name = qvkit::ListName(params);
  const std::list<std::string> ids = GetListIds(name);
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetIdListResponse(request, response, name.c_str(), "RESPONSE_SUCCESS", ids);
    // Json::Value's operator[] creates a missing member as null, so an empty list could otherwise
    // reach the caller as null instead of [].
    Json::Value& list = (*response)["data"][name];
    if (list.isNull()) list = Json::Value(Json::arrayValue);
  });
}

// The activity is handed over as a weak pointer, so a request still under way does not keep it
// alive. shared_from_this needs the activity to be owned by a shared_ptr already. OnClientResponse
// compares tag_type, so it must match the string tested there.
long CQVFeed::Send(QVReply& reply, ClientRequestPtr request, const char* tag_type) {
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = tag_type;
  return qvkit::SendDirect(QVCoreServices::Sender(),
                           std::weak_ptr<IClientResponseDelegate>(shared_from_this()), std::move(request),
                           std::move(tag), reply, m_PendingRequests);
}

// Sends a bare board holding the board id and one feed with its sequence, not the whole snapshot.
// The status argument only carries a status value: with null the field stays unset, which differs
// from sending status 0.
long CQVFeed::SendWithBoard(QVReply& reply, int request_type, const char* tag_type, const ObjectFeed* status) {
  Board payload;
  payload.set_id(GetSnapshot().id());
  ObjectFeed* feed = payload.add_feeds();
  feed->set_sequence(GetSequence());
  if (status) feed->set_status(status->status());
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, reply.request(), static_cast<ClientRequestType>(request_type),
                                              payload);
  return Send(reply, std::move(request), tag_type);
}

long CQVFeed::HandleSetFavorite(const JsonRequestParameters&, QVReply& reply) {
  // The request names the activity by its sequence alone, so one with sequence 0 has nothing the
  // server could find it by.
  if (GetSequence() == 0) return reply.Fail(QVDetailCode::kInvalidProperty, "feed has no sequence");
  return SendWithBoard(reply, BOARD_REQUEST_CREATE_FAVORITE, "FEED_SET_FAVORITE", nullptr);
}

long CQVFeed::HandleRemoveFavorite(const JsonRequestParameters&, QVReply& reply) {
  if (GetSequence() == 0) return reply.Fail(QVDetailCode::kInvalidProperty, "feed has no sequence");
  // Must stay ahead of the payload, which dereferences m_favorite.
  if (!IsUserFavorite()) return reply.Fail(QVDetailCode::kInvalidProperty, "feed is unfavorited");
  // The server knows the favourite by its own sequence, not the activity's.
  User payload;
  payload.add_favorites()->set_sequence(m_favorite->sequence());
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_REMOVE_FAVORITE, payload);
  return Send(reply, std::move(request), "FEED_REMOVE_FAVORITE");
}

long CQVFeed::HandleSetStatus(const JsonRequestParameters& params, QVReply& reply) {
  // A missing status is FEED_STATUS_INVALID (0), which the server is sent; a
  // number that is no status is refused before anything goes out.
  const uint64_t status = QVJsonUtility::GetUInt64(params.data, "status");
  // The range test comes first because the cast to int would cut off high bits: 4294967297 would
  // typically become 1 and could pass as a real status.
  if (status > INT32_MAX || !ObjectFeedStatus_IsValid(static_cast<int>(status))) {
    return reply.Fail(QVDetailCode::kBadRequest, "invalid feed status");
  }
  ObjectFeed change;
  change.set_status(static_cast<ObjectFeedStatus>(status));
  return SendWithBoard(reply, BOARD_REQUEST_SET_FEED_STATUS, "FEED_SET_STATUS", &change);
}

long CQVFeed::HandleCreateWebappToken(const JsonRequestParameters&, QVReply& reply) {
  // A missing board or activity is reported as not found, before the missing sequence is reported
  // as an invalid property.
  if (!m_board.lock() || !GetObjectFeed()) return reply.Fail(QVDetailCode::kNotFound, "feed or board not found");
  if (GetSequence() == 0) return reply.Fail(QVDetailCode::kInvalidProperty, "feed has no sequence");
  return SendWithBoard(reply, BOARD_REQUEST_CREATE_WEBAPP_TOKEN, "BOARD_CREATE_WEBAPP_TOKEN", nullptr);
}

// Takes for each member the first read mark at or after the activity's timestamp. With a timestamp
// of 100, marks 90 and 120 give 120, exact; mark 120 alone gives 120, not exact; no marks but an
// access at 150 gives 150, not exact; nothing from 100 on gives 0.
long CQVFeed::HandleGetReadStatus(const JsonRequestParameters&, QVReply& reply) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  const ObjectFeed* feed = GetObjectFeed();
  if (!board || !feed) return reply.Fail(QVDetailCode::kNotFound, "feed or board not found");
  const uint64_t since = feed->timestamp();
  std::map<std::string, uint64_t> times;  // by member item id
  std::set<std::string> exact;
  board->BuildMembers();
  for (const BoardUser& record : board->GetContent().users()) {
    CQVBoardUserPtr member = board->GetIndexedMember(record.sequence());
    // Goes by the member's current record, not the one being walked. The signed-in user, teams and
    // members without a user id or item id are left out of the answer.
    const BoardUser* current = member ? member->GetBoardUser() : nullptr;
    if (!current || current->user().id().empty() || member->GetId().empty() || member->IsMyself() ||
        member->IsTeam()) {
      continue;
    }
    // Creates the entry with 0, so a member who has not read the activity is still listed, with
    // timestamp 0.
    uint64_t& time = times[member->GetId()];
    std::vector<uint64_t> reads;
    board->GetUserActivityTimestamps(current->user().id(), reads);
    bool first = true;
    for (uint64_t read : reads) {
      if (read >= since) {
        time = read;
        // The first read mark may be older than the activity's own time: only
        // a later one after an earlier one tells exactly when it was read.
        if (!first) exact.insert(member->GetId());
        break;
      }
      first = false;
    }
    // Used only when no read mark qualified, and never counted as exact.
    if (time == 0 && current->accessed_time() >= since) time = current->accessed_time();
  }
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    // The first append turns null into an array; with nobody to list, the answer holds null.
    Json::Value members(Json::nullValue);
    for (const auto& [id, time] : times) {
      Json::Value entry(Json::objectValue);
      entry["boarduser_id"] = id;
      // The cast picks one Json::Value constructor on platforms where uint64_t is a different type
      // from Json::UInt64.
      entry["timestamp"] = Json::UInt64(time);
      entry["is_exact_time"] = exact.count(id) != 0;
      members.append(entry);
    }
    (*response)["request_id"] = QVJsonUtility::GetString(request, "request_id");
    (*response)["code"] = "RESPONSE_SUCCESS";
    (*response)["data"]["members"] = members;
  });
}

void CQVFeed::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr&, CQVResponseTagPtr& tag) {
  // Both are dereferenced below, so a call lacking either ends here.
  if (!response || !tag) return;
  qvkit::AnswerDirect(m_PendingRequests, *tag, *response, QVFailurePolicy::kDetailElseCode,
                      [&](QVReply& reply, const ClientResponse& answer) {
                        // Favourite and status requests need only a plain success; the token
                        // request alone returns something from the response.
                        if (tag->request_type != "BOARD_CREATE_WEBAPP_TOKEN") {
                          reply.Succeed();
                          return;
                        }
                        // The token is a credential: answered, never logged.
                        const std::string token = answer.has_data() ? answer.data() : std::string();
                        // A response without data still succeeds, with an empty token.
                        reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& document) {
                          (*document)["request_id"] = QVJsonUtility::GetString(request, "request_id");
                          (*document)["code"] = "RESPONSE_SUCCESS";
                          (*document)["data"]["account_link_token"] = token;
                        });
                      });
}

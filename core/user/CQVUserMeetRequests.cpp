// The signed-in user's meeting history: the meetings of a window, answered
// from the meetings it knows or read from the server, the old meetings, and
// the user board of a meeting key; with the answers of those reads.
#include <algorithm>
#include <list>
#include <map>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/json/QVJsonUtility.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVFailurePolicy.h"
#include "core/user/CQVPeriodicMeetHandler.h"
#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserBoard.h"

namespace {

constexpr char kNeedWindow[] = "from & to timestamp are needed";

// Both bounds travel as text, so a caller that holds numbers converts them first.
void AddReadWindow(ClientRequest& request, const std::string& from, const std::string& to) {
  ClientParam* first = request.add_params();
  first->set_name(USER_REQUEST_READ_TIMESTAMP_FROM);
  first->set_string_value(from);
  ClientParam* last = request.add_params();
  last->set_name(USER_REQUEST_READ_TIMESTAMP_TO);
  last->set_string_value(to);
}

long AnswerMeets(QVReply& reply, const std::vector<QVJsonUtility::IdPair>& meets) {
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetKeyedBoardIdListResponse(request, response, "meets", "RESPONSE_SUCCESS", meets);
  });
}

}  // namespace

// The bounds are passed on to the server as the text the client sent. Only empty ones are refused
// here; the number in them is not checked.
long CQVUser::HandleLoadOldMeetingRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string from = QVJsonUtility::GetString(params.data, "FROM_TIMESTAMP");
  const std::string to = QVJsonUtility::GetString(params.data, "TO_TIMESTAMP");
  if (from.empty() || to.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, kNeedWindow);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequest(request, reply.request(), USER_REQUEST_READ_SESSIONS);
  AddReadWindow(*request, from, to);
  return SendForReply(request, reply);
}

long CQVUser::HandleLoadDurationMeetingsRequest(const JsonRequestParameters& params, QVReply& reply) {
  const uint64_t from = QVJsonUtility::GetUInt64(params.data, "from_timestamp");
  const uint64_t to = QVJsonUtility::GetUInt64(params.data, "to_timestamp");
  const bool include_old = QVJsonUtility::GetBool(params.options, "include_old_zmeets");
  if (from == 0 || to == 0) return reply.Fail(QVDetailCode::kInvalidProperty, kNeedWindow);
  // The span grows to cover each window asked for, and a start of 0 means none has been asked for
  // yet. A span of 100 to 200 becomes 50 to 200 after a request for 50 to 150.
  if (m_DurationMeetsStart == 0 || m_DurationMeetsStart > from) m_DurationMeetsStart = from;
  if (m_DurationMeetsEnd < to) m_DurationMeetsEnd = to;
  // The server is asked only if the window reaches back to the old-meets mark. While the mark is
  // still 0 this cannot be true, because a from of 0 was refused above.
  if (include_old && from <= m_OldMeetsBefore) {
    auto tag = std::make_shared<CQVResponseTag>();
    // OnLoadDurationMeetingsCallback takes the start of the window from this tag, and the end from
    // the original request.
    tag->SetVariant("from_timestamp", CQVVariant(static_cast<int64_t>(from)));
    ClientRequestPtr request;
    QVClientRequests::NewClientRequest(request, reply.request(), USER_REQUEST_READ_SESSIONS);
    // The read stops at the mark, since later meets are known locally. With a mark of 300, a
    // request for 100 to 500 reads 100 to 300 from the server, and the callback adds the local
    // meets.
    AddReadWindow(*request, std::to_string(from), std::to_string(std::min(to, m_OldMeetsBefore)));
    return SendForReply(request, reply, tag);
  }
  return AnswerMeets(reply, CollectLocalMeets(from, to));
}

std::vector<QVJsonUtility::IdPair> CQVUser::CollectLocalMeets(uint64_t from, uint64_t to) {
  std::vector<CQVUserBoardPtr> timed;
  std::vector<CQVUserBoardPtr> recurring;
  // Done before the handler is checked, so the meet boards and the old-meets mark that
  // CollectMeetsOfPeriod sets are updated even if there is no handler and the result is empty.
  CollectMeetsOfPeriod(from, to, timed, recurring);
  std::vector<QVJsonUtility::IdPair> meets;
  if (!m_pPeriodicMeetHandler) return meets;
  std::list<CQVUserBoardPtr> single(timed.begin(), timed.end());
  std::list<CQVUserBoardPtr> series(recurring.begin(), recurring.end());
  std::list<CQVUserBoardPtr> result;
  m_pPeriodicMeetHandler->RetrieveDurationMeets(from, to, single, series, result);
  for (const CQVUserBoardPtr& meet : result) {
    if (meet) meets.emplace_back(meet->GetId(), meet->GetInnerBoardId());
  }
  return meets;
}

CQVUserBoardPtr CQVUser::MeetBoardOf(const UserBoard& entry) {
  // A reference to the map slot, so the assignment below fills the map itself. A board that is
  // already there is returned as it is and is not updated from the entry.
  CQVUserBoardPtr& board = m_MeetBoards[entry.sequence()];
  if (!board) {
    // No owning user: the entry is no list entry of the user's record.
    board = std::make_shared<CQVUserBoard>(std::weak_ptr<IQVEntryBoard>(), std::weak_ptr<CQVUser>(), entry);
  }
  AddItemObject(board);
  return board;
}

void CQVUser::OnLoadOldMeetingCallback(const ClientResponse* response, QVReply& reply) {
  // The null test has to come first, because IsSuccess is given the dereferenced response.
  if (!response || !qvkit::IsSuccess(*response)) {
    if (response) qvkit::FailFromResponse(reply, *response, QVFailurePolicy::kDetailElseCode);
    else reply.Fail(QVDetailCode::kNotFound, "response not found");
    return;
  }
  // Starts as a JSON null and becomes an array on the first append, so a window without meets is
  // answered with old_meet_array null, not [].
  Json::Value meets;
  for (const UserBoard& entry : response->object().user().boards()) {
    if (entry.is_deleted()) continue;
    const std::string id = MeetBoardOf(entry)->GetId();
    // An entry without an item id is left out, as the client would have nothing to refer to it by.
    if (id.empty()) continue;
    Json::Value element;
    element["old_meet_id"] = id;
    meets.append(element);
  }
  reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response_json) {
    QVJsonUtility::SetSuccessResponse(request, response_json);
    (*response_json)["data"]["old_meet_array"] = meets;
  });
}

void CQVUser::OnLoadDurationMeetingsCallback(const ClientResponse* response, const CQVResponseTag& tag,
                                            QVReply& reply) {
  const uint64_t to = QVJsonUtility::GetUInt64(JsonRequestParameters(reply.request()).data, "to_timestamp");
  const auto from = static_cast<uint64_t>(tag.GetVariant("from_timestamp").Int64Value());
  // Keyed by item id, so a meet that is both known locally and returned by the server is answered
  // once. The answer comes out in id order, not by time.
  std::map<std::string, std::string> found;
  // True if the window ends after the mark. With a mark of 300, a window up to 500 is answered
  // even if the server read failed, while one up to 300 passes the failure on.
  if (m_OldMeetsBefore != 0 && m_OldMeetsBefore < to) {
    // Part of the window is known locally: answered whatever the server said.
    for (const auto& [id, inner_id] : CollectLocalMeets(from, to)) found[id] = inner_id;
  } else if (!response || !qvkit::IsSuccess(*response)) {
    if (response) qvkit::FailFromResponse(reply, *response, QVFailurePolicy::kDetailElseCode);
    else reply.Fail(QVDetailCode::kNotFound, "response not found");
    return;
  }
  // Tested again because the local branch above is also taken when there is no response at all.
  if (response) {
    for (const UserBoard& entry : response->object().user().boards()) {
      if (entry.is_deleted()) continue;
      // Has to be read before MeetBoardOf, which fills the slot and would make every board look
      // known.
      const bool made = m_MeetBoards.count(entry.sequence()) == 0;
      CQVUserBoardPtr board = MeetBoardOf(entry);
      if (made) board->SetUserBoard(entry);
      found[board->GetId()] = board->GetInnerBoardId();
    }
  }
  AnswerMeets(reply, std::vector<QVJsonUtility::IdPair>(found.begin(), found.end()));
}

void CQVUser::OnGetUserBoardByMeetKeyCallback(const ClientResponse* response, const CQVResponseTag& tag,
                                             QVReply& reply) {
  // A successful response without a board is treated as a failure too, as there is nothing to
  // build the user board from.
  if (!response || !response->object().has_board() || !qvkit::IsSuccess(*response)) {
    if (response) qvkit::FailFromResponse(reply, *response, QVFailurePolicy::kDetailElseCode);
    else reply.Fail(QVDetailCode::kNotFound, "response not found");
    return;
  }
  const Board& board = response->object().board();
  const std::string key = "meet-" + board.id();
  const bool fetch_latest = tag.HasVariant("fetch_latest") && tag.GetVariant("fetch_latest").BoolValue();
  CQVUserBoardPtr user_board = GetUserBoardByBoardId(board.id());
  // With fetch_latest a new board is made from the response even if the user already has one;
  // otherwise the known board is answered. Board id "B7" gives the key "meet-B7".
  if (fetch_latest || !user_board) {
    QV_SLOG_WARN("user board not found");
    auto record = std::make_shared<UserBoard>();
    *record->mutable_board() = board;
    user_board = std::make_shared<CQVUserBoard>(std::weak_ptr<IQVEntryBoard>(), std::weak_ptr<CQVUser>(), *record);
    SaveItemObject(user_board, key);
    // The record is kept by the user under the same key as the item made from it.
    m_MeetKeyUserBoards[key] = record;
  }
  const std::string item_id = user_board->GetId();
  const std::string inner_id = user_board->GetInnerBoardId();
  reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response_json) {
    QVJsonUtility::SetSuccessResponse(request, response_json);
    (*response_json)["data"]["id"] = item_id;
    (*response_json)["data"]["board_id"] = inner_id;
  });
}

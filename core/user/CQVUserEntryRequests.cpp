// The signed-in user's board look-ups answered from what it holds, and the
// clearing of a binder's unread badge: answered at once, told to the server
// afterwards, one recorded board at a time.
#include <algorithm>
#include <chrono>
#include <iterator>
#include <list>
#include <map>
#include <string_view>
#include <vector>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/cache/QVOfflineCacheMgr.h"
#include "core/group/CQVGroup.h"
#include "core/group/CQVGroupUser.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/Singleton.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVFailurePolicy.h"
#include "core/user/CQVUser.h"
#include "core/user/UserListNames.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserGroup.h"
#include "core/useritems/IBoardCategory.h"
#include "platform/MainLoop.h"

namespace {

constexpr char kClearBadgeType[] = "USER_CLEAR_USERBOARD_UNREAD_BADGE";
// A refused clear is sent again after a wait that starts here and doubles
// with each refusal in a row, up to the cap.
constexpr std::chrono::milliseconds kFirstBadgeRetry{500};
constexpr std::chrono::milliseconds kMaxBadgeRetry{60000};

QVOfflineCacheMgr* OfflineCache() { return quorvel::Singleton<QVOfflineCacheMgr>::Instance(); }

// The names a row of the popup shows, read through the entry's own getters:
// the entry's generic read finds a name in a table, makes a variant of the
// value, and for a field of the record walks the schema by reflection, for
// each name of each of thousands of entries at the popup's first read.
struct TimelineRead {
  const char* name;
  Json::Value (*read)(CQVUserBoard& board);
};

const TimelineRead kTimelineReads[] = {
    {"status", [](CQVUserBoard& board) { return Json::Value(static_cast<int>(board.GetUserBoard()->status())); }},
    {"is_meet", [](CQVUserBoard& board) { return Json::Value(board.IsMeet()); }},
    {"last_feed_timestamp",
     [](CQVUserBoard& board) {
       const Board& summary = board.GetUserBoard()->board();
       const uint64_t stamp = summary.feeds_size() > 0 ? summary.feeds(0).timestamp() : 0;
       return Json::Value(static_cast<Json::Int64>(stamp));
     }},
    {"feed_unread_count",
     [](CQVUserBoard& board) { return Json::Value(static_cast<Json::Int64>(board.GetFeedUnreadCount())); }},
    // Only an organisation's board knows the name; on any other entry it
    // names no field of the record, which reads as no value.
    {"is_org_public_board",
     [](CQVUserBoard& board) { return board.IsGroupBoard() ? Json::Value(true) : Json::Value(); }},
};

// A requested name with its own read, or null for the generic read.
struct TimelineColumn {
  std::string name;
  const TimelineRead* own;
};

std::vector<TimelineColumn> TimelineColumns(const std::list<std::string>& names) {
  std::vector<TimelineColumn> columns;
  for (const std::string& name : names) {
    const auto own = std::find_if(std::begin(kTimelineReads), std::end(kTimelineReads),
                                  [&name](const TimelineRead& row) { return name == row.name; });
    columns.push_back({name, own == std::end(kTimelineReads) ? nullptr : own});
  }
  return columns;
}

// The entry's ids, then its values in the order of the names, so that a name
// that is one of the ids replaces it. Keys known here are static, which the
// row does not copy.
Json::Value TimelineRow(CQVUserBoard& board, const std::string& object_id, const std::vector<TimelineColumn>& columns) {
  Json::Value row(Json::objectValue);
  row[Json::StaticString("id")] = board.GetId();
  row[Json::StaticString("board_id")] = board.GetInnerBoardId();
  row[Json::StaticString("real_board_id")] = board.GetBoardId();
  for (const TimelineColumn& column : columns) {
    if (column.own) {
      row[Json::StaticString(column.own->name)] = column.own->read(board);
      continue;
    }
    // The list is complete now: a value still downloading reads as it
    // stands, and no later answer follows for this request.
    long ignored = QV_RESULT_ANSWERED;
    Json::Value value;
    QVJsonUtility::VariantToJson(board.GetProperty("", object_id, board.GetId(), column.name, ignored), value);
    row[column.name] = std::move(value);
  }
  return row;
}

long AnswerBoards(QVReply& reply, const std::vector<QVJsonUtility::IdPair>& boards) {
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetBoardsResponse(request, response, boards);
  });
}

}  // namespace

long CQVUser::HandleRetrieveTimelineRequest(const JsonRequestParameters& params, QVReply& reply) {
  const JsonValuePtr& request = reply.request();
  if (QVJsonUtility::GetBool(params.options, "is_subscribe")) {
    m_ListSubscribers.Subscribe(qvuser::kBoardsList, request, std::make_shared<Json::Value>());
  }
  std::list<std::string> names;
  QVJsonUtility::GetProperties(request, names);
  names.sort();
  names.unique();
  std::list<std::string> filters;
  QVJsonUtility::GetFilters(request, filters);
  const bool except_meet = std::find(filters.begin(), filters.end(), "except_meet") != filters.end();
  if (QVJsonUtility::GetBool(params.options, "show_org_public_board")) {
    m_bTimelineRequested = true;
    InitOrgPublicBoards();
  }
  // Listed in the order of their item ids; of two entries under one id the
  // later one counts.
  std::map<std::string_view, CQVUserBoard*> listed;
  for (const auto& [sequence, board] : m_UserBoards) {
    if (!board) continue;
    const bool active_meet = !except_meet && board->IsMeet() && board->IsActiveMeet();
    if (board->IsMeet() && !active_meet) continue;
    if (active_meet) RegisterActiveMeet(board);
    listed[board->GetId()] = board.get();
  }
  const std::string object_id = QVJsonUtility::GetObjectId(request);
  const std::vector<TimelineColumn> columns = TimelineColumns(names);
  Json::Value rows;
  for (const auto& [id, board] : listed) rows.append(TimelineRow(*board, object_id, columns));
  return reply.Answer([&](const JsonValuePtr& req, const JsonValuePtr& json) {
    QVJsonUtility::SetListResponse(req, json, qvuser::kBoardsList, "RESPONSE_SUCCESS", std::move(rows));
  });
}

long CQVUser::HandleRetrieveSharedTeamsRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string user_id = QVJsonUtility::GetString(params.data, "user_id");
  if (user_id.empty()) {
    QV_SLOG_ERROR("peer user id is required");
    return reply.Fail(QVDetailCode::kInvalidProperty, "peer user id is required");
  }
  std::list<std::string> ids;
  for (const auto& [sequence, team] : m_Teams) {
    if (!team || team->GetCategoryType() != IBoardCategory::kTeam) continue;
    const auto* record = dynamic_cast<const UserGroup*>(team->GetRecord());
    if (!record || record->is_deleted()) continue;
    std::shared_ptr<CQVGroup> group = LoadedGroup(team->GetGroupId());
    if (!group) continue;
    std::vector<std::shared_ptr<CQVGroupUser>> members;
    group->GetGroupUsers(members);
    const bool shared = std::any_of(members.begin(), members.end(), [&user_id](const auto& member) {
      return member && member->GetUserId() == user_id;
    });
    if (shared) ids.push_back(team->GetId());
  }
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetIdListResponse(request, response, "teams", "RESPONSE_SUCCESS", ids);
  });
}

long CQVUser::HandleRetrieveGetBoardRequest(const JsonRequestParameters& params, QVReply& reply) {
  const uint64_t sequence = QVJsonUtility::GetUInt64(params.data, "sequence");
  const std::string board_id = QVJsonUtility::GetString(params.data, "id");
  if (sequence == 0 && board_id.empty()) {
    QV_SLOG_ERROR("peer sequence is required");
    return reply.Fail(QVDetailCode::kInvalidProperty, "sequence or board id is required");
  }
  CQVUserBoardPtr board = sequence != 0 ? GetUserBoardBySequence(sequence) : GetUserBoardByBoardId(board_id);
  // A miss is answered too, so the caller never waits for an answer that
  // was not written.
  if (!board) return reply.Fail(QVDetailCode::kNotFound, "userboard not found");
  return AnswerBoards(reply, {{board->GetId(), board->GetInnerBoardId()}});
}

long CQVUser::HandleGetUserBoardByBoardIdRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string board_id = QVJsonUtility::GetString(params.data, "id");
  if (board_id.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "empty board id");
  CQVUserBoardPtr board = GetUserBoardByBoardId(board_id);
  const std::string item_id = board ? board->GetId() : std::string();
  const std::string inner_id = board ? board->GetInnerBoardId() : std::string();
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    (*response)["data"]["id"] = item_id;
    (*response)["data"]["board_id"] = inner_id;
    QVJsonUtility::SetSuccessResponse(request, response);
  });
}

long CQVUser::HandleClearUserBoardUnreadBadgeRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string item_id = QVJsonUtility::GetString(params.data, "userboard_id");
  if (item_id.empty()) {
    QV_SLOG_ERROR("missing userboard id in parameters");
    return reply.Fail(QVDetailCode::kInvalidProperty, "missing userboard id in parameters");
  }
  auto board = std::dynamic_pointer_cast<CQVUserBoard>(GetItemObject(item_id));
  if (!board) {
    QV_SLOG_ERROR("userboard not found in parameters");
    return reply.Fail(QVDetailCode::kInvalidProperty, "userboard not found in parameters");
  }
  const std::string board_id = board->GetBoardId();
  QVOfflineCacheMgr* cache = OfflineCache();
  if (cache && !cache->IsUnreadBadgeCleared(board_id)) cache->SetClearedUnreadBadge(board_id, params.request_id);
  reply.Succeed();
  // The answer is complete; what the server hears of it follows on its own.
  SendNextUnreadBadgeClear();
  return QV_RESULT_ANSWERED;
}

long CQVUser::SendNextUnreadBadgeClear() {
  QVOfflineCacheMgr* cache = OfflineCache();
  if (!cache || m_bBadgeClearWaiting || m_bBadgeClearAwaitsConnection) return QV_RESULT_ANSWERED;
  for (;;) {
    const auto [board_id, request_id] = cache->GetFirstClearedUnreadBadge();
    if (board_id.empty() || request_id.empty()) return QV_RESULT_ANSWERED;
    CQVUserBoardPtr board = GetUserBoardByBoardId(board_id);
    if (!board) {
      cache->RemoveClearedUnreadBadge(board_id);
      continue;
    }
    User payload;
    UserBoard* entry = payload.add_boards();
    entry->set_sequence(board->GetSequence());
    entry->set_accessed_time(0);
    auto tag = std::make_shared<CQVResponseTag>();
    tag->request_type = kClearBadgeType;
    tag->request_id = request_id;
    tag->SetVariant("id", CQVVariant(board_id));
    ClientRequestPtr request;
    QVClientRequests::NewClientRequestWithUser(request, nullptr, USER_REQUEST_UPDATE_USER_BOARD_ENTER, payload);
    const int sent = SendFollowUp(request, tag);
    if (sent == QV_RESULT_DISCONNECTED) m_bBadgeClearAwaitsConnection = true;
    return sent;
  }
}

void CQVUser::OnUnreadBadgeClearAnswer(const ClientResponse* response, const CQVResponseTag& tag) {
  if (response && qvkit::IsSuccess(*response)) {
    m_BadgeClearFailures = 0;
    const CQVVariant id = tag.GetVariant("id");
    if (id.m_nType != VARIANT_TYPE_STRING) return;
    if (QVOfflineCacheMgr* cache = OfflineCache()) cache->RemoveClearedUnreadBadge(id.StringValue());
    SendNextUnreadBadgeClear();
    return;
  }
  if (!response || response->code() == RESPONSE_ERROR_DISCONNECTED) {
    // Sent again once the server is heard from (ResumeUnreadBadgeClears).
    m_bBadgeClearAwaitsConnection = true;
    return;
  }
  std::shared_ptr<MainLoop> loop = MainLoop::Current();
  if (!loop || m_bBadgeClearWaiting) return;
  const int doublings = std::min(m_BadgeClearFailures, 16);
  ++m_BadgeClearFailures;
  const auto delay = std::min(kMaxBadgeRetry, kFirstBadgeRetry * (1 << doublings));
  m_bBadgeClearWaiting = true;
  loop->PostDelayed(delay, [weak = weak_from_this()] {
    std::shared_ptr<CQVUser> user = weak.lock();
    if (!user) return;
    user->m_bBadgeClearWaiting = false;
    user->SendNextUnreadBadgeClear();
  });
}

void CQVUser::ResumeUnreadBadgeClears() {
  if (!m_bBadgeClearAwaitsConnection) return;
  m_bBadgeClearAwaitsConnection = false;
  SendNextUnreadBadgeClear();
}

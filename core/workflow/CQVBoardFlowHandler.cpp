/*
 * Keeps the flows of one board: a map from client uuid to flow, a second map from base object id
 * to flow, and the feeds linked to each client uuid. GetOrCreateFlowIfNotExist is the centre: it
 * finds a flow or builds one from a base object, and OnFlowCreated then enters it in both maps and
 * among the board's items. OnFlowRemoved takes these entries out again. The board is held weakly,
 * so methods that need it lock it first and give up when it is gone.
 */
#include "core/workflow/CQVBoardFlowHandler.h"

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/board/IQVBoardItems.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVBoardResource.h"
#include "core/file/CQVFile.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/reflection/CProtoBase.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVRequestTable.h"
#include "core/user/IQVSignedInUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/IQVEntryBoard.h"
#include "core/workflow/CQVFlow.h"

namespace {

// A file's conversion has ended, one way or another.
bool IsConversionOver(CQVFile& file) {
  // Every status numbered from CONVERTED upwards counts as over, so the order of the enum matters
  // here. A file without an original resource or without its record counts as still converting.
  CQVBoardResourcePtr original = file.GetOriginalResource();
  const BoardResource* record = original ? original->GetBoardResource() : nullptr;
  return record && record->status() >= BOARD_RESOURCE_STATUS_CONVERTED;
}

}  // namespace

CQVBoardFlowHandler::CQVBoardFlowHandler(std::weak_ptr<IQVBoardHost> board) : m_board(std::move(board)) {}

// Empties the maps only. Unlike OnFlowRemoved, it does not touch the board's items or feeds.
void CQVBoardFlowHandler::Clear() {
  m_flowFeeds.clear();
  m_flows.clear();
  m_flowsByBaseObject.clear();
}

// Gives null once the board is gone, even if the map still holds the flow.
CQVFlowPtr CQVBoardFlowHandler::GetFlowByClientUuid(const std::string& client_uuid) {
  if (!m_board.lock()) {
    QV_SLOG_ERROR("illegal board state");
    return nullptr;
  }
  auto it = client_uuid.empty() ? m_flows.end() : m_flows.find(client_uuid);
  return it == m_flows.end() ? nullptr : it->second;
}

// Needs no board. An empty id finds nothing, because AddFlowByBaseObjectId does not store one.
CQVFlowPtr CQVBoardFlowHandler::GetFlowByBaseObjectId(const std::string& object_id) {
  auto it = m_flowsByBaseObject.find(object_id);
  return it == m_flowsByBaseObject.end() ? nullptr : it->second;
}

// Takes one of two routes. With a client uuid it only looks up and does not create, whatever the
// base is. Without one it checks the base, looks for a flow already known for it and only then
// makes a new one.
CQVFlowPtr CQVBoardFlowHandler::GetOrCreateFlowIfNotExist(const std::string& client_uuid, const QVItemObjectPtr& base,
                                                          const CQVFeedPtr& feed, uint64_t sequence, bool created) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board) {
    QV_SLOG_ERROR("illegal board state");
    return nullptr;
  }
  if (!client_uuid.empty()) {
    // Only a flow already registered is found this way; one found for a base
    // just made points at that base from now on.
    CQVFlowPtr flow = GetFlowByClientUuid(client_uuid);
    if (created && base && flow) flow->SetBaseObjectId(base->GetId());
    return flow;
  }
  if (!base) return nullptr;
  // Sequence 0 marks an object as offline; "created" lets such a base through. This check and the
  // next come before the look-up by base, so a base that fails them gives null even when a flow is
  // known for it.
  if (base->GetSequence() == 0 && !created) {
    QV_SLOG_WARN("cannot create flow on a offline object");
    return nullptr;
  }
  if (auto file = std::dynamic_pointer_cast<CQVFile>(base); file && !IsConversionOver(*file)) {
    QV_SLOG_ERROR("cannot create flow while file still converting");
    return nullptr;
  }
  // The feed is examined after this, so an offline feed bars only a new flow. When a known flow is
  // returned, the feed is not linked to it.
  if (CQVFlowPtr known = GetFlowByBaseObjectId(base->GetId())) return known;
  if (feed && feed->GetSequence() == 0) {
    QV_SLOG_ERROR("cannot create flow on offline feed");
    return nullptr;
  }
  auto flow = std::make_shared<CQVFlow>(board, base, sequence, created);
  // Enters the flow under its own client uuid, among the board's items and under the base id that
  // the flow itself reports.
  OnFlowCreated(flow->GetClientUuid(), flow);
  // Made for this base: found by it from now on.
  AddFlowByBaseObjectId(base->GetId(), flow);
  if (feed) AddFlowFeed(flow->GetClientUuid(), feed);
  auto user_board = std::dynamic_pointer_cast<CQVUserBoard>(base);
  std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  // For a base that is not a user board the cast gives null and the step is skipped. Both the
  // flow's sequence and the user board's must be non-zero.
  if (sequence != 0 && user_board && user_board->GetSequence() != 0 && me) {
    me->SetFlowBaseBoard(user_board->GetSequence(), board->GetBoardId());
  }
  return flow;
}

// The empty client uuid selects the route that can create. With "created" false, an item whose
// sequence is 0 gives null.
CQVFlowPtr CQVBoardFlowHandler::GetOrCreateFlowForItemObject(const QVItemObjectPtr& base) {
  return GetOrCreateFlowIfNotExist(std::string(), base, nullptr, 0, false);
}

std::string CQVBoardFlowHandler::SessionFlowClientUuid(const std::string& board_id, uint64_t session_sequence) {
  return CQVFlow::SessionFlowClientUuid(board_id, session_sequence);
}

// A live session is found through its client uuid, a deleted one by a search over the flows. Both
// need the session record in the board's content and a signed-in user, else the result is null.
CQVFlowPtr CQVBoardFlowHandler::GetFlowBySessionSequence(uint64_t session_sequence) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board) {
    QV_SLOG_ERROR("illegal board state");
    return nullptr;
  }
  const BoardSession* session =
      CProtoBase::GetObjectFromRepeatedObjects(board->GetContent().sessions(), session_sequence);
  std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  if (!session || !me) return nullptr;
  if (!session->is_deleted()) {
    // A live session's flow is registered under the text made of the board
    // and the session: only a flow that was registered is found. When the
    // user holds no entry of the meeting's board, an entry made from the
    // session is kept under the same text (made once) and the flow is based
    // on it.
    const std::string client_uuid = SessionFlowClientUuid(board->GetBoardId(), session->sequence());
    CQVUserBoardPtr meet = me->GetUserBoardByBoardId(session->session().board_id(), true);
    const bool kept = !meet;
    if (kept) meet = me->FindUserBoardItem(client_uuid);
    if (!meet) {
      meet = std::make_shared<CQVUserBoard>(std::dynamic_pointer_cast<IQVEntryBoard>(board), *session);
      me->SaveUserBoardItem(client_uuid, meet);
    }
    // "kept" is passed as "created": when the entry is one stored under the session's text, a flow
    // found by the client uuid is pointed at that entry. With a non-empty client uuid this call
    // does not make a flow.
    return GetOrCreateFlowIfNotExist(client_uuid, meet, nullptr, session->sequence(), kept);
  }
  // A deleted session's flow is the one based on that session, whatever its
  // client uuid; of several, the least client uuid, so the answer is stable.
  const std::pair<const std::string, CQVFlowPtr>* found = nullptr;
  for (const auto& entry : m_flows) {
    const CQVFlowPtr& flow = entry.second;
    if (!flow || flow->GetBaseObjectType() != FLOW_BASE_OBJECT_SESSION) continue;
    const Board& base = flow->GetBaseObjectBoard();
    if (base.sessions_size() == 0 || base.sessions(0).sequence() != session_sequence) continue;
    // Comparing the keys makes the answer independent of the order in which the map is walked: of
    // "b2" and "a7", "a7" is returned.
    if (!found || entry.first < found->first) found = &entry;
  }
  return found ? found->second : nullptr;
}

// The first flow registered under a client uuid stays; a second one is dropped with a warning. The
// board is checked before the first write, so a missing board leaves the maps unchanged.
void CQVBoardFlowHandler::OnFlowCreated(const std::string& client_uuid, const CQVFlowPtr& flow) {
  if (client_uuid.empty() || !flow) return;
  if (m_flows.count(client_uuid)) {
    QV_SLOG_WARN("flow %s exists.", client_uuid.c_str());
    return;
  }
  IQVBoardHostPtr board = m_board.lock();
  if (!board) {
    QV_SLOG_ERROR("illegal board state");
    return;
  }
  m_flows[client_uuid] = flow;
  board->SaveItemObject(flow, client_uuid);
  AddFlowByBaseObjectId(flow->GetBaseObjectId(), flow);
}

void CQVBoardFlowHandler::OnFlowRemoved(const std::string& client_uuid) {
  IQVBoardHostPtr board = m_board.lock();
  if (client_uuid.empty()) return;
  if (!board) {
    QV_SLOG_ERROR("illegal board state");
    return;
  }
  // The base object id is known only from the flow, so the second map is cleaned while m_flows
  // still holds it.
  auto it = m_flows.find(client_uuid);
  if (it != m_flows.end() && it->second) RemoveFlowByBaseObjectId(it->second->GetBaseObjectId());
  // Also removes the feeds from the board. For an unknown client uuid this and the steps below
  // still run.
  DeleteFlowFeeds(client_uuid);
  m_flows.erase(client_uuid);
  board->RemoveItemObjectById(client_uuid);
}

// A later flow for the same object id replaces the earlier one in this map; m_flows is not
// affected.
void CQVBoardFlowHandler::AddFlowByBaseObjectId(const std::string& object_id, const CQVFlowPtr& flow) {
  if (!object_id.empty() && flow) m_flowsByBaseObject[object_id] = flow;
}

void CQVBoardFlowHandler::RemoveFlowByBaseObjectId(const std::string& object_id) {
  if (!object_id.empty()) m_flowsByBaseObject.erase(object_id);
}

// The entry is made on first use, without a check that a flow is registered under this client
// uuid.
void CQVBoardFlowHandler::AddFlowFeed(const std::string& client_uuid, const CQVFeedPtr& feed) {
  if (!client_uuid.empty() && feed) m_flowFeeds[client_uuid].insert(feed);
}

// Only unlinks the feed, which stays on the board. An entry that becomes empty remains in the map.
void CQVBoardFlowHandler::RemoveFlowFeed(const std::string& client_uuid, const CQVFeedPtr& feed) {
  auto it = m_flowFeeds.find(client_uuid);
  if (it != m_flowFeeds.end()) it->second.erase(feed);
}

// Appends to the list, so what the caller already has in it stays.
void CQVBoardFlowHandler::GetFlowFeeds(const std::string& client_uuid, std::list<CQVFeedPtr>& out) {
  auto it = m_flowFeeds.find(client_uuid);
  if (it != m_flowFeeds.end()) out.insert(out.end(), it->second.begin(), it->second.end());
}

// Takes the feeds off the board as well as out of the map. Without a board neither happens, so the
// links stay.
void CQVBoardFlowHandler::DeleteFlowFeeds(const std::string& client_uuid) {
  IQVBoardHostPtr board = m_board.lock();
  if (!board) {
    QV_SLOG_ERROR("illegal board state");
    return;
  }
  auto it = m_flowFeeds.find(client_uuid);
  if (it == m_flowFeeds.end()) return;
  for (const CQVFeedPtr& feed : it->second) board->GetItems()->RemoveFeed(feed);
  m_flowFeeds.erase(it);
}

void CQVBoardFlowHandler::GetFlows(std::list<CQVFlowPtr>& out) {
  for (const auto& [client_uuid, flow] : m_flows) out.push_back(flow);
}

long CQVBoardFlowHandler::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request,
                                           JsonValuePtr& response) {
  // Built on the first call and then shared by all handlers. It holds pointers to member
  // functions, which is why Dispatch also gets the handler to call them on.
  static const QVRequestTable<CQVBoardFlowHandler> table("Unsupported request type [%s] in BoardFlowHandler", {
      {"GET_FLOW_FROM_ITEMOBJECT", &CQVBoardFlowHandler::HandleGetFlowByItemObjectRequest},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

// Turns an item id into a flow id. The request is more than a query: when the item has no flow
// yet, one may be created and registered.
long CQVBoardFlowHandler::HandleGetFlowByItemObjectRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string item_id = QVJsonUtility::GetString(params.data, "item_id");
  if (item_id.empty()) {
    QV_SLOG_ERROR("empty item_id.");
    return reply.Fail(QVDetailCode::kInvalidProperty, "empty item_id.");
  }
  // A missing board is not yet an error: the signed-in user's items are searched next, as they are
  // when the board does not know the id.
  IQVBoardHostPtr board = m_board.lock();
  QVItemObjectPtr item = board ? board->GetItemObject(item_id) : nullptr;
  if (!item) {
    std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
    item = me ? me->GetItemObject(item_id) : nullptr;
  }
  if (!item) {
    QV_SLOG_ERROR("item object not found.");
    return reply.Fail(QVDetailCode::kInvalidProperty, "item object not found.");
  }
  // OnFlowCreated saves flows among the board's items, so the id may already name a flow, which is
  // then answered as it is. Other items go through the checks of GetOrCreateFlowIfNotExist, and a
  // refusal there ends in the failure below.
  CQVFlowPtr flow = std::dynamic_pointer_cast<CQVFlow>(item);
  if (!flow) flow = GetOrCreateFlowForItemObject(item);
  if (!flow) {
    QV_SLOG_ERROR("failed to get flow object.");
    return reply.Fail(QVDetailCode::kInvalidProperty, "failed to get flow object.");
  }
  const std::string flow_id = flow->GetId();
  return reply.Answer([&flow_id](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetSuccessResponse(request, response);
    (*response)["data"]["flow_id"] = flow_id;
  });
}

// The board's import of a file that one of the user's file agents offers: the
// agent uploads it into this board when the server forwards the request.
#include "boarddef.pb.h"
#include "core/agent/CQVAgent.h"
#include "core/agent/CQVAgentEntry.h"
#include "core/agent/QVAgentContext.h"
#include "core/board/CQVBoard.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVServerCall.h"
#include "core/user/IQVSignedInUser.h"

// Turns two item ids from the request into one agent upload request for this board. Both ids are
// resolved through the signed-in user and checked by type before anything is built, so bad input
// is answered with kBadRequest and nothing is sent. The request goes straight out rather than
// through the board's change queue, so it is not stored for a later resend.
long CQVBoard::HandleBoardImportAgentResource(const JsonRequestParameters& params, QVReply& reply) {
  const std::string entry_id = QVJsonUtility::GetString(params.data, "entry_id");
  const std::string agent_id = QVJsonUtility::GetString(params.data, "agent_id");
  if (entry_id.empty() || agent_id.empty()) {
    return reply.Fail(QVDetailCode::kBadRequest, "can't find entry_id or agent id");
  }
  std::shared_ptr<IQVSignedInUser> user = IQVSignedInUser::Current();
  // With nobody signed in both lookups give null, which ends in the same failure as an unknown id.
  QVItemObjectPtr entry_item = user ? user->GetItemObject(entry_id) : nullptr;
  QVItemObjectPtr agent_item = user ? user->GetItemObject(agent_id) : nullptr;
  if (!entry_item || !agent_item) return reply.Fail(QVDetailCode::kBadRequest, "can't find entry or agent by itemid");
  // An id can resolve to an item of another kind: with the two ids swapped, both casts give null
  // and the request is refused.
  auto item = std::dynamic_pointer_cast<CQVAgentEntry>(entry_item);
  auto agent = std::dynamic_pointer_cast<CQVAgent>(agent_item);
  if (!item || !agent) return reply.Fail(QVDetailCode::kBadRequest, "can't find entry or agent");
  Board board;
  board.set_id(m_boardId);
  Entry entry;
  entry.set_agent_id(agent->GetAgentId());
  entry.set_parent_path(item->GetPath());
  // Signed once both fields are set and before the entry goes into the request; the name matches
  // the request type sent below.
  agent->SignEntry(entry, "AGENT_REQUEST_UPLOAD_RESOURCE");
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoardAndEntry(request, reply.request(), AGENT_REQUEST_UPLOAD_RESOURCE, board,
                                                      entry);
  // Tagged as the import, so that its answer carries the new file.
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = "BOARD_IMPORT_AGENT_RESOURCE";
  // The weak pointer keeps a waiting request from holding the board alive.
  return qvkit::SendDirect(QVCoreServices::Sender(),
                           std::weak_ptr<IClientResponseDelegate>(shared_from_this()), request, tag, reply,
                           m_PendingRequests);
}

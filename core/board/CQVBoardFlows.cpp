// The board's flows: the item a flow is based on, resolved from the small
// board message that names it, per kind of base object; and the flows
// following the server's changes of the board.
#include <list>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardMessage.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVFile.h"
#include "core/object/CQVObjectUtility.h"
#include "core/page/CQVPage.h"
#include "core/reflection/CProtoBase.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/user/IQVSignedInUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/workflow/CQVBoardFlowHandler.h"
#include "core/workflow/CQVFlow.h"
#include "core/workflow/CQVTransaction.h"

namespace {

// The first live file, searched through live folders, whose original
// resource is that sequence.
const BoardPageGroup* FileWithOriginal(const google::protobuf::RepeatedPtrField<BoardPageGroup>& files,
                                       const google::protobuf::RepeatedPtrField<BoardFolder>& folders,
                                       uint64_t resource) {
  // Files at this level are tried before a folder is opened, so when a top-level file and a file
  // in a folder share one original, the top-level file is returned.
  for (const BoardPageGroup& file : files) {
    if (!file.is_deleted() && file.original() == resource) return &file;
  }
  for (const BoardFolder& folder : folders) {
    // A deleted folder takes its whole subtree out of the search, live files inside it included.
    if (folder.is_deleted()) continue;
    if (const BoardPageGroup* found = FileWithOriginal(folder.files(), folder.folders(), resource)) return found;
  }
  return nullptr;
}

// A session of the content holding the same meeting (key, and board id when
// it names one) as the base session, live and tied to a meeting board.
const BoardSession* SessionOfSameMeeting(const Board& content, const std::string& key,
                                         const std::string& meet_board_id) {
  for (const BoardSession& candidate : content.sessions()) {
    if (!candidate.has_session() || candidate.session().session_key().empty()) continue;
    // A candidate that names no board passes here and is judged by its key alone; one that names a
    // different board is another meeting, even if the key is the same.
    if (!candidate.session().board_id().empty() && candidate.session().board_id() != meet_board_id) continue;
    if (candidate.session().session_key() != key) continue;
    // The record is looked up again by its sequence and must be live and name a board, because the
    // caller uses that board id to find the user's entry.
    const BoardSession* again = CProtoBase::GetObjectFromRepeatedObjects(content.sessions(), candidate.sequence());
    if (again && !again->is_deleted() && !again->session().board_id().empty()) return again;
  }
  return nullptr;
}

}  // namespace

// BuildTransactions has to run before the lookup, since the map is what it prepares. The key is
// the decimal text of the sequence: 42 is sought as "42". Sequence 0 names no transaction and
// gives null.
CQVTransactionPtr CQVBoard::GetTransaction(uint64_t sequence) {
  if (sequence == 0) return nullptr;
  BuildTransactions();
  auto it = m_transactions.find(std::to_string(sequence));
  return it == m_transactions.end() ? nullptr : it->second;
}

// Reads the first entry of the field that fits the type; a missing entry or an unlisted type gives
// null. `client_uuid` is an optional output, emptied at once so that no old value survives, and
// set on the session path alone.
QVItemObjectPtr CQVBoard::GetFlowBaseObject(CQVFlowBaseObjectType type, const Board& base, std::string* client_uuid) {
  if (client_uuid) client_uuid->clear();
  switch (type) {
    case FLOW_BASE_OBJECT_COMMENT:
      if (base.comments_size() == 0) return nullptr;
      return GetComment(base.comments(0).sequence(), base.comments(0).client_uuid());
    case FLOW_BASE_OBJECT_PAGE:
      if (base.pages_size() == 0) return nullptr;
      return GetPage(base.pages(0).sequence(), base.pages(0).client_uuid());
    case FLOW_BASE_OBJECT_POSITION_COMMENT: {
      if (base.pages_size() == 0 || base.pages(0).comments_size() == 0) return nullptr;
      // A comment placed on a page is owned by that page, so the page is resolved first and then
      // asked; the board's own GetComment is not consulted.
      CQVPagePtr page = GetPage(base.pages(0).sequence(), base.pages(0).client_uuid());
      const BoardComment& comment = base.pages(0).comments(0);
      return page ? page->GetComment(comment.sequence(), comment.client_uuid()) : nullptr;
    }
    case FLOW_BASE_OBJECT_SIGNATURE:
      return base.signatures_size() == 0 ? nullptr : GetSignature(base.signatures(0).sequence());
    case FLOW_BASE_OBJECT_TRANSACTION:
      return base.transactions_size() == 0 ? nullptr : GetTransaction(base.transactions(0).sequence());
    case FLOW_BASE_OBJECT_FILE:
      return GetFlowBaseFile(base);
    case FLOW_BASE_OBJECT_SESSION:
      return GetFlowBaseSession(base, client_uuid);
    default:
      return nullptr;
  }
}

// Three tries in order: the named file itself, the file of the message's first page, then the file
// made from its first resource. A message with pages stops at the second try: when that page is
// not found the result is null, and the resource is not looked at.
QVItemObjectPtr CQVBoard::GetFlowBaseFile(const Board& base) {
  const BoardPageGroup* first = nullptr;
  CQVBoardMessage::GetFirstFile(base, &first);
  if (!first) return nullptr;
  if (CQVFilePtr file = GetFile(first->sequence(), first->client_uuid())) return file;
  if (base.pages_size() > 0) {
    CQVPagePtr page = GetPage(base.pages(0).sequence(), base.pages(0).client_uuid());
    return page ? page->GetFile() : nullptr;
  }
  if (base.resources_size() == 0) return nullptr;
  const Board& content = GetContent();
  // The message gives the resource's number, not the file's. For resource 31, a live file with
  // sequence 12 and original 31 matches, and GetFile is then asked for 12.
  const BoardPageGroup* file = FileWithOriginal(content.page_groups(), content.folders(), base.resources(0).sequence());
  return file ? GetFile(file->sequence(), file->client_uuid()) : nullptr;
}

// The result is the signed-in user's entry for the meeting board, not an object of the session, so
// without a signed-in user there is none.
QVItemObjectPtr CQVBoard::GetFlowBaseSession(const Board& base, std::string* client_uuid) {
  std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  if (base.sessions_size() == 0 || !me) return nullptr;
  const BoardSession& named = base.sessions(0);
  const Board& content = GetContent();
  const BoardSession* full = CProtoBase::GetObjectFromRepeatedObjects(content.sessions(), named.sequence());
  const std::string key = named.has_session() ? named.session().session_key() : std::string();
  // This board may not hold the session under the number given; another session with the same
  // meeting key can still lead to the meeting board.
  if (!full && !key.empty()) {
    const std::string meet_board_id = named.session().board_id();
    if (const BoardSession* same = SessionOfSameMeeting(content, key, meet_board_id))
      return me->GetUserBoardByBoardId(same->session().board_id(), false);
  }
  if (!full || full->is_deleted()) {
    QV_SLOG_ERROR("fullSession is null");
    return nullptr;
  }
  // The meeting's flow, once made, is found again under its own name.
  const std::string flow_uuid = CQVBoardFlowHandler::SessionFlowClientUuid(GetBoardId(), full->sequence());
  // The uuid is handed out only if the handler already holds that flow. This comes before the
  // checks below, so the output can be set even when the method returns null.
  if (client_uuid && GetFlowHandler()->GetFlowByClientUuid(flow_uuid)) *client_uuid = flow_uuid;
  const std::string& meet_board = full->session().board_id();
  if (meet_board.empty()) return nullptr;
  if (CQVUserBoardPtr entry = me->GetUserBoardByBoardId(meet_board, false)) return entry;
  return me->GetUserBoardForSession(shared_from_this(), full);
}

// Asking for the id can make the flow as a side effect. An empty string means that there is no
// flow for the item.
std::string CQVBoard::GetFlowIdForItemObject(const QVItemObjectPtr& base) {
  CQVFlowPtr flow = GetOrCreateFlowForItemObject(base);
  return flow ? flow->GetId() : std::string();
}

// Both conditions must hold: a flow based on something other than a file, or a snapshot that does
// not resolve to a page, leaves the flow's base as it was.
void IQVBoardHost::RebaseFileFlowOnPage(const CQVFlowPtr& flow, const Board& snapshot, IQVBoardHost* board) {
  if (flow && flow->GetBaseObjectType() == FLOW_BASE_OBJECT_FILE &&
      CQVBoardMessage::GetFlowBaseObjectType(snapshot, board) == FLOW_BASE_OBJECT_PAGE) {
    flow->SetBaseObjectBoard(snapshot);
  }
}

CQVUserBoardPtr CQVBoard::GetUserBoardForSession(IQVSignedInUser& user, const BoardSession* session) {
  return user.GetUserBoardForSession(shared_from_this(), session);
}

void CQVBoard::OnObjectUpdateFlows(const Board& change) {
  if (!m_flowHandler) return;  // no flow made yet
  std::list<CQVFlowPtr> flows;
  m_flowHandler->GetFlows(flows);
  // The loop runs over a local list, so a flow that makes or drops flows while it handles the
  // change does not disturb the iteration.
  for (const CQVFlowPtr& flow : flows) flow->OnBoardChange(change);
}

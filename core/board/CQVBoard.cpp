/*
 * Keeps a board's current content and the objects indexed from it. The server content comes from
 * the record given to SetContent or else from the holder, and offline changes waiting for the
 * server are merged over it into a snapshot that GetContent prefers. Cached fields and indexes are
 * copies taken from that content, so they are refreshed after it is recomputed, never before.
 * Clear lowers the loaded flags and ReloadContent fills the indexes again, which needs a shared
 * owner of the board. Item and flow lookups are passed on to two helpers made on first use.
 */
#include "core/board/CQVBoard.h"

#include <algorithm>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/board/CQVContentMerge.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/PBObject.h"
#include "core/object/QVPropertyTable.h"
#include "core/reflection/CCacheProto.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/user/IQVSignedInUser.h"
#include "core/workflow/CQVBoardFlowHandler.h"
#include "core/workflow/CQVFlow.h"
#include "core/workflow/CQVTransaction.h"

namespace {

// Calls `build` with each live record that the server has numbered.
template <class Record, class Build>
void ForEachNumbered(const google::protobuf::RepeatedPtrField<Record>& records, const Build& build) {
  for (const Record& record : records) {
    // The indexes are keyed by sequence, so records still at 0 would collide under one key.
    if (!record.is_deleted() && record.sequence() != 0) build(record);
  }
}
}  // namespace

CQVBoard::CQVBoard() = default;

CQVBoard::CQVBoard(PBObjectPtr holder) : m_pbObject(std::move(holder)) {
  if (!m_pbObject) return;
  // The content is settled first because the cached fields are read from it. The indexes are not
  // built here: they need shared_from_this, which throws while the board is still being
  // constructed.
  UpdateCurrentObject();
  CacheBoardFields();
}

CQVBoard::~CQVBoard() {
  // No subclass override of Clear runs from here, since the subclass part is already destroyed.
  CQVBoard::Clear();
  m_reqPropMap.clear();
  // The roster items leave the item map while it still exists.
  for (const auto& [id, roster] : m_meetRosters) RemoveItemObjectById(id);
  m_meetRosters.clear();
}

void CQVBoard::UpdateCurrentObject() {
  if (m_OfflineChanges.empty()) {
    m_mergedContent.reset();
    m_mergedChanges.clear();
    return;
  }
  // Changes only ever join the list at its end and leave it at its front. When
  // all that happened since the last recomputation is that changes joined,
  // over the same server record, the snapshot takes just those. Anything else
  // (a change left, the server record was replaced or moved to a new
  // revision, or nothing joined at all, as when a push has arrived)
  // rebuilds it from the server content.
  const Board* server = GetServerContent();
  const uint64_t revision = server ? server->revision() : 0;
  // The size test also guards std::equal, which reads as many entries of m_OfflineChanges as
  // m_mergedChanges holds. With A and B merged and A, B, C waiting, only C is merged. If A left
  // and C joined, the sizes are 2 and 2, so the snapshot is rebuilt.
  const bool only_joined = m_mergedContent && m_mergedChanges.size() < m_OfflineChanges.size() &&
                           server == m_mergedServer && revision == m_mergedRevision &&
                           std::equal(m_mergedChanges.begin(), m_mergedChanges.end(), m_OfflineChanges.begin());
  if (!only_joined) {
    m_mergedContent = std::make_unique<Board>();
    // Without server content the changes are merged over an empty board.
    if (server) m_mergedContent->CopyFrom(*server);
    m_mergedChanges.clear();
    m_mergedServer = server;
    m_mergedRevision = revision;
    m_mergedGeneration = m_pbObject ? m_pbObject->GetGeneration() : 0;
  }
  for (size_t i = m_mergedChanges.size(); i < m_OfflineChanges.size(); ++i) {
    const CacheObjectPtr& change = m_OfflineChanges[i];
    // A change without a board part merges nothing but is still recorded, so that both lists keep
    // matching position by position.
    if (change && change->has_board()) CQVContentMerge::MergeByKey(change->board(), m_mergedContent.get());
    m_mergedChanges.push_back(change);
  }
}

void CQVBoard::UpdateCurrentObjectAfterPush(const CacheObject& push) {
  const Board* server = GetServerContent();
  // The shortcut needs a snapshot that lags the holder by this push alone. A record from
  // SetContent rules it out, because the push was merged into the holder instead. The std::equal
  // with four iterators also compares lengths, so a change that joined or left leads to the full
  // path.
  const bool one_push_behind =
      m_mergedContent && server && server == m_mergedServer && !m_serverContent && m_pbObject &&
      push.has_board() && m_pbObject->AtMostOneMergeSince(m_mergedGeneration) &&
      std::equal(m_mergedChanges.begin(), m_mergedChanges.end(), m_OfflineChanges.begin(), m_OfflineChanges.end());
  if (!one_push_behind) return UpdateCurrentObject();
  std::vector<const google::protobuf::Message*> changes;
  for (const CacheObjectPtr& change : m_OfflineChanges) {
    if (change && change->has_board()) changes.push_back(&change->board());
  }
  // The waiting changes go along in their list order, so they can be laid over what the push
  // brought.
  CQVContentMerge::RemergeAfterPush(*server, push.board(), changes, m_mergedContent.get());
  // Both marks move on with the snapshot. With an old revision the next joining change would force
  // a rebuild, and with an old generation the next push would look like a second merge.
  m_mergedRevision = server->revision();
  m_mergedGeneration = m_pbObject->GetGeneration();
}

uint64_t CQVBoard::GetRevision() { return GetContent().revision(); }

// The reference is mutable, and putting another holder in through it recomputes nothing:
// UpdateCurrentObject and CacheBoardFields have to follow.
PBObjectPtr& CQVBoard::GetPBObject() { return m_pbObject; }

void CQVBoard::Reset() { ReloadContent(true); }

const std::string& CQVBoard::GetObjectId() { return m_boardId; }

void CQVBoard::HandOver(QVContainerObject& successor) {
  QVContainerObject::HandOver(successor);
  auto board = dynamic_cast<CQVBoard*>(&successor);
  // A successor that is no CQVBoard gets just what the base class hands over.
  if (!board) return;
  m_listSubscribers.MoveTo(board->m_listSubscribers);
  // A copy: finding an item in the successor may build it there.
  const std::unordered_map<std::string, QVItemObjectPtr> items = m_ItemObjects;
  for (const auto& [id, item] : items) {
    // Items nobody subscribed to are skipped, so the successor does not build objects for them
    // needlessly.
    if (!item || item->SubscriptionCount() == 0) continue;
    if (QVItemObjectPtr same = board->SameItem(id, item)) {
      item->HandOverSubscriptions(*same);
    } else {
      QV_LOG_WARN("item %s not found in the successor, its subscriptions stay", id.c_str());
    }
  }
}

size_t CQVBoard::SubscriptionCount() const {
  size_t count = m_listSubscribers.size();
  for (const auto& [id, item] : m_ItemObjects) count += item ? item->SubscriptionCount() : 0;
  return count;
}

// Finds the counterpart of an item by its id, except for a flow, which is looked up by client uuid
// and then through the item it is attached to. A flow found or made is also noted in m_flows under
// its base object's id.
QVItemObjectPtr CQVBoard::SameItem(const std::string& id, const QVItemObjectPtr& item) {
  auto flow = std::dynamic_pointer_cast<CQVFlow>(item);
  if (!flow) return FindItemByName(id);
  // A flow is made on demand for the item it is attached to.
  CQVFlowPtr same = GetFlowHandler()->GetFlowByClientUuid(flow->GetClientUuid());
  if (!same) same = GetFlowHandler()->GetOrCreateFlowForItemObject(FindItemByName(flow->GetBaseObjectId()));
  if (same && !flow->GetBaseObjectId().empty()) m_flows[flow->GetBaseObjectId()] = same;
  return same;
}

// Null returns the board to the holder's content. The indexes are not rebuilt here; ReloadContent
// does that.
void CQVBoard::SetContent(const Board* content) {
  m_serverContent = content;
  UpdateCurrentObject();
  CacheBoardFields();
}

// BuildMembers, BuildTransactions and BuildSignatures return at once while their flag is set, so
// lowering the flags is what lets them run again.
void CQVBoard::Clear() {
  m_pendingFeedsLoaded = false;
  m_tagsLoaded = false;
  m_membersLoaded = false;
  m_signaturesLoaded = false;
  m_transactionsLoaded = false;
  m_favoritesLoaded = false;
  m_pendingRelationFeeds.clear();
  m_feedUsers.clear();
  if (m_flowHandler) m_flowHandler->Clear();
  // Tested directly rather than through GetItemObjMgr, which would make a manager just to empty it
  // and, when called from the destructor, would throw for want of a shared owner.
  if (m_itemObjMgr) m_itemObjMgr->Clear();
  m_members.clear();
  ++m_membersGeneration;
}

// Takes the highest type among the user's teams and the user's own entry, with -1 standing for no
// entry. Team types 1 and 3 with an own type of 2 give 3; -1 on both sides gives BOARD_NO_ACCESS.
int CQVBoard::GetMyAccessType() {
  const std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  if (!me) return BOARD_READ_WRITE;
  const User& my_record = me->GetCacheObject().user();
  const auto is_my_team = [&my_record](const std::string& group_id) {
    for (const UserGroup& membership : my_record.groups()) {
      if (!membership.is_deleted() && membership.status() == GROUP_MEMBER && membership.group().id() == group_id) {
        return true;
      }
    }
    return false;
  };
  // A team entry counts through the user's membership of the team, never as a
  // person; of the person entries the last one of the user counts.
  int team_type = -1;
  const BoardUser* direct = nullptr;
  for (const BoardUser& entry : GetContent().users()) {
    if (entry.is_deleted()) continue;
    if (entry.has_group() && !entry.group().id().empty()) {
      if (is_my_team(entry.group().id())) team_type = std::max<int>(team_type, entry.type());
    } else if (entry.user().id() == me->GetUserId()) {
      direct = &entry;
    }
  }
  // An own entry that is still an invitation, or has no status, gives nothing. Since the last
  // entry was kept, an earlier accepted one does not step in for it.
  const int direct_type = direct && direct->has_status() && direct->status() != BOARD_INVITED ? direct->type() : -1;
  const int type = std::max(team_type, direct_type);
  return type < 0 ? BOARD_NO_ACCESS : type;
}




// Callers need no null test, as a board without content answers the default instance. Do not hold
// the reference across UpdateCurrentObject, which may destroy the snapshot behind it.
const Board& CQVBoard::GetContent() const {
  if (m_mergedContent) return *m_mergedContent;
  const Board* server = GetServerContent();
  return server ? *server : Board::default_instance();
}

const Board* CQVBoard::GetServerContent() const {
  if (m_serverContent) return m_serverContent;
  return m_pbObject ? &m_pbObject->GetObject().board() : nullptr;
}

// UpdateCurrentObject does not call this, so whoever changes the content must, or the copies keep
// their old values.
void CQVBoard::CacheBoardFields() {
  const Board& content = GetContent();
  m_boardId = content.id();
  m_boardName = content.name();
  m_boardDescription = content.description();
  m_isConversation = content.isconversation();
  m_isExternal = content.is_external();
  m_isCall = content.iscall();
  m_thumbnail = content.thumbnail();
}

// The signed-in user's favourite and mention feeds (with_user_lists) join
// the reload together with the feed index.
void CQVBoard::ReloadContent(bool with_user_lists) {
  // The qualified call bypasses a subclass's override of Clear.
  CQVBoard::Clear();
  GetItemObjMgr()->Reload();
  CacheBoardFields();
  BuildMembers();
  BuildTransactions();
  BuildSignatures();
  // A board built from content the server already sent merges no new
  // activities, so nothing else marks what the user marked before.
  if (with_user_lists) BuildFavoritesAndMentions();
}

void CQVBoard::BuildMembers() {
  if (m_membersLoaded) return;
  CQVBoardPtr self = shared_from_this();
  ForEachNumbered(GetContent().users(), [&](const BoardUser& record) {
    // Records in any other status get no member object.
    if (record.status() != BOARD_MEMBER && record.status() != BOARD_INVITED) return;
    auto member = std::make_shared<CQVBoardUser>(self, record.sequence(), record.client_uuid());
    // The first record of a sequence stays indexed; every object is reachable by its id.
    m_members.emplace(std::to_string(record.sequence()), member);
    AddItemObject(member);
  });
  m_membersLoaded = true;
  // Raised after filling, so a view computed from the emptied index is also recognised as stale.
  ++m_membersGeneration;
}

void CQVBoard::BuildTransactions() {
  if (m_transactionsLoaded) return;
  CQVBoardPtr self = shared_from_this();
  ForEachNumbered(GetContent().transactions(), [&](const BoardTransaction& record) {
    auto transaction = std::make_shared<CQVTransaction>(self, record.sequence());
    // An entry of an earlier build stays indexed.
    m_transactions.emplace(std::to_string(record.sequence()), transaction);
    AddItemObject(transaction);
  });
  m_transactionsLoaded = true;
}

void CQVBoard::BuildSignatures() {
  if (m_signaturesLoaded) return;
  CQVBoardPtr self = shared_from_this();
  ForEachNumbered(GetContent().signatures(), [&](const BoardSignature& record) {
    auto signature = std::make_shared<CQVBoardSignature>(self, record.sequence());
    // Assignment replaces an entry left from an earlier build, unlike the emplace used for members
    // and transactions.
    m_signatures[record.sequence()] = signature;
    AddItemObject(signature);
  });
  m_signaturesLoaded = true;
}

CQVBoardItemObjMgrPtr CQVBoard::GetItemObjMgr() {
  if (!m_itemObjMgr) m_itemObjMgr = std::make_shared<CQVBoardItemObjMgr>(shared_from_this());
  return m_itemObjMgr;
}

std::shared_ptr<IQVBoardItems> CQVBoard::GetItems() { return GetItemObjMgr(); }

CQVBoardFlowHandlerPtr CQVBoard::GetFlowHandler() {
  // weak_from_this does not throw without a shared owner, whereas the shared_from_this in
  // GetItemObjMgr does.
  if (!m_flowHandler) m_flowHandler = std::make_shared<CQVBoardFlowHandler>(weak_from_this());
  return m_flowHandler;
}

CQVFlowPtr CQVBoard::GetFlowByBaseObjectId(const std::string& object_id) {
  return GetFlowHandler()->GetFlowByBaseObjectId(object_id);
}

CQVFlowPtr CQVBoard::GetOrCreateFlowForItemObject(const QVItemObjectPtr& base) {
  return GetFlowHandler()->GetOrCreateFlowForItemObject(base);
}

CQVFlowPtr CQVBoard::GetOrCreateFlowIfNotExist(const std::string& client_uuid, const QVItemObjectPtr& base,
                                               const CQVFeedPtr& feed, uint64_t sequence, bool created) {
  return GetFlowHandler()->GetOrCreateFlowIfNotExist(client_uuid, base, feed, sequence, created);
}

// The caller decides about creation here, while the page, file, resource and comment getters pass
// a fixed true.
CQVFeedPtr CQVBoard::GetFeed(uint64_t sequence, const std::string& client_uuid, bool create) {
  return GetItemObjMgr()->GetFeed(sequence, client_uuid, create);
}

CQVPagePtr CQVBoard::GetPage(uint64_t sequence, const std::string& client_uuid) {
  return GetItemObjMgr()->GetPage(sequence, client_uuid, true);
}

CQVFilePtr CQVBoard::GetFile(uint64_t sequence, const std::string& client_uuid) {
  return GetItemObjMgr()->GetFile(sequence, client_uuid, true);
}

CQVFolderPtr CQVBoard::GetFolder(uint64_t sequence, const std::string& client_uuid) {
  return GetItemObjMgr()->GetFolder(sequence, client_uuid);
}

CQVBoardResourcePtr CQVBoard::GetResource(uint64_t sequence, const std::string& client_uuid) {
  return GetItemObjMgr()->GetResource(sequence, client_uuid, true);
}

CQVCommentPtr CQVBoard::GetComment(uint64_t sequence, const std::string& client_uuid) {
  return GetItemObjMgr()->GetComment(sequence, client_uuid, true);
}

// Reads the index without building it, so the answer is null until BuildSignatures has run.
CQVBoardSignaturePtr CQVBoard::GetSignature(uint64_t sequence) {
  if (sequence == 0) return nullptr;
  auto it = m_signatures.find(sequence);
  return it == m_signatures.end() ? nullptr : it->second;
}

void CQVBoard::SetViewToken(const std::string& token) {
  // Kept apart from the text, so an empty token still counts as set.
  m_hasViewToken = true;
  m_viewToken = token;
}

/*
 * Keeps one flow of a board: a base object, such as a comment, page, file or session, and the
 * feeds that concern it. Rebase copies the board message that names the base and derives from it
 * the type, the base object's id and the client uuid. The feeds are gathered on first use by
 * InitializeActivities; after that the OnActivity methods and OnBoardChange keep the map in step
 * and tell the subscribers. The board is held weakly, so methods that need it lock it first and
 * handle its absence. ResetActivities drops the list and the subscribers, and the next read
 * gathers the feeds again.
 */
#include "core/workflow/CQVFlow.h"

#include <algorithm>
#include <optional>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoardMessage.h"
#include "core/board/IQVBoardHost.h"
#include "core/board/IQVBoardItems.h"
#include "core/comment/CQVComment.h"
#include "core/feed/CQVFeed.h"
#include "core/feed/CQVObjectFeedRule.h"
#include "core/file/CQVFile.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/object/CQVObjectUtility.h"
#include "core/page/CQVPage.h"
#include "core/reflection/CProtoBase.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/util/CCacheUtil.h"
#include "core/workflow/CQVTransaction.h"

namespace {

// The activity map's kind of object sequence id.
constexpr int kFlowObjectKind = 20;
constexpr int kSessionIdType = 28;

// A static, so that GetBaseObjectBoard can return a reference even when the flow has no board
// message to show.
const Board& EmptyBoard() {
  static const Board empty;
  return empty;
}

// Whether a snapshot's first element names the element (sequence, else
// client uuid).
template <class T>
bool NamesFirst(const google::protobuf::RepeatedPtrField<T>& snapshot, const T& base) {
  if (snapshot.empty()) return false;
  const T& first = snapshot.Get(0);
  // Once the base has a sequence, the client uuid is not looked at: base 12 matches a first
  // element with sequence 12 whatever its uuid.
  if (base.sequence() != 0) return first.sequence() == base.sequence();
  // Two empty uuids would compare equal, so a base that has neither a sequence nor a uuid matches
  // nothing.
  return !base.client_uuid().empty() && first.client_uuid() == base.client_uuid();
}

// True when the feed's first page comment sits at a position or replies to another comment. Page
// flows leave such feeds out; the replies belong to the flow of the position comment.
bool IsPageDetail(const ObjectFeed& feed) {
  const BoardComment* comment = CQVFeed::FirstPageComment(feed.board());
  return comment && (comment->is_position_comment() || comment->original_comment() != 0);
}

// The base object whose list on the board (the item manager's) a flow
// shows: its kind and its sequence (0 for none).
struct ObjectList {
  CQVObjectFeedRule::Kind kind;
  uint64_t sequence;
};

// Zero stands for an empty list, which spares the callers a size check before reading the first
// element.
template <class T>
uint64_t FirstSequence(const google::protobuf::RepeatedPtrField<T>& records) {
  return records.empty() ? 0 : records.Get(0).sequence();
}

// None for the types whose activities are found here.
std::optional<ObjectList> ObjectListOf(CQVFlowBaseObjectType type, const Board& base) {
  // A type added here also needs a case in CollectActivities, which otherwise goes on to the file
  // lookup and returns no feeds.
  switch (type) {
    case FLOW_BASE_OBJECT_COMMENT:
      return ObjectList{CQVObjectFeedRule::kComment, FirstSequence(base.comments())};
    case FLOW_BASE_OBJECT_SIGNATURE:
      return ObjectList{CQVObjectFeedRule::kSignature, FirstSequence(base.signatures())};
    case FLOW_BASE_OBJECT_SESSION:
      return ObjectList{CQVObjectFeedRule::kSession, FirstSequence(base.sessions())};
    case FLOW_BASE_OBJECT_TRANSACTION:
      return ObjectList{CQVObjectFeedRule::kTransaction, FirstSequence(base.transactions())};
    default:
      return std::nullopt;
  }
}

// Whether the activity belongs to a flow on the base board of that type.
bool Concerns(CQVFlowBaseObjectType type, const Board& base, const ObjectFeed& feed) {
  if (const std::optional<ObjectList> list = ObjectListOf(type, base))
    return CQVObjectFeedRule::Of(list->kind).Concerns(feed, list->sequence);
  const Board& snapshot = feed.board();
  switch (type) {
    case FLOW_BASE_OBJECT_PAGE:
      return base.pages_size() > 0 && NamesFirst(snapshot.pages(), base.pages(0)) && !IsPageDetail(feed);
    case FLOW_BASE_OBJECT_POSITION_COMMENT: {
      // With root 31, a feed whose first page comment has original_comment 31 passes, while the
      // feed of comment 31 itself, with original_comment 0, does not. A root still without a
      // sequence is refused, since its 0 would equal the original_comment of comments that reply
      // to nothing.
      const BoardComment* root = CQVFeed::FirstPageComment(base);
      const BoardComment* comment = CQVFeed::FirstPageComment(snapshot);
      return root && comment && root->sequence() != 0 && comment->original_comment() == root->sequence();
    }
    case FLOW_BASE_OBJECT_FILE: {
      const BoardPageGroup* base_file = nullptr;
      const BoardPageGroup* file = nullptr;
      CQVBoardMessage::GetFirstFile(base, &base_file);
      CQVBoardMessage::GetFirstFile(snapshot, &file);
      if (!base_file || !file) return false;
      // The same order as in NamesFirst: the sequence when the base has one, else a client uuid
      // that is not empty.
      return base_file->sequence() != 0
                 ? file->sequence() == base_file->sequence()
                 : !base_file->client_uuid().empty() && file->client_uuid() == base_file->client_uuid();
    }
    default:
      return false;
  }
}

// A feed without a record counts as time 0 and so sorts to the front.
uint64_t TimestampOf(const CQVFeedPtr& feed) {
  const ObjectFeed* record = feed->GetObjectFeed();
  return record ? record->timestamp() : 0;
}

}  // namespace

// For board "B1" and session 7 this gives "B1_" followed by the type 28 id of 7. The flow handler
// registers a session's flow under the same form, so the two have to change together.
std::string CQVFlow::SessionFlowClientUuid(const std::string& board_id, uint64_t session_sequence) {
  return board_id + "_" + CCacheUtil::MakeSequenceObjectId(session_sequence, kSessionIdType);
}

CQVFlow::CQVFlow(const std::shared_ptr<IQVBoardHost>& board, const QVItemObjectPtr& base, uint64_t sequence,
                 bool base_id_fixed)
    : CQVBoardRecordItem(0, std::string()),
      m_board(board),
      m_ownFlow(std::make_unique<BoardFlow>()),
      m_baseObjectIdFixed(base_id_fixed) {
  if (!board) return;
  m_boardId = board->GetObjectId();
  Board stub;
  if (base) CQVBoardMessage::AddItemObjectToBoard(&stub, base, sequence);
  // Set after the base has been added, so that the stub ends up naming this board.
  stub.set_id(m_boardId);
  Rebase(stub);
  // Goes after Rebase, which writes the id of the object it finds itself; the id of the given base
  // has the last word.
  if (base_id_fixed && base) m_baseObjectId = base->GetId();
}

CQVFlow::CQVFlow(const std::shared_ptr<IQVBoardHost>& board, const Board& base_board)
    : CQVBoardRecordItem(0, std::string()), m_board(board), m_ownFlow(std::make_unique<BoardFlow>()) {
  if (!board) {
    // Nothing to find it in: the flow only keeps what names its base.
    m_baseBoard = std::make_unique<Board>(base_board);
    return;
  }
  m_boardId = board->GetObjectId();
  Rebase(base_board);
}

CQVFlow::~CQVFlow() = default;

// Lets go of the feeds held here, then of the parent's links. The initialized flag stays set, so
// this does not lead to a new gathering; ResetActivities does.
void CQVFlow::ReleaseLinks() {
  m_baseObjectFeed.reset();
  m_activities.clear();
  CQVBoardRecordItem::ReleaseLinks();
}

void CQVFlow::SetBaseObjectBoard(const Board& base_board) {
  Rebase(base_board);
}

void CQVFlow::CreateBaseObjectBoard(const Board& base_board) {
  Rebase(base_board);
}

// Takes a new base and derives type, id and client uuid from it. When the board is gone, the flow
// keeps the base it had.
void CQVFlow::Rebase(const Board& base_board) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) {
    QV_LOG_ERROR("illegal board state");
    return;
  }
  // A copy: the caller's message (an activity's snapshot) may be replaced by
  // the next merge.
  m_baseBoard = std::make_unique<Board>(base_board);
  m_baseObjectType = CQVBoardMessage::GetFlowBaseObjectType(*m_baseBoard, board.get());
  // GetBaseObject reads both the copied board and the type, so the two are set before this. If no
  // object is found, the earlier id stays.
  if (QVItemObjectPtr base = GetBaseObject()) m_baseObjectId = base->GetId();
  const uint64_t session = m_baseObjectType == FLOW_BASE_OBJECT_SESSION && m_baseBoard->sessions_size() > 0
                               ? m_baseBoard->sessions(0).sequence()
                               : 0;
  // A session's uuid follows from the board id and the session's sequence, so rebasing on the same
  // session gives the same uuid. Other bases, and a session without a sequence, get a fresh one at
  // each call.
  if (session != 0) {
    m_clientUuid = SessionFlowClientUuid(m_boardId, session);
  } else {
    m_clientUuid = CCacheUtil::NewUUIDString();
  }
  // The record carries the uuid as well; both copies are set together here.
  m_ownFlow->set_client_uuid(m_clientUuid);
}

// Replaces the id alone: the base board, the type and the client uuid stay as they are.
void CQVFlow::SetBaseObjectId(const std::string& id) {
  m_baseObjectId = id;
  m_baseObjectIdFixed = true;
}

// Prefers the copy made by Rebase, then the board inside the flow's own record, then the empty
// one. A reference to the copy is good until the next Rebase replaces it.
const Board& CQVFlow::GetBaseObjectBoard() const {
  if (m_baseBoard) return *m_baseBoard;
  if (m_ownFlow->has_board()) return m_ownFlow->board().board();
  return EmptyBoard();
}

std::string CQVFlow::GetBaseObjectTypeName() const {
  switch (m_baseObjectType) {
    case FLOW_BASE_OBJECT_COMMENT:
      return "comment";
    case FLOW_BASE_OBJECT_PAGE:
      return "page";
    case FLOW_BASE_OBJECT_POSITION_COMMENT:
      return "page_position_comment";
    case FLOW_BASE_OBJECT_SIGNATURE:
      return "signature";
    case FLOW_BASE_OBJECT_SESSION:
      return "session";
    case FLOW_BASE_OBJECT_FILE:
      return "file";
    case FLOW_BASE_OBJECT_TRANSACTION:
      // An empty name, distinct from the "none" of the types not listed here.
      return "";
    default:
      return "none";
  }
}

const google::protobuf::Message* CQVFlow::GetRecord() {
  return m_ownFlow.get();
}

const std::string& CQVFlow::GetContainerId() {
  return GetId();
}

// Asks the board on each call and keeps nothing, so the result follows what the board holds now.
QVItemObjectPtr CQVFlow::GetBaseObject() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) return nullptr;
  if (QVItemObjectPtr base = board->GetFlowBaseObject(m_baseObjectType, GetBaseObjectBoard())) return base;
  // A meeting's entry, once found, belongs to the signed-in user: by its id.
  if (m_baseObjectType != FLOW_BASE_OBJECT_SESSION || m_baseObjectId.empty()) return nullptr;
  return board->GetItemObject(m_baseObjectId);
}

// Finds the base by its id and takes a missing board or object for deleted, so an id that is not
// set yet can also give true. Callers that mean a real deletion check the id first, as
// OnBoardChange does.
bool CQVFlow::IsBaseObjectDeleted() {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  QVItemObjectPtr base = board ? board->GetItemObject(m_baseObjectId) : nullptr;
  if (!base) return true;
  if (auto comment = std::dynamic_pointer_cast<CQVComment>(base)) {
    const BoardComment* record = comment->GetBoardComment();
    CQVPagePtr page = comment->GetPage();
    // A comment goes with its page: it counts as deleted when the page is, even if its own record
    // is not marked.
    return !record || record->is_deleted() || (page && page->IsDeleted());
  }
  if (auto page = std::dynamic_pointer_cast<CQVPage>(base)) return page->IsDeleted();
  if (auto transaction = std::dynamic_pointer_cast<CQVTransaction>(base)) {
    const BoardTransaction* record = transaction->GetBoardTransaction();
    return !record || record->is_deleted();
  }
  if (auto file = std::dynamic_pointer_cast<CQVFile>(base)) return file->GetRecord() == nullptr;
  if (auto signature = std::dynamic_pointer_cast<CQVBoardSignature>(base)) {
    // Its record leaves the content, or is marked, when it is deleted.
    const auto* record = dynamic_cast<const BoardSignature*>(signature->GetRecord());
    return !record || record->is_deleted();
  }
  // Kinds not tested above, such as a meeting's entry, count as present once they are found.
  return false;
}

// A feed is kept once found, but a null result is not, so a later call looks again.
CQVFeedPtr CQVFlow::GetBaseObjectFeed() {
  if (m_baseObjectFeed) return m_baseObjectFeed;
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  QVItemObjectPtr base = board ? board->GetItemObject(m_baseObjectId) : nullptr;
  if (auto file = std::dynamic_pointer_cast<CQVFile>(base)) {
    m_baseObjectFeed = file->GetCreateFeed();
  } else if (auto page = std::dynamic_pointer_cast<CQVPage>(base)) {
    // The feed that created the page's file stands for the page.
    if (CQVFilePtr file = page->GetFile()) m_baseObjectFeed = file->GetCreateFeed();
  } else if (auto comment = std::dynamic_pointer_cast<CQVComment>(base)) {
    m_baseObjectFeed = comment->GetFeed();
  } else if (auto signature = std::dynamic_pointer_cast<CQVBoardSignature>(base)) {
    m_baseObjectFeed = signature->GetFeed();
  } else if (auto transaction = std::dynamic_pointer_cast<CQVTransaction>(base)) {
    m_baseObjectFeed = transaction->GetFeed();
  }
  return m_baseObjectFeed;
}

// ---- Activities ----

std::vector<CQVFeedPtr> CQVFlow::CollectActivities(const std::shared_ptr<IQVBoardHost>& board) {
  const Board& base = GetBaseObjectBoard();
  // Comment, signature, session and transaction flows get their list from the board's items, for
  // the object with the sequence named in the base board.
  if (const std::optional<ObjectList> list = ObjectListOf(m_baseObjectType, base)) {
    IQVBoardItems& items = *board->GetItems();
    const uint64_t sequence = list->sequence;
    switch (list->kind) {
      case CQVObjectFeedRule::kComment:
        return items.GetCommentFeeds(board->GetComment(sequence, std::string()), true);
      case CQVObjectFeedRule::kSignature:
        return items.GetSignatureFeeds(board->GetSignature(sequence), true);
      case CQVObjectFeedRule::kSession:
        return items.GetSessionFeeds(CProtoBase::GetObjectFromRepeatedObjects(board->GetContent().sessions(), sequence),
                                     true);
      case CQVObjectFeedRule::kTransaction:
        return items.GetTransactionFeeds(board->GetTransaction(sequence), true);
      case CQVObjectFeedRule::kTodo:
        break;  // a to-do keeps its own activities
    }
  }
  // A page's, a position comment's and a file's activities come from the
  // file's own list: the page's part of it, the replies to the comment among
  // them, or all of it.
  QVItemObjectPtr object = board->GetFlowBaseObject(m_baseObjectType, base);
  CQVPagePtr page;
  CQVFilePtr file;
  if (m_baseObjectType == FLOW_BASE_OBJECT_PAGE) {
    page = std::dynamic_pointer_cast<CQVPage>(object);
  } else if (m_baseObjectType == FLOW_BASE_OBJECT_POSITION_COMMENT) {
    if (auto comment = std::dynamic_pointer_cast<CQVComment>(object)) page = comment->GetPage();
  } else if (m_baseObjectType == FLOW_BASE_OBJECT_FILE) {
    file = std::dynamic_pointer_cast<CQVFile>(object);
  }
  // For a file flow the page stays null, so the file's listing below is not narrowed to one page.
  if (page) file = page->GetFile();
  std::vector<CQVFeedPtr> feeds;
  if (!file) return feeds;
  std::vector<CQVFeedPtr> listed;
  file->CollectActivities(listed, page, false);
  for (const CQVFeedPtr& feed : listed) {
    const ObjectFeed* record = feed->GetObjectFeed();
    if (!record) continue;
    // A file flow takes the feeds as listed. For a page flow the listing was already given the
    // page, so what remains is to drop position comments and replies. A position comment's flow
    // keeps the replies that name its root.
    if (m_baseObjectType == FLOW_BASE_OBJECT_FILE ||
        (m_baseObjectType == FLOW_BASE_OBJECT_PAGE ? !IsPageDetail(*record) : Concerns(m_baseObjectType, base, *record))) {
      feeds.push_back(feed);
    }
  }
  return feeds;
}

// The key is the sequence as decimal text, such as "41", or the object sequence id while the feed
// has no sequence. False means that neither gave a key and the feed was not stored.
bool CQVFlow::InsertActivity(const CQVFeedPtr& feed) {
  const std::string key = feed->GetSequence() != 0 ? std::to_string(feed->GetSequence())
                                                   : feed->GetObjectSequenceId(kFlowObjectKind);
  if (key.empty()) return false;
  // An entry already under the key is kept, so adding a feed twice is harmless, but replacing one
  // takes an EraseActivity first.
  m_activities.emplace(key, feed);
  return true;
}

// Clears both possible keys, because a feed stored before it had a sequence sits under its object
// sequence id.
void CQVFlow::EraseActivity(const CQVFeedPtr& feed) {
  if (feed->GetSequence() != 0) m_activities.erase(std::to_string(feed->GetSequence()));
  const std::string object_key = feed->GetObjectSequenceId(kFlowObjectKind);
  if (!object_key.empty()) m_activities.erase(object_key);
}

// Gathers the feeds once. If the board is gone the flag stays unset, and a later call tries again.
void CQVFlow::InitializeActivities() {
  if (m_activitiesInitialized) return;
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) {
    QV_LOG_ERROR("illegal board state");
    return;
  }
  for (const CQVFeedPtr& feed : CollectActivities(board)) InsertActivity(feed);
  m_activitiesInitialized = true;
}

bool CQVFlow::IsActivitiesInitialized() {
  return m_activitiesInitialized;
}

// Appends to the caller's vector without clearing it; with sort, whatever was in there before is
// sorted along, oldest first.
void CQVFlow::GetActivities(std::vector<CQVFeedPtr>& feeds, bool sort) {
  InitializeActivities();
  for (const auto& [key, feed] : m_activities) {
    if (feed) feeds.push_back(feed);
  }
  if (!sort) return;
  std::stable_sort(feeds.begin(), feeds.end(),
                   [](const CQVFeedPtr& a, const CQVFeedPtr& b) { return TimestampOf(a) < TimestampOf(b); });
}

std::list<CQVFeedPtr> CQVFlow::GetActivityList() {
  std::vector<CQVFeedPtr> feeds;
  GetActivities(feeds, true);
  return {feeds.begin(), feeds.end()};
}

void CQVFlow::NotifyActivities(const CQVObjectUpdateItem<CQVFeedPtr>& update) {
  // The callers have changed the map by now; without a subscription there is just nobody to tell.
  if (!m_subscribed) return;
  std::vector<JsonValuePtr> responses;
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "activities", update, m_listSubscribers.Of("activities"),
                                       responses);
  QVCoreServices::PostAll(responses);
}

void CQVFlow::OnActivityCreate(CQVFeedPtr feed) {
  if (!feed) return;
  InitializeActivities();
  // When the list was gathered a moment ago it may hold this feed already; the insert then changes
  // nothing.
  InsertActivity(feed);
  CQVObjectUpdateItem<CQVFeedPtr> update;
  update.newItems.push_back(feed);
  NotifyActivities(update);
}

void CQVFlow::OnActivityUpdate(CQVFeedPtr feed) {
  if (!feed) return;
  InitializeActivities();
  // Erased first, since InsertActivity would keep the old entry. This also moves a feed that has
  // since received its sequence from its object key to the sequence key.
  EraseActivity(feed);
  InsertActivity(feed);
  CQVObjectUpdateItem<CQVFeedPtr> update;
  update.updatedItems.push_back(feed);
  NotifyActivities(update);
}

void CQVFlow::OnActivityDelete(CQVFeedPtr feed) {
  if (!feed) return;
  // The list is built before the erase; gathered afterwards, it could bring the feed back.
  InitializeActivities();
  EraseActivity(feed);
  CQVObjectUpdateItem<CQVFeedPtr> update;
  update.deletedItems.push_back(feed);
  NotifyActivities(update);
}

// Applies new and deleted items to the map in one go and sends a single notification. Updated
// items are passed on to the subscribers without touching the map.
void CQVFlow::OnActivitiesUpdate(const CQVObjectUpdateItem<CQVFeedPtr>& update) {
  InitializeActivities();
  for (const CQVFeedPtr& feed : update.newItems) {
    if (feed) InsertActivity(feed);
  }
  for (const CQVFeedPtr& feed : update.deletedItems) {
    if (feed) EraseActivity(feed);
  }
  NotifyActivities(update);
}

// Adds the notification to the caller's responses instead of posting it, and leaves the flow's own
// map as it is. A removed feed is also taken out of the board's items.
void CQVFlow::NotifyActivityChanged(const CQVFeedPtr& feed, bool removed,
                                    std::vector<JsonValuePtr>& responses) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board || !feed) return;
  CQVObjectUpdateItem<CQVFeedPtr> update;
  (removed ? update.deletedItems : update.updatedItems).push_back(feed);
  if (removed) board->GetItems()->RemoveFeed(feed);
  CQVObjectUtility::NotifyObjectUpdate(m_boardId, "activities", update, m_listSubscribers.Of("activities"),
                                       responses);
}

// Also takes the listed feed objects off the board, which has to happen before the map is cleared,
// as their ids come from it. Subscribers are dropped without notice.
void CQVFlow::ResetActivities() {
  if (std::shared_ptr<IQVBoardHost> board = m_board.lock()) {
    for (const auto& [key, feed] : m_activities) {
      if (feed) board->RemoveItemObjectById(feed->GetId());
    }
  }
  m_activities.clear();
  m_listSubscribers = QVListSubscribers();
  m_subscribed = false;
  m_activitiesInitialized = false;
}

// Expects the change to be merged into the board's content already, because the records are read
// from there.
void CQVFlow::OnBoardChange(const Board& change) {
  std::shared_ptr<IQVBoardHost> board = m_board.lock();
  if (!board) return;
  // A list not built yet is built from the merged content when asked.
  if (m_activitiesInitialized && change.feeds_size() > 0) {
    const Board& content = board->GetContent();
    const Board& base = GetBaseObjectBoard();
    CQVObjectUpdateItem<CQVFeedPtr> update;
    for (const ObjectFeed& changed : change.feeds()) {
      const ObjectFeed* record = CProtoBase::GetObjectFromRepeatedObjects(content.feeds(), changed.sequence());
      if (!record || record->sequence() == 0) continue;
      auto known = m_activities.find(std::to_string(record->sequence()));
      // A deleted feed is reported through the object the flow already holds; one it did not list
      // is passed over.
      if (record->is_deleted()) {
        if (known != m_activities.end() && known->second) update.deletedItems.push_back(known->second);
        continue;
      }
      if (!Concerns(m_baseObjectType, base, *record)) continue;
      CQVFeedPtr feed = board->GetFeed(record->sequence(), record->client_uuid(), true);
      // Whether the sequence was listed decides the group: with "41" in the map, feed 41 is an
      // update, otherwise it is new and gets inserted.
      if (feed) (known == m_activities.end() ? update.newItems : update.updatedItems).push_back(feed);
    }
    if (!update.Empty()) OnActivitiesUpdate(update);
  }
  // An empty id would pass for a deleted base in IsBaseObjectDeleted, so it is ruled out first. A
  // session's base is not checked here, and a deletion already told is not told again.
  if (m_baseObjectType == FLOW_BASE_OBJECT_SESSION || m_baseObjectId.empty() || m_baseDeletionTold) return;
  if (IsBaseObjectDeleted()) OnObjectDelete();
}

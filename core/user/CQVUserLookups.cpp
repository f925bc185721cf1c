// The signed-in user's look-ups, its lazily built collections and the order
// of its categories.
#include <algorithm>
#include <cmath>

#include "boarddef.pb.h"
#include "core/agent/CQVAgent.h"
#include "core/object/PBObject.h"
#include "core/reflection/CProtoBase.h"
#include "core/user/CQVUser.h"
#include "core/user/IQVUserHost.h"
#include "core/user/UserListNames.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserBoardCategory.h"
#include "core/useritems/CQVUserCallLog.h"
#include "core/useritems/CQVUserContact.h"
#include "core/useritems/CQVUserGroup.h"
#include "core/useritems/CQVUserTag.h"
#include "core/useritems/IQVEntryBoard.h"
#include "core/util/CCacheUtil.h"

namespace {

// The object type of a meeting session in sequence object ids.
constexpr int32_t kSessionObjectType = 28;

// Returns null for an absent key and, unlike operator[], adds no empty entry to the map. The
// mapped type must be constructible from nullptr, as a shared_ptr is.
template <class Map>
typename Map::mapped_type FindIn(const Map& map, const typename Map::key_type& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

// An order number that is absent, or no finite number ("nan", "inf"), sorts
// as 0, so the comparison stays a strict weak ordering.
float SortableOrderNumber(IBoardCategory& category) {
  if (!category.HasOrderNumber()) return 0;
  const float number = category.GetOrderNumber();
  return std::isfinite(number) ? number : 0;
}

}  // namespace

// Orders by number first and by category sequence on a tie, so an absent number and an explicit 0
// are told apart by sequence alone. Without the clean-up in SortableOrderNumber a NaN would
// compare unequal to everything yet less than nothing, and std::sort and its relatives may not be
// given such an ordering.
bool CQVUser::CompareCategoryOrder(IBoardCategory& a, IBoardCategory& b) {
  const float order_a = SortableOrderNumber(a);
  const float order_b = SortableOrderNumber(b);
  if (order_a != order_b) return order_a < order_b;
  return a.GetCategorySequence() < b.GetCategorySequence();
}

// Returns 0 when the board is unknown, so 0 is not a usable sequence. With no_rebuild set, only
// the index is consulted, and since the rebuilt flag is left alone a later call can still make the
// walk.
uint64_t CQVUser::GetBoardSequenceByBoardId(const std::string& board_id, bool no_rebuild) {
  if (board_id.empty()) return 0;
  auto it = m_BoardIdIndex.find(board_id);
  if (it != m_BoardIdIndex.end()) return it->second;
  if (no_rebuild || m_bBoardIdIndexRebuilt) return 0;
  // Filter entries name boards that no user board was made for; they enter
  // the index in one walk per user object.
  m_bBoardIdIndexRebuilt = true;
  // Deleted entries are indexed too; GetUserBoardByBoardId checks for deletion before it makes a
  // board of one. If two filter entries name the same board, the later one wins.
  for (const UserBoard& entry : GetCacheObject().user().boards()) {
    if (entry.is_filter()) m_BoardIdIndex[entry.board().id()] = entry.sequence();
  }
  it = m_BoardIdIndex.find(board_id);
  return it == m_BoardIdIndex.end() ? 0 : it->second;
}

// The index can know a sequence for which no board object exists yet. In that case the board is
// made from the cached record on first request and kept, so later calls return the same object.
CQVUserBoardPtr CQVUser::GetUserBoardByBoardId(const std::string& board_id, bool no_rebuild) {
  const uint64_t sequence = GetBoardSequenceByBoardId(board_id, no_rebuild);
  if (sequence == 0) return nullptr;
  if (CQVUserBoardPtr board = GetUserBoardBySequence(sequence)) return board;
  const UserBoard* entry = CProtoBase::GetObjectFromRepeatedObjects(GetCacheObject().user().boards(), sequence);
  if (!entry || entry->is_deleted()) return nullptr;
  // The board gets only a weak reference to the user. The user owns the board through its maps, so
  // a strong one would keep both alive for good.
  auto board = std::make_shared<CQVUserBoard>(std::weak_ptr<IQVEntryBoard>(), weak_from_this(), *entry);
  m_MeetBoards[sequence] = board;
  AddItemObject(board);
  return board;
}

// Listed boards take precedence over meet boards that have the same sequence.
CQVUserBoardPtr CQVUser::GetUserBoardBySequence(uint64_t sequence) const {
  if (sequence == 0) return nullptr;
  if (CQVUserBoardPtr board = FindIn(m_UserBoards, sequence)) return board;
  return FindIn(m_MeetBoards, sequence);
}

// The cast gives null when the id belongs to another kind of item, so callers need not check the
// type.
CQVUserBoardPtr CQVUser::FindUserBoardItem(const std::string& item_id) const {
  return std::dynamic_pointer_cast<CQVUserBoard>(GetItemObject(item_id));
}

namespace {

// "<board id>_<session object id>", or empty when the session cannot name one.
std::string SessionItemId(const std::shared_ptr<IQVEntryBoard>& board, const BoardSession* session) {
  // A session sequence of 0 counts as unset. An empty result tells GetUserBoardForSession that it
  // has no key to save a board under.
  if (!board || !session || session->sequence() == 0) return std::string();
  const std::string& board_id = board->GetObjectId();
  if (board_id.empty()) return std::string();
  // The board id comes first because sequences repeat between boards: session 3 of one board and
  // session 3 of another must not share an item id.
  return board_id + "_" + CCacheUtil::MakeSequenceObjectId(session->sequence(), kSessionObjectType);
}

}  // namespace

// Tries three sources in order: the user's own board for the session's board id, an item made for
// this session earlier, and last a new board made from the session. Returns null if there is no
// session, or if no own board is found and the session cannot name an item.
CQVUserBoardPtr CQVUser::GetUserBoardForSession(const std::shared_ptr<IQVEntryBoard>& board,
                                                const BoardSession* session) {
  if (!session) return nullptr;
  // A deleted session is not matched to the user's own board, but it can still get an item of its
  // own below.
  if (!session->is_deleted()) {
    if (CQVUserBoardPtr found = GetUserBoardByBoardId(session->session().board_id())) return found;
  }
  const std::string item_id = SessionItemId(board, session);
  if (item_id.empty()) return nullptr;
  if (CQVUserBoardPtr found = FindUserBoardItem(item_id)) return found;
  auto made = std::make_shared<CQVUserBoard>(board, *session);
  // Saved under the session's item id, which is how the next call, and FindUserBoardForSession,
  // find this same object.
  SaveItemObject(made, item_id);
  return made;
}

// The read-only counterpart of GetUserBoardForSession: it looks only under the session's item id,
// so it neither makes a board nor returns the user's own board for the session's board id.
CQVUserBoardPtr CQVUser::FindUserBoardForSession(const std::shared_ptr<IQVEntryBoard>& board,
                                                 const BoardSession* session) const {
  return FindUserBoardItem(SessionItemId(board, session));
}

const QVJsonRequestMap& CQVUser::GetMeetsSubscribers() const { return m_ListSubscribers.Of(qvuser::kMeetsList); }

void CQVUser::SaveUserBoardItem(const std::string& item_id, const CQVUserBoardPtr& board) {
  if (board) SaveItemObject(board, item_id);
}

// Kept by sequence only, not among the user's items: the resource's class lies
// above the user, which knows it by name alone and cannot hand it on as one.
void CQVUser::AddMeetRecording(uint64_t sequence, const std::shared_ptr<CQVBoardResource>& recording) {
  if (recording && sequence != 0) m_MeetRecordings[sequence] = recording;
}

std::shared_ptr<CQVBoardResource> CQVUser::GetMeetRecording(uint64_t sequence) const {
  return FindIn(m_MeetRecordings, sequence);
}

CQVUserBoardCategoryPtr CQVUser::GetUserBoardCategory(uint64_t sequence) const {
  return FindIn(m_Categories, sequence);
}

// Adds to the vector without clearing it, so a caller can gather several categories in one. Meets
// are left out whatever their category.
void CQVUser::GetUserBoardsInCategory(IBoardCategory& category, std::vector<CQVUserBoardPtr>& boards) const {
  const uint64_t sequence = category.GetSequence();
  for (const auto& [key, board] : m_UserBoards) {
    if (board && !board->IsMeet() && board->GetCategory() == sequence) boards.push_back(board);
  }
}

// Merges categories and teams into one sorted run. The default category is left out, so a caller
// that wants it has to place it itself. With teams at 0, category 3 at 1 and category 2 at 2, the
// result is the teams, then 3, then 2.
void CQVUser::GetOrderedCategories(std::vector<IBoardCategoryPtr>& categories) const {
  std::vector<IBoardCategoryPtr> found;
  for (const auto& [sequence, category] : m_Categories) {
    if (category && category->GetCategoryType() != IBoardCategory::kDefaultCategory) found.push_back(category);
  }
  for (const auto& [sequence, team] : m_Teams) {
    if (team) found.push_back(team);
  }
  std::stable_sort(found.begin(), found.end(), [](const IBoardCategoryPtr& a, const IBoardCategoryPtr& b) {
    return CompareCategoryOrder(*a, *b);
  });
  // Sorted apart and then appended, so entries the caller already put in the vector keep their
  // place.
  categories.insert(categories.end(), found.begin(), found.end());
}

CQVUserContactPtr CQVUser::GetUserContactBySequence(uint64_t sequence) const { return FindIn(m_Contacts, sequence); }

// A contact matches by user id or by email, and the first match in map order wins, so an email
// match can come ahead of another contact's id match. Empty contact fields are skipped; otherwise
// a search with an empty email would hit the first contact that has none.
CQVUserContactPtr CQVUser::FindContact(const std::string& user_id, const std::string& email) const {
  for (const auto& [sequence, contact] : m_Contacts) {
    if (!contact) continue;
    const std::string contact_id = contact->GetUserId();
    const std::string contact_email = contact->GetEmail();
    if ((!contact_id.empty() && contact_id == user_id) || (!contact_email.empty() && contact_email == email)) {
      return contact;
    }
  }
  return nullptr;
}

// An empty id is refused up front, since contacts without a user id would compare equal to it.
CQVUserContactPtr CQVUser::FindContactByUserId(const std::string& user_id) const {
  if (user_id.empty()) return nullptr;
  for (const auto& [sequence, contact] : m_Contacts) {
    if (contact && contact->GetUserId() == user_id) return contact;
  }
  return nullptr;
}

CQVUserContactPtr CQVUser::GetContactByEmail(const std::string& email) const {
  return FindIn(m_ContactsByEmail, email);
}

// The user's own connection is checked first: while the user is offline, or there is no host,
// every contact reads as offline.
bool CQVUser::IsContactOnline(const std::string& user_id) const {
  IQVUserHost* host = IQVUserHost::Current();
  return host && host->IsUserOnline() && m_pPBObject && m_pPBObject->IsContactOnline(user_id);
}

// Reads the cached record and not the contact objects. The first entry for this user id that is
// not deleted decides, even if a later one differs.
bool CQVUser::ContactHasPushNotification(const std::string& user_id) const {
  if (!IQVUserHost::Current()) return false;
  for (const UserContact& entry : GetCacheObject().user().contacts()) {
    if (!entry.is_deleted() && entry.user().id() == user_id) return entry.has_push_notification();
  }
  return false;
}

bool CQVUser::GetSipRegistrationStatus() const { return m_pPBObject && m_pPBObject->IsSipRegistered(); }

void CQVUser::InitMeets() {
  if (m_bMeetsLoaded) return;
  const auto& boards = GetCacheObject().user().boards();
  // Counted by index because m_DeferredMeetIndexes holds positions in this repeated field.
  for (int i = 0; i < boards.size(); ++i) {
    const UserBoard& entry = boards.Get(i);
    if (entry.is_deleted() || entry.board().isnote() || !entry.board().islive()) continue;
    // When positions were deferred, an ordinary entry outside that set is passed over; filter
    // entries are always taken. With an empty set nothing is passed over here. For example, with
    // the set {4}, entry 4 is loaded and ordinary entry 5 is not.
    if (!entry.is_filter() && !m_DeferredMeetIndexes.empty() && m_DeferredMeetIndexes.count(i) == 0) continue;
    auto board = std::make_shared<CQVUserBoard>(std::weak_ptr<IQVEntryBoard>(), weak_from_this(), entry);
    m_MeetBoards[entry.sequence()] = board;
    AddItemObject(board);
    // Indexed as well, so that GetBoardSequenceByBoardId finds these meets without its walk over
    // the filter entries.
    m_BoardIdIndex[entry.board().id()] = entry.sequence();
  }
  m_bMeetsLoaded = true;
}

void CQVUser::InitUserTags() {
  if (m_bTagsLoaded) return;
  for (const UserTag& entry : GetCacheObject().user().tags()) {
    if (entry.is_deleted() || entry.sequence() == 0) continue;
    auto tag = std::make_shared<CQVUserTag>(entry);
    // Tags are keyed by the sequence as decimal text, so tag 30 is found under "30".
    m_Tags[std::to_string(entry.sequence())] = tag;
    AddItemObject(tag);
  }
  // Set even when there was nothing to load, so an empty list is not walked again on each call.
  m_bTagsLoaded = true;
}

void CQVUser::InitUserCallLogs() {
  if (m_bCallLogsLoaded) return;
  for (const UserCallLog& entry : GetCacheObject().user().call_logs()) {
    if (entry.is_deleted() || entry.sequence() == 0) continue;
    auto call_log = std::make_shared<CQVUserCallLog>(weak_from_this(), entry);
    m_CallLogs[entry.sequence()] = call_log;
    AddItemObject(call_log);
  }
  m_bCallLogsLoaded = true;
}

void CQVUser::InitUserAgents() {
  if (m_bAgentsLoaded) return;
  for (const UserAgent& entry : GetCacheObject().user().agents()) {
    // Cloud agents are left out, so they get neither a place in m_Agents nor an item object.
    if (entry.is_deleted() || entry.agent().os_type() == OS_TYPE_CLOUD) continue;
    auto agent = std::make_shared<CQVAgent>(entry);
    // Unlike assignment through operator[], emplace leaves the agent already stored under a
    // sequence in place.
    m_Agents.emplace(entry.sequence(), agent);
    AddItemObject(agent);
  }
  m_bAgentsLoaded = true;
}

void CQVUser::InitAppSubscriptions() {
  if (m_bAppSubscriptionsLoaded) return;
  for (const GroupIntegration& entry : GetCacheObject().user().app_subscriptions()) {
    if (!entry.is_deleted() && entry.sequence() != 0) m_AppSubscriptions.insert(entry.sequence());
  }
  m_bAppSubscriptionsLoaded = true;
}

// Loads the set on first use, so callers need not call InitAppSubscriptions first; this is also
// why the method is not const.
bool CQVUser::IsAppSubscribed(uint64_t sequence) {
  InitAppSubscriptions();
  return m_AppSubscriptions.count(sequence) != 0;
}

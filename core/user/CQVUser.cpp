/*
 * Turns the signed-in user's cached record into item objects and maintains the view of the record
 * they are read from. SetServerObject and the two update methods choose that view: the holder's
 * own object, or a private copy with the waiting offline changes merged in. The Init methods walk
 * the current view through GetCacheObject, skip deleted entries, and file each new object both in
 * a typed map and in the container's item map. Groups have to be built first, because categories
 * and boards look up what they leave behind.
 */
#include "core/user/CQVUser.h"

#include <algorithm>
#include <array>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/object/PBObject.h"
#include "core/object/QVContentKit.h"
#include "core/user/CQVBorrowedRecords.h"
#include "core/user/CQVPeriodicMeetHandler.h"
#include "core/user/IQVUserLookup.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserBoardCategory.h"
#include "core/useritems/CQVUserContact.h"
#include "core/useritems/CQVUserGroup.h"
#include "core/util/CCacheUtil.h"

namespace {

// The object type of a category in sequence object ids.
constexpr int32_t kCategoryObjectType = 3;

}  // namespace

std::shared_ptr<IQVSignedInUser> IQVSignedInUser::Current() { return IQVUserLookup::SignedInUser(); }

CQVUser::CQVUser() : m_MergedObject(std::make_unique<CacheObject>()) {}

// Delegating first creates m_MergedObject, which SetServerObject may need at once for a merge. No
// items are made here: weak_from_this yields an empty pointer until a shared pointer holds the
// user, so that work waits for Initialize.
CQVUser::CQVUser(PBObjectPtr holder, IQVRecurrenceExpander* core) : CQVUser() {
  m_pPBObject = std::move(holder);
  if (m_pPBObject) SetServerObject(&m_pPBObject->GetObject());
  m_pPeriodicMeetHandler = std::make_unique<CQVPeriodicMeetHandler>(core);
}

CQVUser::~CQVUser() {
  if (m_UISessionTimer) {
    m_UISessionTimer->Cancel();
    m_UISessionTimer = nullptr;
  }
}

bool CQVUser::IsReservedProperty(const std::string& name) {
  static const std::set<std::string> kReserved = [] {
    // The array size must match the number of names. A spare slot would hold a null pointer, from
    // which std::string cannot be built.
    static const std::array<const char*, 36> kNames = {
        "member_type", "name", "division", "department", "user_id", "unique_id", "is_disabled",
        "is_email_verified", "is_online", "is_myself", "is_quorvel_user", "is_presence", "picture2x",
        "picture4x", "badge_number", "org_tags", "org_id", "org_name", "org_member_alias", "org_type",
        "is_org_invited", "is_org_owner", "teams", "has_signature", "has_initials", "signature", "initials",
        "is_sip_registered", "sip_registration_message", "current_user_token", "personal_room",
        "ORG_HAS_SUBSCRIBED", "user_all_units", "latest_mentionme_time", "appproxy_server_time", "user_type"};
    return std::set<std::string>(kNames.begin(), kNames.end());
  }();
  return kReserved.count(name) != 0;
}

void CQVUser::Initialize() {
  if (!m_UISessionTimer) {
    QV_SLOG_ERROR("m_UISessionTimer start new user id is %s", GetUserId().c_str());
    m_UISessionTimer = new quorvel::CUIThreadTimer();
  }
  // The order matters: the ordered category list includes memberships, and boards are filed only
  // under teams already present in m_TeamBoards.
  InitUserGroups();
  InitUserCategories();
  InitUserBoards();
  InitUserContacts();
}

void CQVUser::InitUserGroups() {
  const auto& groups = GetCacheObject().user().groups();
  for (int i = 0; i < groups.size(); ++i) {
    const UserGroup& entry = groups.Get(i);
    if (entry.is_deleted()) continue;
    const std::string& group_id = entry.group().id();
    m_TeamIdsBySequence[entry.sequence()] = group_id;
    auto team = std::make_shared<CQVUserGroup>(weak_from_this(), entry);
    // The first entry of a sequence wins. A later duplicate is logged and kept out of the item map
    // too, so both maps show the same object.
    if (m_Teams.emplace(entry.sequence(), team).second) {
      AddItemObject(team);
    } else {
      QV_SLOG_ERROR("duplicate key, key=%s, user group[%d]", group_id.c_str(), i);
    }
    // Made even for a team without boards, since InitUserBoards takes a group id found here as the
    // sign that the user belongs to that group.
    if (!m_TeamBoards.emplace(group_id, std::map<uint64_t, CQVUserBoardPtr>()).second) {
      QV_SLOG_ERROR("error insert group-board mapping into map, key=%s, user group[%d]", group_id.c_str(), i);
    }
  }
}

void CQVUser::InitUserCategories() {
  // The default category has no entry in the user's record, so it is made here with sequence 0 and
  // owns its record. The check keeps the same object if this runs again.
  if (!m_pDefaultCategory) {
    auto record = std::make_unique<UserBoardCategory>();
    record->set_sequence(0);
    record->set_name("Default Category");
    record->set_client_uuid(CCacheUtil::MakeSequenceObjectId(0, kCategoryObjectType));
    m_pDefaultCategory = std::make_shared<CQVUserBoardCategory>(weak_from_this(), std::move(record));
    m_pDefaultCategory->SetCategoryType(IBoardCategory::kDefaultCategory);
    m_Categories[0] = m_pDefaultCategory;
    AddItemObject(m_pDefaultCategory);
  }
  for (const UserBoardCategory& entry : GetCacheObject().user().categories()) {
    if (entry.is_deleted()) continue;
    auto category = std::make_shared<CQVUserBoardCategory>(weak_from_this(), entry);
    AddItemObject(category);
    m_Categories[entry.sequence()] = category;
  }
  GetOrderedCategories(m_BoardCategories);
}

void CQVUser::InitUserBoards() {
  if (m_bUserBoardsLoaded) return;
  const auto& boards = GetCacheObject().user().boards();
  // Meetings copy theirs at once: an occurrence of a series keeps its own
  // pointer to the series' record.
  std::shared_ptr<CQVBorrowedRecords> loans;
  // Records are lent only when the list walked below belongs to the holder's object. While an
  // offline change waits, the list lies in m_MergedObject, so loans stays null and ordinary boards
  // take the same constructor as meetings.
  if (m_pPBObject && m_pCurrentObject == &m_pPBObject->GetObject()) {
    loans = CQVBorrowedRecords::Make(m_pPBObject, boards.size());
  }
  for (int i = 0; i < boards.size(); ++i) {
    const UserBoard& entry = boards.Get(i);
    if (entry.is_deleted() || entry.is_filter()) continue;
    const Board& board = entry.board();
    if (board.isnote() || board.id().empty()) continue;
    // This test precedes the membership check, so such a live board is set aside whatever its
    // status, and its board id is not indexed.
    if (board.islive() && !CQVUserBoard::IsMeetUserBoard(entry)) {
      m_DeferredMeetIndexes.insert(i);
      continue;
    }
    if (entry.status() != BOARD_MEMBER && entry.status() != BOARD_INVITED) continue;
    CQVUserBoardPtr user_board;
    if (loans && !board.islive()) {
      user_board = std::make_shared<CQVUserBoard>(weak_from_this(), loans->Lend(entry));
      loans->Add(user_board);
    } else {
      user_board = std::make_shared<CQVUserBoard>(std::weak_ptr<IQVEntryBoard>(), weak_from_this(), entry);
    }
    // Indexed before the activity test, so a meeting set aside just below can still be resolved
    // from its board id to its sequence, though neither board map holds it.
    m_BoardIdIndex[board.id()] = entry.sequence();
    if (board.islive()) {
      if (!user_board->IsActiveMeet()) {
        m_DeferredMeetIndexes.insert(i);
        continue;
      }
      m_MeetBoards[entry.sequence()] = user_board;
    }
    m_UserBoards[entry.sequence()] = user_board;
    if (!board.islive()) m_FiledCategories[entry.sequence()] = entry.category();
    AddItemObject(user_board);
    // Links are kept both ways. If board 8 has member groups A and B and the user belongs only to
    // A, m_TeamBoards[A] gains 8 and m_BoardTeams[8] becomes {A}.
    if (!entry.is_group()) continue;
    std::set<std::string> teams;
    for (const BoardUser& member : board.users()) {
      if (!member.has_group()) continue;
      auto team = m_TeamBoards.find(member.group().id());
      if (team == m_TeamBoards.end()) continue;
      team->second[entry.sequence()] = user_board;
      teams.insert(member.group().id());
    }
    m_BoardTeams.emplace(entry.sequence(), std::move(teams));
  }
  if (loans) loans->CopyInSlices();
  m_bUserBoardsLoaded = true;
}

void CQVUser::InitUserContacts() {
  const auto& contacts = GetCacheObject().user().contacts();
  for (int i = 0; i < contacts.size(); ++i) {
    const UserContact& entry = contacts.Get(i);
    if (entry.is_deleted()) continue;
    auto contact = std::make_shared<CQVUserContact>(weak_from_this(), entry);
    if (m_Contacts.emplace(entry.sequence(), contact).second) {
      AddItemObject(contact);
    } else {
      QV_SLOG_ERROR("duplicate key, key=%llu, user contacts[%d]", static_cast<unsigned long long>(entry.sequence()),
                    i);
    }
    const std::string& email = entry.user().email();
    // Contacts without an address stay out of the index, where they would all collide on the empty
    // key.
    if (email.empty()) continue;
    if (!m_ContactsByEmail.emplace(email, contact).second) {
      QV_SLOG_ERROR("duplicate key, key=%llu, user contacts[%d], email[%s]",
                    static_cast<unsigned long long>(entry.sequence()), i, email.c_str());
    }
  }
}

void CQVUser::UpdateCurrentObject() {
  m_MergedChanges.clear();
  if (m_OfflineChanges.empty()) {
    m_pCurrentObject = m_pServerObject;
    return;
  }
  qvkit::MergeOfflineChanges(m_pServerObject ? *m_pServerObject : CacheObject::default_instance(),
                             m_OfflineChanges, m_MergedObject.get());
  m_pCurrentObject = m_MergedObject.get();
  // The changes and generation noted here let UpdateCurrentObjectAfterPush judge whether this copy
  // can be patched.
  m_MergedChanges.assign(m_OfflineChanges.begin(), m_OfflineChanges.end());
  m_MergedGeneration = m_pPBObject ? m_pPBObject->GetGeneration() : 0;
}

void CQVUser::UpdateCurrentObjectAfterPush(const CacheObject& push) {
  // Patching is allowed only if this push is all the copy lacks. Had two pushes been merged since,
  // the entries named by the earlier one would stay stale. The four-iterator std::equal also
  // compares lengths, so a copy made from two changes fails once a third waits, and the whole
  // merge is redone.
  const bool one_push_behind =
      !m_OfflineChanges.empty() && m_pCurrentObject == m_MergedObject.get() && m_pPBObject &&
      m_pServerObject == &m_pPBObject->GetObject() && m_pPBObject->AtMostOneMergeSince(m_MergedGeneration) &&
      std::equal(m_MergedChanges.begin(), m_MergedChanges.end(), m_OfflineChanges.begin(), m_OfflineChanges.end());
  if (!one_push_behind) return UpdateCurrentObject();
  qvkit::RemergeOfflineChanges(*m_pServerObject, push, m_OfflineChanges, m_MergedObject.get());
  // Without the new generation, the next push would count as a second merge and force a full
  // rebuild. m_MergedChanges already equals the waiting changes.
  m_MergedGeneration = m_pPBObject->GetGeneration();
}

void CQVUser::SetServerObject(const CacheObject* object) {
  m_pServerObject = object;
  UpdateCurrentObject();
}

uint64_t CQVUser::GetRevision() { return GetCacheObject().user().revision(); }

const std::string& CQVUser::GetObjectId() { return GetUserId(); }

const CacheObject& CQVUser::GetCacheObject() const {
  return m_pCurrentObject ? *m_pCurrentObject : CacheObject::default_instance();
}

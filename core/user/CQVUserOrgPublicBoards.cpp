// The organisation's public boards among the signed-in user's boards: the
// ones the user follows (User.group_boards) or belongs to, loaded once when a
// timeline asks for them, and kept current from the user's pushes.
#include <unordered_map>

#include "boarddef.pb.h"
#include "core/group/CQVGroup.h"
#include "core/group/CQVGroupBoard.h"
#include "core/object/CQVObjectUtility.h"
#include "core/reflection/CProtoBase.h"
#include "core/user/CQVUser.h"
#include "core/user/IQVUserHost.h"

// Builds the group board entry for a record and files it under the record's sequence. The follow
// state is set before the entry is put in place, so nobody can reach it half made. Whatever was
// held under the sequence is handed to ReplaceUserBoard, which swaps it in the other places too.
CQVUserBoardPtr CQVUser::MakeOrgPublicBoard(const UserBoard& record, bool followed) {
  auto entry = std::make_shared<CQVGroupBoard>(std::weak_ptr<IQVEntryBoard>(), weak_from_this(), record);
  entry->SetFollow(followed);
  ReplaceUserBoard(GetUserBoardBySequence(record.sequence()), entry);
  m_BoardIdIndex[entry->GetBoardId()] = record.sequence();
  return entry;
}

// Decides which class MakeUserBoardEntry uses. Until a timeline has been requested the answer is
// false, and an empty organisation id matches nothing. After that, one member that is not deleted
// and stands for the organisation's group is enough.
bool CQVUser::IsOrgSharedBoard(const UserBoard& record, const std::string& org_id) const {
  if (!m_bTimelineRequested || org_id.empty()) return false;
  for (const BoardUser& member : record.board().users()) {
    if (!member.is_deleted() && member.has_group() && member.group().id() == org_id) return true;
  }
  return false;
}

CQVUserBoardPtr CQVUser::MakeUserBoardEntry(const UserBoard& record, const std::string& org_id) {
  if (IsOrgSharedBoard(record, org_id)) {
    return std::make_shared<CQVGroupBoard>(std::weak_ptr<IQVEntryBoard>(), weak_from_this(), record);
  }
  return std::make_shared<CQVUserBoard>(std::weak_ptr<IQVEntryBoard>(), weak_from_this(), record);
}

// An entry can be held in several places at once: as a board, a meet, a team board, an active meet
// and the personal room. Each place that holds the old object gets the new one, or parts of the
// user would go on working with a stale entry. The old entry is taken by value, so it stays alive
// and comparable after its slot is overwritten.
void CQVUser::ReplaceUserBoard(CQVUserBoardPtr old_board, const CQVUserBoardPtr& replacement) {
  const uint64_t sequence = replacement->GetSequence();
  m_UserBoards[sequence] = replacement;
  if (old_board && old_board != replacement) {
    // Swaps only where the very same old object is held; a different entry filed under that key
    // stays.
    const auto take_place = [&](CQVUserBoardPtr& held) {
      if (held == old_board) held = replacement;
    };
    if (auto meet = m_MeetBoards.find(sequence); meet != m_MeetBoards.end()) take_place(meet->second);
    for (auto& [group_id, boards] : m_TeamBoards) {
      if (auto filed = boards.find(sequence); filed != boards.end()) take_place(filed->second);
    }
    // Active meets are keyed by entry id, not by sequence, so the old entry's id finds the slot.
    if (auto active = m_ActiveMeets.find(old_board->GetId()); active != m_ActiveMeets.end()) {
      take_place(active->second);
    }
    if (m_pPersonalRoom == old_board) m_pPersonalRoom = replacement;
  }
  AddItemObject(replacement);
}

// Goes through the organisation's boards and makes a user entry for each one the user follows or
// belongs to. For example, a board followed under sequence 40 becomes entry 40 with the follow
// mark, and one the user belongs to under sequence 12 becomes entry 12 without it.
void CQVUser::InitOrgPublicBoards() {
  if (m_bOrgPublicBoardsLoaded) return;
  std::shared_ptr<CQVGroup> org = IQVUserHost::CurrentOrgGroup();
  // Without the organisation object a later call loads them.
  if (!org) return;
  const User& self = GetCacheObject().user();
  // Followed boards the user does not also belong to, by board id.
  std::unordered_map<std::string, uint64_t> followed;
  for (const UserBoard& entry : self.group_boards()) {
    const std::string& board_id = entry.board().id();
    // A board already in the index is left out here, so its own sequence is used below and not
    // that of the follow record.
    if (entry.is_deleted() || board_id.empty() || m_BoardIdIndex.count(board_id)) continue;
    followed[board_id] = entry.sequence();
  }
  for (const CQVUserBoardPtr& board : org->GetGroupBoards()) {
    if (!board || !board->IsGroupBoard()) continue;
    const std::string board_id = board->GetBoardId();
    // Zero stands for a board the user neither follows nor belongs to; it is passed over below.
    uint64_t sequence = 0;
    const auto follows = followed.find(board_id);
    if (follows != followed.end()) {
      sequence = follows->second;
    } else if (const auto indexed = m_BoardIdIndex.find(board_id); indexed != m_BoardIdIndex.end()) {
      sequence = indexed->second;
    }
    if (sequence == 0) continue;
    // The organisation's record supplies the content, but the entry is filed by sequence, so the
    // copy must carry the user's number and not the organisation's.
    UserBoard copy = *board->GetUserBoard();
    copy.set_sequence(sequence);
    // The user's own visit and favourite mark stay with the entry.
    const UserBoard* own = nullptr;
    if (CQVUserBoardPtr existing = GetUserBoardBySequence(sequence)) {
      own = existing->GetUserBoard();
    } else {
      own = CProtoBase::GetObjectFromRepeatedObjects(self.group_boards(), sequence);
    }
    if (own) {
      // Copied before MakeOrgPublicBoard runs, because own may point into the record of the entry
      // that is about to be replaced.
      copy.set_accessed_time(own->accessed_time());
      copy.set_is_favorite(own->is_favorite());
    }
    MakeOrgPublicBoard(copy, follows != followed.end());
  }
  m_bOrgPublicBoardsLoaded = true;
}

// Each pushed follow record is matched twice: by sequence to the user's entry and by board id to
// the organisation's entry. Changes are gathered in two batches, one reported by the user and one
// by the organisation, so both lists show the same follow state.
void CQVUser::OnObjectUpdateOrgPublicBoards(const User& pushed, ResponseList& responses, RemovalList& removals) {
  if (pushed.group_boards().empty()) return;
  std::shared_ptr<CQVGroup> org = IQVUserHost::CurrentOrgGroup();
  if (!org) return;
  BoardUpdate boards;
  // Only the organisation's own entries whose follow state changed.
  BoardUpdate org_boards;
  // Accepts null, so callers need not check whether the organisation has the board.
  auto set_follow = [&org_boards](const CQVUserBoardPtr& org_board, bool follow) {
    if (!org_board) return;
    org_board->SetFollow(follow);
    org_boards.updatedItems.push_back(org_board);
  };
  auto held = [this](uint64_t sequence) {
    const auto found = m_UserBoards.find(sequence);
    return found == m_UserBoards.end() ? nullptr : found->second;
  };
  for (const UserBoard& entry : pushed.group_boards()) {
    std::string board_id;
    if (!entry.is_deleted()) {
      if (entry.board().id().empty()) continue;
      board_id = entry.board().id();
    }
    const uint64_t sequence = entry.sequence();
    CQVUserBoardPtr own = held(sequence);
    // A deleted record is not asked for its board id, so the id comes from the entry held under
    // its sequence.
    if (own) board_id = own->GetBoardId();
    CQVUserBoardPtr org_board = board_id.empty() ? nullptr : org->GetOrgPublicBoard(board_id);
    if (!own) {
      if (!org_board) continue;
      const auto indexed = m_BoardIdIndex.find(board_id);
      CQVUserBoardPtr member = indexed == m_BoardIdIndex.end() ? nullptr : held(indexed->second);
      if (member) {
        // A board the user holds under another entry already.
        m_UserBoards[sequence] = member;
        // The entry is now reachable under both sequences, so a later push for the follow record
        // finds it. The rest applies to group boards alone.
        if (!member->IsGroupBoard()) continue;
        member->SetFollow(!entry.is_deleted());
        if (entry.is_deleted()) m_UserBoards.erase(sequence);
        set_follow(org_board, !entry.is_deleted());
        boards.updatedItems.push_back(member);
        continue;
      }
      UserBoard copy = *org_board->GetUserBoard();
      copy.set_sequence(sequence);
      boards.newItems.push_back(MakeOrgPublicBoard(copy, true));
      set_follow(org_board, true);
      continue;
    }
    if (!entry.is_deleted()) {
      // The push updates the visit time and, when it carries one, the favourite mark; the rest of
      // the held record stays as it was.
      UserBoard copy = *own->GetUserBoard();
      copy.set_accessed_time(entry.accessed_time());
      if (entry.has_is_favorite()) copy.set_is_favorite(entry.is_favorite());
      own->SetUserBoard(copy);
      m_UserBoards[sequence] = own;
      m_BoardIdIndex[board_id] = sequence;
      AddItemObject(own);
      boards.updatedItems.push_back(own);
      continue;
    }
    // An owner who stops following still has the board, so the entry stays and just loses its
    // follow mark.
    if (own->IsOwner()) {
      own->SetFollow(false);
      boards.updatedItems.push_back(own);
    } else {
      if (const auto indexed = m_BoardIdIndex.find(board_id); indexed != m_BoardIdIndex.end()) {
        // The index tells whether the follow record was the board's main entry. If the index says
        // 40 and record 40 is deleted, the board goes away; if it says 12, the user still belongs
        // to it, so it is updated and loses only the slot at 40.
        if (indexed->second == sequence) {
          m_BoardIdIndex.erase(indexed);
          removals.push_back(own);
          boards.deletedItems.push_back(own);
        } else {
          own->SetFollow(false);
          boards.updatedItems.push_back(own);
        }
      }
      m_UserBoards.erase(sequence);
    }
    set_follow(org_board, false);
  }
  if (!boards.newItems.empty() || !boards.updatedItems.empty() || !boards.deletedItems.empty()) {
    BuildUserBoardChanges(boards, responses);
  }
  if (!org_boards.updatedItems.empty()) org->ReportPublicBoardChanges(org_boards, responses);
}

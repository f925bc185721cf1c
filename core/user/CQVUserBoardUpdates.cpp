// Pushed changes of the signed-in user's boards and meets, and the board
// lists of its teams and categories that follow them.
#include "boarddef.pb.h"
#include "core/object/CQVObjectUtility.h"
#include "core/reflection/CProtoBase.h"
#include "core/user/CQVPeriodicMeetHandler.h"
#include "core/user/CQVUser.h"
#include "core/user/IQVUserHost.h"
#include "core/user/UserListNames.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserBoardCategory.h"
#include "core/useritems/CQVUserGroup.h"
#include "core/useritems/IQVEntryBoard.h"
#include "core/util/CCacheUtil.h"

namespace {

// List 0 takes new items, 1 updated ones and any other number deleted ones. BoardChange values are
// cast to these numbers in UpdateBoardTeamsAndCategory, so the enum's order and this mapping have
// to agree.
template <class T>
void AppendTo(CQVObjectUpdateItem<T>& update, int change, const T& item) {
  (change == 0 ? update.newItems : change == 1 ? update.updatedItems : update.deletedItems).push_back(item);
}

}  // namespace

// For each deleted entry that has a base board on file, forgets that base and, if the board is
// loaded, takes the entry's flow off it. The user board supplies the flow's id, so this has to run
// while GetUserBoardBySequence still finds the entry.
void CQVUser::RemoveFlowsOfDeletedBoards(const User& pushed) {
  IQVUserHost* host = IQVUserHost::Current();
  for (const UserBoard& entry : pushed.boards()) {
    if (!entry.is_deleted()) continue;
    CQVUserBoardPtr user_board = GetUserBoardBySequence(entry.sequence());
    auto base = user_board ? m_FlowBaseBoards.find(entry.sequence()) : m_FlowBaseBoards.end();
    if (base == m_FlowBaseBoards.end()) continue;
    std::shared_ptr<IQVEntryBoard> board = host ? host->GetLoadedBoard(base->second) : nullptr;
    m_FlowBaseBoards.erase(base);
    if (board) board->RemoveFlowOf(user_board->GetId());
  }
}

// Applies a push to m_UserBoards entry by entry, gathers the changes per list and builds the
// responses only after the loop. The pushed entry tells what changed, while board objects are
// filled from the merged record in the cache, so the cache must already contain the push.
void CQVUser::OnObjectUpdateBoards(const User& pushed, ResponseList& responses, RemovalList& removals) {
  const uint64_t now = CCacheUtil::GetCurrentTimeMillis();
  IQVUserHost* host = IQVUserHost::Current();
  const std::string org_id = host ? host->GetOrgId() : std::string();
  const auto& current = GetCacheObject().user().boards();
  BoardUpdate boards;
  std::map<std::string, BoardUpdate> per_object;
  CategoryUpdate categories;
  TeamUpdate teams;
  for (const UserBoard& entry : pushed.boards()) {
    const uint64_t sequence = entry.sequence();
    const UserBoard* merged = CProtoBase::GetObjectFromRepeatedObjects(current, sequence);
    // Without a cached record there is nothing to build or refresh a board from, so the entry is
    // skipped, even a deletion.
    if (!merged) continue;
    auto known = m_UserBoards.find(sequence);
    CQVUserBoardPtr board = known == m_UserBoards.end() ? nullptr : known->second;
    const bool live = entry.board().islive();
    if (board && entry.is_deleted()) {
      // Favourites and mentions are keyed by their own sequences; their own
      // pushes remove them.
      removals.push_back(board);
      boards.deletedItems.push_back(board);
      m_UserBoards.erase(known);
      if (CQVUserBoardPtr meet_key_board = FindUserBoardItem("meet-" + board->GetBoardId())) {
        boards.deletedItems.push_back(meet_key_board);
      }
      if (!live) UpdateBoardTeamsAndCategory(per_object, categories, teams, board, BoardChange::kDeleted);
      continue;
    }
    if (board) {
      board->SetUserBoard(*merged);
      // A meet that is no longer active leaves the list and is reported as deleted, but isn't put
      // in removals as a deleted entry is. Otherwise an unstarted meet is reported only until its
      // scheduled end: with an end of 1000 it still counts as updated at 1000, not at 1001.
      if (board->IsMeet() && !board->IsActiveMeet(entry)) {
        m_UserBoards.erase(known);
        boards.deletedItems.push_back(board);
      } else if ((!board->IsMeet() || board->IsMeetStarted() || now <= board->GetScheduledEndTime()) &&
                 board->IsDisplayable()) {
        // A board that became (or stopped being) shared with the organisation
        // changes class.
        if (IsOrgSharedBoard(*merged, org_id) != board->IsGroupBoard()) {
          board = MakeUserBoardEntry(*merged, org_id);
          ReplaceUserBoard(known->second, board);
        }
        boards.updatedItems.push_back(board);
      }
      if (!live) UpdateBoardTeamsAndCategory(per_object, categories, teams, board, BoardChange::kUpdated);
      continue;
    }
    if (entry.is_deleted() || entry.board().isnote()) continue;
    if (entry.status() != BOARD_INVITED && entry.status() != BOARD_MEMBER) continue;
    bool register_meet = false;
    // Entries that aren't live skip this test. A live one has to be a meet that
    // ShouldListMeetUserBoard accepts; that call also sets register_meet, which is read once the
    // board is stored.
    if (live && !(CQVUserBoard::IsMeetUserBoard(entry) && ShouldListMeetUserBoard(entry, register_meet))) continue;
    const std::string& board_id = entry.board().id();
    if (board_id.empty()) continue;
    board = MakeUserBoardEntry(*merged, org_id);
    m_UserBoards[sequence] = board;
    AddItemObject(board);
    m_BoardIdIndex[board_id] = sequence;
    if (register_meet) RegisterActiveMeet(board);
    if (board->IsDisplayable()) boards.newItems.push_back(board);
    if (!merged->board().islive()) {
      UpdateBoardTeamsAndCategory(per_object, categories, teams, board, BoardChange::kCreated);
    }
  }
  CQVObjectUtility::PrintDetailedObjectUpdateLog(boards, GetUserId(), "UserBoards",
                                                 static_cast<int>(m_ListSubscribers.Of(qvuser::kBoardsList).size()));
  CQVObjectUtility::BuildUserBoardUpdateResponses(qvuser::kBoardsList, boards,
                                                  m_ListSubscribers.Of(qvuser::kBoardsList), responses);
  // The key is the item id of a team or a category. Its own subscribers get the boards that
  // entered, changed in or left it; an id that doesn't resolve to an IBoardCategory is passed
  // over.
  for (const auto& [item_id, update] : per_object) {
    auto category = std::dynamic_pointer_cast<IBoardCategory>(GetItemObject(item_id));
    if (category) {
      CQVObjectUtility::BuildUserBoardUpdateResponses(qvuser::kBoardsList, update, category->GetSubscribers(),
                                                      responses);
    }
  }
  const QVJsonRequestMap& category_subscribers = m_ListSubscribers.Of(qvuser::kCategoriesList);
  CQVObjectUtility::NotifyObjectUpdate(GetUserId(), qvuser::kCategoriesList, categories, category_subscribers,
                                       responses);
  CQVObjectUtility::NotifyObjectUpdate(GetUserId(), qvuser::kCategoriesList, teams, category_subscribers,
                                       responses);
}

// Works out which teams and categories a change touches by comparing the record with where the
// board was filed before, which m_BoardTeams and m_FiledCategories remember. Each effect goes into
// per_object under the team's or category's id, and the team or category itself is listed as
// updated.
void CQVUser::UpdateBoardTeamsAndCategory(std::map<std::string, BoardUpdate>& per_object, CategoryUpdate& categories,
                                          TeamUpdate& teams, const CQVUserBoardPtr& board, BoardChange change) {
  const UserBoard& record = *board->GetUserBoard();
  const uint64_t sequence = board->GetSequence();
  auto report = [&](const CQVUserGroupPtr& team, int list) {
    AppendTo(per_object[team->GetId()], list, board);
    teams.updatedItems.push_back(team);
  };
  // Group ids in the record that are also teams of this user. It stays empty for a deletion or a
  // board that isn't a group board, which leads to the branch that clears the old filing.
  std::set<std::string> now;
  if (change != BoardChange::kDeleted && record.is_group()) {
    for (const BoardUser& member : record.board().users()) {
      if (member.has_group() && GetUserGroup(member.group().id())) now.insert(member.group().id());
    }
  }
  // Example of an update: the board is filed under A and B, and the record now names B and C. B
  // already holds the board and is reported as updated, C gains it and is reported as new, then
  // the sweep finds A missing from now, erases it and reports a deletion, leaving B and C filed.
  if (!now.empty()) {
    std::set<std::string>& filed = m_BoardTeams[sequence];
    if (change == BoardChange::kCreated) filed.clear();
    for (const std::string& group_id : now) {
      auto team_boards = m_TeamBoards.find(group_id);
      CQVUserGroupPtr team = GetUserGroup(group_id);
      if (team_boards == m_TeamBoards.end() || !team) continue;
      const bool added = team_boards->second.emplace(sequence, board).second;
      filed.insert(group_id);
      report(team, change == BoardChange::kUpdated && !added ? 1 : 0);
    }
    if (change == BoardChange::kUpdated) {
      for (auto it = filed.begin(); it != filed.end();) {
        if (now.count(*it) != 0) {
          ++it;
          continue;
        }
        auto team_boards = m_TeamBoards.find(*it);
        CQVUserGroupPtr team = GetUserGroup(*it);
        if (team_boards != m_TeamBoards.end() && team) {
          team_boards->second.erase(sequence);
          report(team, 2);
        }
        // The id is dropped even if its team is gone. The erase hands back the next valid
        // iterator, so the loop must not advance as well.
        it = filed.erase(it);
      }
    }
  } else if (auto filed = m_BoardTeams.find(sequence); filed != m_BoardTeams.end()) {
    // The board left every team it was filed under.
    for (const std::string& group_id : filed->second) {
      auto team_boards = m_TeamBoards.find(group_id);
      CQVUserGroupPtr team = GetUserGroup(group_id);
      if (team_boards == m_TeamBoards.end() || !team || team_boards->second.erase(sequence) == 0) continue;
      report(team, 2);
    }
    m_BoardTeams.erase(filed);
  }
  const auto file = [&](uint64_t sequence_of_category, BoardChange filed_change) {
    if (CQVUserBoardCategoryPtr category = GetUserBoardCategory(sequence_of_category)) {
      AppendTo(per_object[category->GetId()], static_cast<int>(filed_change), board);
      categories.updatedItems.push_back(category);
    }
  };
  // A deleted entry may come without its category, and a moved board leaves
  // its old category: both are known only from where the board was filed.
  auto filed = m_FiledCategories.find(sequence);
  if (change == BoardChange::kDeleted) {
    file(filed == m_FiledCategories.end() ? record.category() : filed->second, change);
    if (filed != m_FiledCategories.end()) m_FiledCategories.erase(filed);
    return;
  }
  // A move is told as two changes: going from category 5 to 8, category 5 gets a deletion and 8
  // gets the board as new.
  if (change == BoardChange::kUpdated && filed != m_FiledCategories.end() && filed->second != record.category()) {
    file(filed->second, BoardChange::kDeleted);
    change = BoardChange::kCreated;
  }
  // Stored even if the category can't be found now, so that the next update can still detect a
  // move.
  m_FiledCategories[sequence] = record.category();
  file(record.category(), change);
}

// Keeps m_MeetBoards in step with a push and passes changes on to the periodic meet handler, if
// there is one. The handler runs inside the loop, so anything it adds to responses comes before
// those of the meets list.
void CQVUser::OnObjectUpdateMeets(const User& pushed, ResponseList& responses, RemovalList& removals) {
  const auto& current = GetCacheObject().user().boards();
  BoardUpdate meets;
  for (const UserBoard& entry : pushed.boards()) {
    const uint64_t sequence = entry.sequence();
    const UserBoard* merged = CProtoBase::GetObjectFromRepeatedObjects(current, sequence);
    if (!merged) continue;
    auto known = m_MeetBoards.find(sequence);
    CQVUserBoardPtr meet = known == m_MeetBoards.end() ? nullptr : known->second;
    if (meet && entry.is_deleted()) {
      if (m_pPeriodicMeetHandler) m_pPeriodicMeetHandler->OnMeetObjectDeleted(meet, responses);
      removals.push_back(meet);
      meets.deletedItems.push_back(meet);
      m_MeetBoards.erase(known);
    } else if (meet) {
      if (!entry.board().islive()) continue;
      meet->SetUserBoard(*merged);
      meets.updatedItems.push_back(meet);
      if (m_pPeriodicMeetHandler) m_pPeriodicMeetHandler->OnMeetObjectUpdated(meet, responses);
    } else if (!entry.is_deleted() && !entry.board().isnote() && CQVUserBoard::IsMeetUserBoard(entry) &&
               (entry.status() == BOARD_INVITED || entry.status() == BOARD_MEMBER)) {
      // An object already found for this sequence is reused, so the entry doesn't get a second
      // item object; only a newly made one is indexed and added.
      meet = GetUserBoardBySequence(sequence);
      if (!meet) {
        meet = std::make_shared<CQVUserBoard>(std::weak_ptr<IQVEntryBoard>(), weak_from_this(), *merged);
        m_BoardIdIndex[entry.board().id()] = sequence;
        AddItemObject(meet);
      }
      m_MeetBoards[sequence] = meet;
      meets.newItems.push_back(meet);
      if (m_pPeriodicMeetHandler) m_pPeriodicMeetHandler->OnMeetObjectCreated(meet, responses);
    }
  }
  CQVObjectUtility::BuildUserBoardUpdateResponses(qvuser::kMeetsList, meets,
                                                  m_ListSubscribers.Of(qvuser::kMeetsList), responses);
}

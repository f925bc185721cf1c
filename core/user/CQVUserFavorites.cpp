// The signed-in user's favourites and mention-me entries: one inner board per
// entry, built on first use and kept current from pushes, which the object
// manager keeps so that requests addressed to its id reach it.
#include "boarddef.pb.h"
#include "core/object/CQVObjectUtility.h"
#include "core/reflection/CProtoBase.h"
#include "core/user/CQVUser.h"
#include "core/user/IQVFavoriteBoard.h"
#include "core/user/IQVUserHost.h"
#include "core/user/UserListNames.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/IQVBoardMaker.h"
#include "core/util/CCacheUtil.h"

namespace {

// The object type of the ids of favourite and mention inner boards.
constexpr int32_t kInnerBoardObjectType = 16;

using FavoriteBoardPtr = std::shared_ptr<IQVFavoriteBoard>;

void Keep(const FavoriteBoardPtr& board) {
  if (IQVUserHost* host = IQVUserHost::Current()) host->AddInnerBoard(board->AsEntryBoard());
}

void Forget(const FavoriteBoardPtr& board) {
  if (IQVUserHost* host = IQVUserHost::Current()) host->RemoveInnerBoard(board->GetId());
}

}  // namespace

FavoriteBoardPtr CQVUser::MakeInnerBoard(uint64_t sequence, const Board& board) {
  IQVBoardMaker* maker = IQVBoardMaker::Current();
  return maker ? maker->MakeFavoriteBoard(CCacheUtil::MakeSequenceObjectId(sequence, kInnerBoardObjectType), board)
               : nullptr;
}

void CQVUser::InitFavoritesAndMentions() {
  if (m_bFavoritesLoaded) return;
  m_bFavoritesLoaded = true;
  const User& user = GetCacheObject().user();
  // Only entries of a board the user still has; an entry whose board shows no
  // activity has nothing to show.
  const auto usable = [this](const auto& entry) {
    if (entry.is_deleted()) return false;
    CQVUserBoardPtr board = GetUserBoardByBoardId(entry.board().id(), true);
    return board && !board->GetUserBoard()->is_deleted();
  };
  for (const UserFavorite& entry : user.favorites()) {
    if (!usable(entry)) continue;

    FavoriteBoardPtr inner = MakeInnerBoard(entry.sequence(), entry.board());
    if (!inner || !inner->TakeFavorite(entry)) continue;
    m_Favorites[entry.sequence()] = inner;
    Keep(inner);
  }
  for (const UserMentionMe& entry : user.mentionmes()) {
    if (!usable(entry)) continue;
    FavoriteBoardPtr inner = MakeInnerBoard(entry.sequence(), entry.board());
    if (!inner || !inner->HasLastFeed()) continue;
    m_MentionMes[entry.sequence()] = inner;
    if (!entry.board().id().empty()) m_MentionMeBoardIds[inner->GetId()] = entry.sequence();
    Keep(inner);
  }
}

void CQVUser::OnObjectUpdateFavoritesAndMentionMes(const User& pushed, ResponseList& responses) {
  const User& current = GetCacheObject().user();
  InnerBoardUpdate favorites;
  for (const UserFavorite& entry : pushed.favorites()) {
    auto known = m_Favorites.find(entry.sequence());
    if (entry.is_deleted()) {
      if (known == m_Favorites.end()) continue;
      Forget(known->second);
      favorites.deletedItems.push_back(known->second);
      m_Favorites.erase(known);
      continue;
    }
    const UserFavorite* merged = CProtoBase::GetObjectFromRepeatedObjects(current.favorites(), entry.sequence());
    if (!merged) continue;
    // A favourite pushed again is built again, and reported as new again.
    FavoriteBoardPtr inner = MakeInnerBoard(entry.sequence(), merged->board());
    if (!inner) continue;
    inner->TakeFavorite(*merged);
    m_Favorites[entry.sequence()] = inner;
    Keep(inner);
    favorites.newItems.push_back(inner);
  }
  InnerBoardUpdate mentions;
  for (const UserMentionMe& entry : pushed.mentionmes()) {
    auto known = m_MentionMes.find(entry.sequence());
    if (entry.is_deleted()) {
      if (known == m_MentionMes.end()) continue;
      m_MentionMeBoardIds.erase(known->second->GetId());
      Forget(known->second);
      mentions.deletedItems.push_back(known->second);
      m_MentionMes.erase(known);
      continue;
    }
    const UserMentionMe* merged = CProtoBase::GetObjectFromRepeatedObjects(current.mentionmes(), entry.sequence());
    if (!merged) continue;
    if (known != m_MentionMes.end() && known->second) {
      known->second->TakeContent(merged->board());
      mentions.updatedItems.push_back(known->second);
      continue;
    }
    FavoriteBoardPtr inner = MakeInnerBoard(entry.sequence(), merged->board());
    if (!inner) continue;
    if (!merged->board().id().empty()) m_MentionMeBoardIds[inner->GetId()] = entry.sequence();
    m_MentionMes[entry.sequence()] = inner;
    Keep(inner);
    mentions.newItems.push_back(inner);
  }
  const std::string& user_id = GetUserId();
  CQVObjectUtility::NotifyObjectUpdate(user_id, qvuser::kFavoritesList, favorites,
                                       m_ListSubscribers.Of(qvuser::kFavoritesList), responses);
  CQVObjectUtility::NotifyObjectUpdate(user_id, qvuser::kMentionMesList, mentions,
                                       m_ListSubscribers.Of(qvuser::kMentionMesList), responses);
}

uint64_t CQVUser::GetMentionMeSequence(const std::string& inner_board_id) const {
  auto found = m_MentionMeBoardIds.find(inner_board_id);
  return found == m_MentionMeBoardIds.end() ? 0 : found->second;
}

std::list<std::string> CQVUser::FavoriteIds() {
  InitFavoritesAndMentions();
  std::list<std::string> ids;
  for (const auto& [sequence, board] : m_Favorites) ids.push_back(board->GetId());
  return ids;
}

std::list<std::string> CQVUser::MentionMeIds() {
  InitFavoritesAndMentions();
  std::list<std::string> ids;
  for (const auto& [sequence, board] : m_MentionMes) ids.push_back(board->GetId());
  return ids;
}

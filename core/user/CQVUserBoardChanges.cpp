// Changes of the user's own entries that other objects make.
#include "base/CQVObjectUtility.h"
#include "group/CQVUserBoard.h"
#include "user/CQVUser.h"
#include "user/UserListNames.h"

void CQVUser::BuildUserBoardChanges(const CQVObjectUpdateItem<CQVUserBoardPtr>& change, ResponseList& responses) {
  CQVObjectUtility::BuildUserBoardUpdateResponses(qvuser::kBoardsList, change,
                                                  m_ListSubscribers.Of(qvuser::kBoardsList), responses);
}

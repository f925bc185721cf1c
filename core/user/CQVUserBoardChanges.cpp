// Changes of the user's own entries that other objects make.
#include "core/object/CQVObjectUtility.h"
#include "core/user/CQVUser.h"
#include "core/user/UserListNames.h"
#include "core/useritems/CQVUserBoard.h"

void CQVUser::BuildUserBoardChanges(const CQVObjectUpdateItem<CQVUserBoardPtr>& change, ResponseList& responses) {
  CQVObjectUtility::BuildUserBoardUpdateResponses(qvuser::kBoardsList, change,
                                                  m_ListSubscribers.Of(qvuser::kBoardsList), responses);
}

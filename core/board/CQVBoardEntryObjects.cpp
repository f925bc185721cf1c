// What an entry of the signed-in user's lists, and the user, make and read
// over the board an entry was made for, or over an entry's inner board
// (IQVEntryBoard): member and resource objects of this board, and the end of
// the flow of an entry.
#include <list>

#include "core/board/CQVBoard.h"
#include "core/board/CQVInnerBoard.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVBoardResource.h"
#include "core/member/CQVBoardUser.h"
#include "core/workflow/CQVFlow.h"

std::shared_ptr<CQVInnerBoard> CQVBoard::GetInnerBoardPtr() {
  return std::dynamic_pointer_cast<CQVInnerBoard>(shared_from_this());
}

void CQVBoard::RemoveFlowOf(const std::string& base_object_id) {
  CQVFlowPtr flow = GetFlowByBaseObjectId(base_object_id);
  if (!flow) return;
  const std::list<CQVFeedPtr> feeds = flow->GetActivityList();
  for (const CQVFeedPtr& feed : feeds) feed->ResetFlow();
  NotifyFeedsUpdated(feeds);
  flow->OnObjectDelete();
}

CQVBoardUserPtr CQVBoard::GetHeldMember(uint64_t sequence) {
  BuildMembers();
  return GetBoardUserBySequence(sequence);
}

CQVBoardUserPtr CQVBoard::MakeMember(uint64_t sequence, const std::string& client_uuid) {
  return std::make_shared<CQVBoardUser>(shared_from_this(), sequence, client_uuid);
}

std::string CQVBoard::GetMemberItemId(const CQVBoardUserPtr& member) { return member ? member->GetId() : std::string(); }

CQVBoardResourcePtr CQVBoard::MakeResource(uint64_t sequence, const std::string& board_id) {
  return std::make_shared<CQVBoardResource>(shared_from_this(), sequence, std::string(), board_id);
}

CQVBoardResourcePtr CQVBoard::MakeResource(const BoardResource& record) {
  return std::make_shared<CQVBoardResource>(shared_from_this(), record);
}

/*
 * Builds the long poll from what the signed-in user holds and supplies the cookie for the
 * exchanges. Both instance methods fetch the object manager anew on each call and return an empty
 * cookie or a null request when there is none. The request itself comes from a static builder that
 * takes the manager as an argument, so it also works on one that is not the singleton.
 */
#include "core/net/LongPollSession.h"

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/group/CQVGroup.h"
#include "core/object/Singleton.h"
#include "core/objects/QVObjectMgr.h"
#include "core/user/CQVUser.h"
#include "core/util/CCacheUtil.h"

namespace quorvel::internal_sdk_core {

namespace {

// The revision of the loaded object of the id when it is a T, else 0.
template <typename T>
uint64_t LoadedRevision(QVObjectMgr& manager, const std::string& id) {
  // A missing object and one of another type both end as a null cast, and so as 0.
  const auto object = std::dynamic_pointer_cast<T>(manager.GetObjectById(id));
  return object ? object->GetRevision() : 0;
}

// Names the group with the revision of its loaded object.
Group* AddGroup(User& user, QVObjectMgr& manager, const std::string& group_id) {
  // Appends a new entry on every call and never merges. The pointer returned belongs to user, so a
  // caller can add boards to it.
  Group* group = user.add_groups()->mutable_group();
  group->set_id(group_id);
  group->set_revision(LoadedRevision<CQVGroup>(manager, group_id));
  return group;
}

}  // namespace

LongPollSession& LongPollSession::Instance() {
  static LongPollSession session;
  return session;
}

std::string LongPollSession::GetHttpCookie() {
  QVObjectMgr* manager = quorvel::Singleton<QVObjectMgr>::Instance();
  return manager ? manager->GetHttpCookie() : std::string();
}

ClientRequestPtr LongPollSession::CreateMultipleSubscribeRequest() {
  QVObjectMgr* manager = quorvel::Singleton<QVObjectMgr>::Instance();
  return manager ? BuildMultipleSubscribeRequest(*manager) : nullptr;
}

ClientRequestPtr LongPollSession::BuildMultipleSubscribeRequest(QVObjectMgr& manager) {
  const std::shared_ptr<CQVUser>& signed_in = manager.GetCurrentUser();
  // Callers must expect null here: without a user there is nothing to subscribe for.
  if (!signed_in) {
    QV_LOG_ERROR("qvUser is null!");
    return nullptr;
  }
  auto request = std::make_shared<ClientRequest>();
  request->set_type(BOARD_REQUEST_SUBSCRIBE_MULTIPLE);
  request->set_sequence(CCacheUtil::NewUUIDString());
  User* user = request->mutable_object()->mutable_user();
  user->set_id(signed_in->GetUserId());
  user->set_revision(signed_in->GetCacheObject().user().revision());
  for (const std::string& board_id : manager.GetSubscribedBoards()) {
    Board* board = user->add_boards()->mutable_board();
    board->set_id(board_id);
    board->set_revision(LoadedRevision<CQVBoard>(manager, board_id));
  }
  for (const std::string& group_id : manager.GetSubscribedGroups()) {
    AddGroup(*user, manager, group_id);
  }
  // Each pair gets a group entry of its own, even if the group is already listed: (T1, B1) and
  // (T1, B2) add two entries for T1 with one board each. The board carries its id only; the
  // revision is the group's.
  for (const auto& [group_id, board_id] : manager.GetSubscribedGroupBoards()) {
    AddGroup(*user, manager, group_id)->add_boards()->mutable_board()->set_id(board_id);
  }
  // 0 while no organisation is loaded asks for all of it.
  const std::shared_ptr<CQVGroup> organisation = manager.GetOrgGroup();
  // Set even when it is 0, so that the field is present in the request.
  request->mutable_object()->mutable_group()->set_revision(organisation ? organisation->GetRevision() : 0);
  return request;
}

}  // namespace quorvel::internal_sdk_core

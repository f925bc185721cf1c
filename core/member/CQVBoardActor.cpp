/*
 * Ties the person named in a board action to a member object and answers for the person through
 * it. ResolveActor does the search when the actor is made, when SetBoardActor replaces the
 * message, and again from GetProperty while no member is known. User id, e-mail and properties
 * come from the resolved member, the board member before the organisation member; group id and
 * unique id are looked up among the board's members by that user id on each call. Requests pass
 * through static tables to the handlers.
 */
#include "core/member/CQVBoardActor.h"

#include <vector>

#include "boarddef.pb.h"
#include "core/board/IQVBoardHost.h"
#include "core/group/CQVGroup.h"
#include "core/group/CQVGroupUser.h"
#include "core/group/IQVGroupLookup.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/QVListTable.h"
#include "core/object/QVPropertyTable.h"
#include "core/request/QVRequestTable.h"
#include "core/user/IQVSignedInUser.h"

CQVBoardActor::CQVBoardActor(const std::shared_ptr<IQVBoardHost>& board, const BoardActor& actor)
    : CQVBoardRecordItem(0, std::string()), m_board(board), m_actor(std::make_unique<BoardActor>(actor)) {
  ResolveActor();
}

CQVBoardActor::~CQVBoardActor() = default;

const char* CQVBoardActor::GetClassName() { return "CQVBoardActor"; }

const google::protobuf::Message* CQVBoardActor::GetRecord() { return m_actor.get(); }

void CQVBoardActor::SetBoardActor(const BoardActor& actor) {
  *m_actor = actor;
  ResolveActor();
}

// Tries in turn a team, the user's organisation, the board's members, and last a new member made
// from the message's own user.
void CQVBoardActor::ResolveActor() {
  IQVBoardHostPtr board = m_board.lock();
  // Every step finds or keeps its member through the board.
  if (!board) return;
  const User& user = m_actor->user();
  const Group& group = m_actor->group();
  if (!group.id().empty() && user.id().empty() && user.email().empty()) {
    m_boardUser = board->GetBoardUserByTeamId(group.id());
    return;
  }
  if (!m_actor->has_user()) return;
  // Just the first group of the user is tried as the organisation.
  const std::string org_id = user.groups().empty() ? std::string() : user.groups(0).group().id();
  std::shared_ptr<CQVGroup> org = IQVGroupLookup::LoadedGroup(org_id);
  // With an id the e-mail is not compared: a member with the same address but another id is passed
  // over.
  const bool by_id = !user.id().empty();
  if (org && (by_id || !user.email().empty())) {
    std::vector<std::shared_ptr<CQVGroupUser>> members;
    org->GetGroupUsers(members);
    for (const auto& member : members) {
      if (!member || (by_id ? member->GetUserId() != user.id() : member->GetEmail() != user.email())) continue;
      // The board keeps the object under this key, such as O1_U1, so several actors naming one
      // person share it.
      const std::string key = org_id + "_" + (by_id ? user.id() : user.email());
      if (QVItemObjectPtr known = board->GetItemObject(key)) {
        m_groupUser = std::dynamic_pointer_cast<CQVGroupUser>(known);
      } else if (const auto* record = static_cast<const GroupUser*>(member->GetRecord())) {
        m_groupUser = std::make_shared<CQVGroupUser>(org, *record);
        board->SaveItemObject(m_groupUser, key);
      }
      return;
    }
  }
  m_boardUser = board->GetBoardUserByUserId(user.id(), user.email());
  if (m_boardUser) return;
  m_boardUser = std::make_shared<CQVBoardUser>(board, user);
  // Gives the member a fresh client uuid as its key, so it has to run before the board receives
  // the member.
  m_boardUser->SetFeedUser(true);
  board->AddFeedBoardUser(m_boardUser);
}

std::string CQVBoardActor::GetUserId() {
  if (m_boardUser) return m_boardUser->GetUserId();
  return m_groupUser ? m_groupUser->GetUserId() : std::string();
}

std::string CQVBoardActor::GetEmail() {
  if (m_boardUser) return m_boardUser->GetEmail();
  return m_groupUser ? m_groupUser->GetEmail() : std::string();
}

// Goes by the resolved member's user id, so an actor resolved to an organisation member can still
// find its board member here.
std::shared_ptr<CQVBoardUser> CQVBoardActor::FindMemberOfUserId() {
  const std::string user_id = GetUserId();
  IQVBoardHostPtr board = m_board.lock();
  // An actor without a user id is nobody's: it takes no member's ids.
  if (user_id.empty() || !board) return nullptr;
  board->BuildMembers();
  for (const BoardUser& record : board->GetContent().users()) {
    if (record.user().id() != user_id) continue;
    // A record without a member object does not end the search; a later one with the same user id
    // may have it.
    if (CQVBoardUserPtr member = board->GetIndexedMember(record.sequence())) return member;
  }
  return nullptr;
}

std::string CQVBoardActor::GetUserGroupId() {
  CQVBoardUserPtr member = FindMemberOfUserId();
  return member ? member->GetUserGroupId() : std::string();
}

std::string CQVBoardActor::GetUniqueId() {
  CQVBoardUserPtr member = FindMemberOfUserId();
  return member ? member->GetUniqueId() : std::string();
}

bool CQVBoardActor::IsMyself() {
  const std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  if (!me) return false;
  const std::string user_id = GetUserId();
  // Different ids do not settle it: an equal e-mail still makes the actor the signed-in user.
  if (!user_id.empty() && user_id == me->GetUserId()) return true;
  const std::string email = GetEmail();
  return !email.empty() && email == me->GetEmail();
}

long CQVBoardActor::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  // Built on the first request and shared by all actors; it holds method pointers, and the actor
  // comes in with Dispatch.
  static const QVRequestTable<CQVBoardActor> table("unsupported request, type = [%s]", {
      {"RETRIEVE_LIST", &CQVBoardActor::HandleRetrieveList},
      {"RETRIEVE_PROPERTY", &CQVBoardActor::HandleRetrieveProperty},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVBoardActor::HandleRetrieveList(const JsonRequestParameters& params, QVReply& reply) {
  // An actor has no lists: every name is unknown, and nobody subscribes.
  static const QVListTable<CQVBoardActor> lists({});
  QVListSubscribers none;
  return lists.Dispatch(*this, none, params, reply);
}

long CQVBoardActor::HandleRetrieveProperty(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, CQVBoardUser::PictureReplies(m_PendingRequests));
}

CQVVariant CQVBoardActor::GetProperty(const std::string& request_id, const std::string& object_id,
                                      const std::string& item_id, const std::string& name, long& result) {
  if (!m_boardUser && !m_groupUser) ResolveActor();
  if (m_boardUser) return m_boardUser->GetProperty(request_id, object_id, item_id, name, result);
  if (m_groupUser) return m_groupUser->GetProperty(request_id, object_id, item_id, name, result);
  // Still unresolved, for instance because the board is gone; result keeps the caller's value.
  return CQVVariant();
}

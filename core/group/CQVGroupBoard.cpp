/*
 * Lets a public board of an organisation be updated, followed and queried on top of what the user
 * board offers. A request of one of the two own types becomes a User or Group object that names
 * this board, and Send passes it on under a response tag while its reply waits in
 * m_PendingRequests. OnClientResponse recognises the tag and answers that reply; requests,
 * responses and properties of other kinds go on to CQVUserBoard. The follow state also picks the
 * list and the request type of an update, so a change to IsFollow changes what the server
 * receives.
 */
#include "core/group/CQVGroupBoard.h"

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/reflection/CProtoBase.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVReply.h"
#include "core/request/QVServerCall.h"
#include "core/user/IQVSignedInUser.h"
#include "core/user/IQVUserHost.h"

CQVGroupBoard::CQVGroupBoard(std::weak_ptr<IQVEntryBoard> board, std::weak_ptr<IQVSignedInUser> user,
                             const UserBoard& record)
    : CQVUserBoard(std::move(board), std::move(user), record, UserList::kGroupBoards) {
  QV_SLOG_INFO("CQVGroupBoard create from user board");
}

CQVGroupBoard::CQVGroupBoard(std::weak_ptr<IQVEntryBoard> board, const GroupBoard& group_board)
    : CQVUserBoard(std::move(board), group_board) {
  QV_SLOG_INFO("CQVGroupBoard create from group board");
}

bool CQVGroupBoard::IsFollow() {
  // A set flag wins without any look-up. SetFollow(false) does not force the answer to false; it
  // leaves the decision to the list below.
  if (m_bFollow) return true;
  // Sequence 0 stands for no sequence, here as in the update handler, so it is not searched for
  // among the followed boards.
  if (GetSequence() == 0) return false;
  // The organisation's own entries have no owning user: the signed-in user's
  // followed boards decide.
  std::shared_ptr<IQVSignedInUser> user = GetSignedInUser();
  // The list is read again on each call and the result is not kept, so signing in or a change of
  // the user's list shows at once. With nobody signed in the answer is false.
  return user &&
         CProtoBase::GetObjectFromRepeatedObjects(user->GetCacheObject().user().group_boards(), GetSequence());
}

long CQVGroupBoard::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  using Handler = long (CQVGroupBoard::*)(const JsonRequestParameters&, QVReply&);
  // A null handler means the type is not one of the two handled here. The reply is built only
  // after that test, so a request for the base class gets no QVReply from this method.
  Handler handler = nullptr;
  if (params.type == "UPDATE_ORG_PUBLIC_BOARD") handler = &CQVGroupBoard::HandleUpdateOrgPublicBoardRequest;
  if (params.type == "FOLLOW_ORG_PUBLIC_BOARD") handler = &CQVGroupBoard::HandleFollowOrgPublicBoardRequest;
  if (!handler) return CQVUserBoard::HandleSdkRequest(params, request, response);
  QVReply reply(request, response, QVCoreServices::Poster());
  return (this->*handler)(params, reply);
}

long CQVGroupBoard::Send(QVReply& reply, ClientRequestPtr request, const char* tag_type) {
  // The tag's type is what routes the answer back: it must be one of the two strings
  // OnClientResponse compares, otherwise the answer goes to the user board instead of
  // AnswerDirect.
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = tag_type;
  // shared_from_this needs the board to be held by a shared pointer already. The delegate is
  // passed on as a weak pointer, which does not keep the board alive by itself.
  return qvkit::SendDirect(QVCoreServices::Sender(),
                           std::weak_ptr<IClientResponseDelegate>(shared_from_this()), std::move(request),
                           tag, reply, m_PendingRequests);
}

long CQVGroupBoard::HandleUpdateOrgPublicBoardRequest(const JsonRequestParameters& params, QVReply& reply) {
  const bool has_favorite = QVJsonUtility::HasMember(params.data, "is_favorite");
  const bool has_accessed = QVJsonUtility::HasMember(params.data, "accessed_time");
  if (GetSequence() == 0) return reply.Fail(QVDetailCode::kInvalidProperty, "no sequence existed");
  // Read once, so that the list the entry is added to and the request type chosen further down
  // agree.
  const bool followed = IsFollow();
  User user;
  UserBoard* entry = followed ? user.add_group_boards() : user.add_boards();
  entry->set_sequence(GetSequence());
  if (has_favorite) entry->set_is_favorite(QVJsonUtility::GetBool(params.data, "is_favorite"));
  // A favourite mark alone is no visit; a request without either key is one.
  if (!has_favorite || has_accessed) entry->set_accessed_time(QVJsonUtility::GetUInt64(params.data, "accessed_time"));
  // The type follows the state first and the keys second. A followed board gives
  // UPDATE_GROUP_BOARD whatever the keys; an unfollowed one gives UPDATE_USER_BOARD when
  // is_favorite is present, with or without accessed_time, and UPDATE_USER_BOARD_ENTER otherwise.
  ClientRequestType type = USER_REQUEST_UPDATE_USER_BOARD_ENTER;
  if (followed) {
    type = USER_REQUEST_UPDATE_GROUP_BOARD;
  } else if (has_favorite) {
    type = USER_REQUEST_UPDATE_USER_BOARD;
  }
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), type, user);
  return Send(reply, request, "UPDATE_ORG_PUBLIC_BOARD");
}

long CQVGroupBoard::HandleFollowOrgPublicBoardRequest(const JsonRequestParameters&, QVReply& reply) {
  IQVUserHost* host = IQVUserHost::Current();
  // Without a host the id stays empty and the request is refused by the same check as a user
  // outside any organisation.
  const std::string org_id = host ? host->GetOrgId() : std::string();
  const std::string board_id = GetBoardId();
  if (org_id.empty() || board_id.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "not org member or board id");
  Group group;
  group.set_id(org_id);
  // Only the board id travels, so following needs no sequence, unlike the update above.
  group.add_boards()->mutable_board()->set_id(board_id);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithGroup(request, reply.request(), USER_REQUEST_FOLLOW_GROUP_BOARD, group);
  return Send(reply, request, "FOLLOW_ORG_PUBLIC_BOARD");
}

void CQVGroupBoard::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) {
  // A missing tag counts as foreign and goes to the user board; past this test the tag may be
  // dereferenced.
  const bool own = tag && (tag->request_type == "UPDATE_ORG_PUBLIC_BOARD" || tag->request_type == "FOLLOW_ORG_PUBLIC_BOARD");
  // The entry's own requests (mute, favourite, category ...) name this
  // object as delegate too: their answers are the user board's to give.
  if (!own) return CQVUserBoard::OnClientResponse(response, request, tag);
  if (!response) return;
  qvkit::AnswerDirect(m_PendingRequests, *tag, *response, QVFailurePolicy::kDetailElseCode,
                      [](QVReply& reply, const ClientResponse&) { reply.Succeed(); });
}

CQVVariant CQVGroupBoard::GetProperty(const std::string& request_id, const std::string& object_id,
                                      const std::string& item_id, const std::string& name, long& result) {
  // The three own names return without touching result; only the user board's look-up may set it.
  if (name == "is_org_public_board") return CQVVariant(IsOrgPublicBoard());
  if (name == "is_board_owner") return CQVVariant(IsOwner());
  if (name == "is_follow") return CQVVariant(IsFollow());
  return CQVUserBoard::GetProperty(request_id, object_id, item_id, name, result);
}

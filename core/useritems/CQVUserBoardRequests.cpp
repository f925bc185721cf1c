// The requests of a user board entry: mute, notification level, accept,
// decline, favourite, category, tags and delete, each sent to the server
// and answered when its response arrives.
#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVRequestTable.h"
#include "core/request/QVServerCall.h"
#include "core/user/IQVSignedInUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/useritems/CQVUserBoardCategory.h"

namespace {

// Send stores the entry's item id in the response tag under this key and OnClientResponse reads it
// back, so both must use the same constant.
constexpr char kUserboardIdKey[] = "userboard_id";

// The log line tells which request failed and why, while the client gets one common text and the
// not-found code.
long EntryNotFound(const char* log_line, QVReply& reply) {
  QV_SLOG_ERROR("%s", log_line);
  return reply.Fail(QVDetailCode::kNotFound, "userboard not found");
}

}  // namespace

// Looks the request type up in a table built on the first call and shared by all entries; each row
// is a member function run on this entry. A new request type needs a row here, and if it goes to
// the server, a tag type for Send as well. List requests go through HandleRetrieveListRow because
// the list handler has a different signature from the rows.
long CQVUserBoard::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  static const QVRequestTable<CQVUserBoard> table("unsupported request, type = [%s]", {
      {"RETRIEVE_LIST", &CQVUserBoard::HandleRetrieveListRow},
      {"RETRIEVE_PROPERTY", &CQVUserBoard::HandleRetrievePropertyRequest},
      {"MUTE_BOARD", &CQVUserBoard::HandleMuteBoardRequest},
      {"UNMUTE_BOARD", &CQVUserBoard::HandleUnmuteBoardRequest},
      {"UPDATE_NOTIFICATION_LEVEL", &CQVUserBoard::HandleUpdateNotificationLevelRequest},
      {"ACCEPT_BOARD", &CQVUserBoard::HandleAcceptBoardRequest},
      {"DECLINE_BOARD", &CQVUserBoard::HandleDeclineBoardRequest},
      {"FAVORITE_BOARD", &CQVUserBoard::HandleFavoriteBoardRequest},
      {"UNFAVORITE_BOARD", &CQVUserBoard::HandleUnfavoriteBoardRequest},
      {"ASSIGN_BOARD_TO_CATEGORY", &CQVUserBoard::HandleAssignBoardToCategoryRequest},
      {"BOARD_CREATE_TAG", &CQVUserBoard::HandleCreateBoardTagRequest},
      {"DELETE_BOARD", &CQVUserBoard::HandleDeleteBoardRequest},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVUserBoard::HandleRetrieveListRow(const JsonRequestParameters& params, QVReply& reply) {
  // The callback receives const pointers, but the list handler takes non-const references, hence
  // the two local copies. They are shared pointers, so the handler still writes into the same
  // response object.
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    JsonValuePtr in = request;
    JsonValuePtr out = response;
    HandleRetrieveObjectListRequest(params, in, out);
  });
}

long CQVUserBoard::HandleRetrievePropertyRequest(const JsonRequestParameters& params, QVReply& reply) {
  // A cover download answers through the signed-in user's waiting replies.
  std::shared_ptr<IQVSignedInUser> user = GetSignedInUser();
  // Without a signed-in user the entry's own waiting replies take that role, so the helper is
  // given a usable collection in either case.
  return qvkit::AnswerPropertyRequest(*this, params, reply, user ? user->GetPendingReplies() : m_PendingRequests);
}

// The common last step of the server-bound handlers. The tag travels with the request and comes
// back in OnClientResponse, where its type decides the shape of the answer; the reply waits in
// m_PendingRequests meanwhile. The entry is passed as a weak pointer, so an outstanding request
// does not keep it alive through this reference.
long CQVUserBoard::Send(ClientRequestPtr request, const std::string& tag_type, QVReply& reply,
                        const std::string& userboard_id) {
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = tag_type;
  // Muting passes the entry's id so that its answer can carry it. The other handlers leave the id
  // out, and their tag then has no list under this key.
  if (!userboard_id.empty()) tag->SetVariantList(kUserboardIdKey, {CQVVariant(userboard_id)});
  return qvkit::SendDirect(QVCoreServices::Sender(),
                           std::weak_ptr<IClientResponseDelegate>(shared_from_this()), std::move(request),
                           tag, reply, m_PendingRequests);
}

// Finds the waiting reply by the tag and answers it. The lambda shapes the successful case: muting
// and unmuting answer with data.item_id, everything else with a plain success. Refusals follow the
// failure policy, which prefers the server's detail code and otherwise uses its response code.
void CQVUserBoard::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr&, CQVResponseTagPtr& tag) {
  if (!response || !tag) return;
  // These strings must stay the same as the tag types in MuteUnMuteBoard; with a differing name
  // the answer would lose its item_id.
  const bool mute = tag->request_type == "MUTE_BOARD" || tag->request_type == "UNMUTE_BOARD";
  qvkit::AnswerDirect(m_PendingRequests, *tag, *response, QVFailurePolicy::kDetailElseCode,
                      [&](QVReply& reply, const ClientResponse&) {
                        if (!mute) {
                          reply.Succeed();
                          return;
                        }
                        const CQVResponseTag::VariantList ids = tag->GetVariantList(kUserboardIdKey);
                        // Happens for a mute whose entry had an empty id, since Send then adds no
                        // list to the tag. Checking first also keeps front() from being called on
                        // an empty list.
                        if (ids.empty()) {
                          QV_SLOG_ERROR("invalid request parameter");
                          reply.Fail(QVDetailCode::kInvalidProperty, "invalid request parameter");
                          return;
                        }
                        const std::string item_id = ids.front().StringValue();
                        reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& out) {
                          QVJsonUtility::SetSuccessResponse(request, out);
                          (*out)["data"]["item_id"] = item_id;
                        });
                      });
}

long CQVUserBoard::HandleMuteBoardRequest(const JsonRequestParameters&, QVReply& reply) {
  return MuteUnMuteBoard(true, reply);
}

long CQVUserBoard::HandleUnmuteBoardRequest(const JsonRequestParameters&, QVReply& reply) {
  return MuteUnMuteBoard(false, reply);
}

// Walks the members in record order and stops at the first live one that is the user or a group
// the user belongs to, so that one decides which message is sent. Both forms carry the same tag
// type, and the client can't tell from the answer which was used.
long CQVUserBoard::MuteUnMuteBoard(bool mute, QVReply& reply) {
  // The mute flag lives where the membership is: on the user's own member
  // entry, or on the user's own UserBoard when a team brings the user in.
  std::shared_ptr<IQVSignedInUser> user = GetSignedInUser();
  // Empty when nobody is signed in. The loop then skips the comparison, because a member without a
  // user also has an empty id and would otherwise match.
  const std::string self = user ? user->GetUserId() : std::string();
  const BoardUser* direct = nullptr;
  bool team = false;
  for (const BoardUser& member : GetBoard().users()) {
    if (member.is_deleted()) continue;
    if (!self.empty() && member.user().id() == self) {
      direct = &member;
      break;
    }
    // The user pointer is tested before the group lookup, so a signed-out read matches no team and
    // ends in the not-found answer below.
    if (member.has_group() && user && user->GetUserGroup(member.group().id())) {
      team = true;
      break;
    }
  }
  const char* tag_type = mute ? "MUTE_BOARD" : "UNMUTE_BOARD";
  ClientRequestPtr request;
  if (team) {
    // The update names the user's entry by its sequence, and 0 means there is none to name, so the
    // request is refused before anything is sent.
    if (GetSequence() == 0) return EntryNotFound("toggleNotification failed, no sequence of user board found", reply);
    // Carries just the fields to change: the entry's sequence and the new flag, with the board id
    // alongside.
    User message;
    UserBoard* entry = message.add_boards();
    entry->set_sequence(GetSequence());
    entry->set_is_notification_off(mute);
    entry->mutable_board()->set_id(GetBoardId());
    QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_UPDATE_USER_BOARD, message);
  } else {
    // Without a member of the user's there is nothing to mute.
    if (!direct) return EntryNotFound("toggleNotification failed, user is no member of the board", reply);
    Board message;
    message.set_id(GetBoardId());
    BoardUser* member = message.add_users();
    // The sequence is that of the member within the board, not of this entry in the user's list.
    // For an entry with sequence 1 whose member has sequence 2, the message must say 2.
    member->set_sequence(direct->sequence());
    member->set_is_notification_off(mute);
    QVClientRequests::NewClientRequestWithBoard(request, reply.request(), BOARD_REQUEST_UPDATE, message);
  }
  // Passing the id is what lets OnClientResponse put the item_id into the answer.
  return Send(std::move(request), tag_type, reply, GetId());
}

long CQVUserBoard::HandleUpdateNotificationLevelRequest(const JsonRequestParameters& params, QVReply& reply) {
  const uint64_t level = QVJsonUtility::GetUInt64(params.data, "push_notification_level");
  // Refused before a message is built, for the same reason as in the mute request: the update
  // addresses the entry by sequence.
  if (GetSequence() == 0) {
    return EntryNotFound("HandleUpdateNotificationLevelRequest failed, no sequence of user board found", reply);
  }
  User message;
  UserBoard* entry = message.add_boards();
  entry->set_sequence(GetSequence());
  // The number comes from the client, so it is compared with the three known levels before the
  // cast; no other number is written into the enum field.
  if (level == NOTIFICATION_LEVEL_ALL || level == NOTIFICATION_LEVEL_RELATED || level == NOTIFICATION_LEVEL_NOTHING) {
    entry->set_push_notification_level(static_cast<NotificationLevel>(level));
  }
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_UPDATE_USER_BOARD, message);
  return Send(std::move(request), "UPDATE_NOTIFICATION_LEVEL", reply);
}

// Accepting and declining send the same message, a board with nothing but its id, and differ in
// the request type and the tag type.
long CQVUserBoard::JoinOrLeave(const JsonRequestParameters& params, int type, const char* tag_type,
                               QVReply& reply) {
  Board message;
  message.set_id(GetBoardId());
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, reply.request(), static_cast<ClientRequestType>(type), message);
  // Read from the options, not the data. The parameter is added after the request is created
  // above, since the pointer is null until then, and its presence under this name is the signal,
  // as no value is set.
  if (QVJsonUtility::GetBool(params.options, "silent")) {
    request->add_params()->set_name(BOARD_REQUEST_PUSH_NOTIFICATION_OFF);
  }
  return Send(std::move(request), tag_type, reply);
}

long CQVUserBoard::HandleAcceptBoardRequest(const JsonRequestParameters& params, QVReply& reply) {
  return JoinOrLeave(params, BOARD_REQUEST_JOIN, "ACCEPT_BOARD", reply);
}

long CQVUserBoard::HandleDeclineBoardRequest(const JsonRequestParameters& params, QVReply& reply) {
  return JoinOrLeave(params, BOARD_REQUEST_LEAVE, "DECLINE_BOARD", reply);
}

long CQVUserBoard::HandleFavoriteBoardRequest(const JsonRequestParameters&, QVReply& reply) {
  return HandleFavoriteBoard(true, reply);
}

long CQVUserBoard::HandleUnfavoriteBoardRequest(const JsonRequestParameters&, QVReply& reply) {
  return HandleFavoriteBoard(false, reply);
}

long CQVUserBoard::HandleFavoriteBoard(bool favorite, QVReply& reply) {
  // Checked ahead of the sequence so that a deleted entry gets its own message; both cases use the
  // not-found code.
  if (GetUserBoard()->is_deleted()) {
    QV_SLOG_ERROR("user board already deleted");
    return reply.Fail(QVDetailCode::kNotFound, "user board already deleted");
  }
  // Sequence 0 would name no entry of the user's.
  if (GetSequence() == 0) return EntryNotFound("favorite failed, no sequence of user board found", reply);
  User message;
  UserBoard* entry = message.add_boards();
  entry->set_is_favorite(favorite);
  entry->set_sequence(GetSequence());
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_UPDATE_USER_BOARD, message);
  return Send(std::move(request), favorite ? "FAVORITE_BOARD" : "UNFAVORITE_BOARD", reply);
}

// Translates the client's category item id into the category's sequence, which is what the server
// message holds. The parameter, the sign-in and the category are checked in that order, and each
// failure is answered without sending anything.
long CQVUserBoard::HandleAssignBoardToCategoryRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string category_id = QVJsonUtility::GetString(params.data, "category_id");
  if (category_id.empty()) {
    QV_SLOG_ERROR("missing category id in parameters");
    return reply.Fail(QVDetailCode::kInvalidProperty, "missing category id in parameters");
  }
  std::shared_ptr<IQVSignedInUser> user = GetSignedInUser();
  if (!user) {
    QV_SLOG_ERROR("user not logged in");
    return reply.Fail(QVDetailCode::kInvalidProperty, "user not logged in");
  }
  // The id may belong to some other kind of item; the cast then gives null, and the request fails
  // just as it does for an unknown id.
  auto category = std::dynamic_pointer_cast<CQVUserBoardCategory>(user->GetItemObject(category_id));
  if (!category) {
    QV_SLOG_ERROR("category not found in parameters");
    return reply.Fail(QVDetailCode::kInvalidProperty, "category not found in parameters");
  }
  User message;
  UserBoard* entry = message.add_boards();
  // Unlike muting through a team or marking as favourite, a zero sequence is no failure here: the
  // board id then names the entry instead.
  if (GetSequence() != 0) {
    entry->set_sequence(GetSequence());
  } else {
    entry->mutable_board()->set_id(GetBoardId());
  }
  entry->set_category(category->GetSequence());
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_CATEGORY_ASSIGN, message);
  return Send(std::move(request), "ASSIGN_BOARD_TO_CATEGORY", reply);
}

// Adds the given pairs to the board in one update. The tags are sent without a sequence, and each
// pair becomes a tag of its own, so two pairs with the same key produce two tags in the message.
long CQVUserBoard::HandleCreateBoardTagRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::vector<QVJsonUtility::IdPair> tags = QVJsonUtility::GetTags(params.data);
  // An update without tags would change nothing, so it is refused before a request is made.
  if (tags.empty()) return reply.Fail(QVDetailCode::kBadRequest, "no key-values in request");
  Board message;
  message.set_id(GetBoardId());
  for (const auto& [key, value] : tags) {
    BoardTag* tag = message.add_tags();
    tag->set_name(key);
    tag->set_string_value(value);
  }
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, reply.request(), BOARD_REQUEST_UPDATE, message);
  return Send(std::move(request), "BOARD_CREATE_TAG", reply);
}

long CQVUserBoard::HandleDeleteBoardRequest(const JsonRequestParameters&, QVReply& reply) {
  // An owner deletes the board; anyone else leaves it.
  Board message;
  message.set_id(GetBoardId());
  ClientRequestPtr request;
  // Both request types take the same message, and the choice rests on IsOwner at the moment of
  // sending. The tag type is DELETE_BOARD either way, so the client sees one kind of answer.
  QVClientRequests::NewClientRequestWithBoard(request, reply.request(),
                                              IsOwner() ? BOARD_REQUEST_DELETE : BOARD_REQUEST_LEAVE, message);
  return Send(std::move(request), "DELETE_BOARD", reply);
}

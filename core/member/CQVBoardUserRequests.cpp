// The member's requests: its properties, a new access type and owner
// delegation. Both changes go to the server at once and are answered from
// its response; the membership itself changes with the server's update.
#include <json/json.h>

#include "boarddef.pb.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/QVListTable.h"
#include "core/object/QVPropertyTable.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVRequestTable.h"
#include "core/request/QVServerCall.h"
#include "core/user/IQVSignedInUser.h"
#include "core/useritems/CQVUserGroup.h"

namespace {

// Each name is used twice: as the key in the request table and as the tag type that comes back
// with the server's response.
const char kUpdateUser[] = "BOARD_UPDATE_USER";
const char kSetOwnerDelegate[] = "BOARD_SET_OWNER_DELEGATE";

// "access_type" as the server takes it: a JSON integer that is a declared
// BoardAccessType. A text, even of digits, a negative or fractional number
// or an undeclared value is no access type.
bool ReadAccessType(const JsonValuePtr& data, BoardAccessType& access) {
  const Json::Value& value = (*data)["access_type"];
  // Text and fractions such as 2.5 fail isIntegral. 3000000000 is integral but does not fit an
  // int, so isInt stops it before asInt is called. The output is written only when all checks
  // pass.
  if (!value.isIntegral() || !value.isInt()) return false;
  if (!BoardAccessType_IsValid(value.asInt())) return false;
  access = static_cast<BoardAccessType>(value.asInt());
  return true;
}

}  // namespace

long CQVBoardUser::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  // Built on the first call and shared by all members: it stores member function pointers, not an
  // object, and Dispatch gets the member as its first argument.
  static const QVRequestTable<CQVBoardUser> table("unsupported request, type = [%s]", {
      {"RETRIEVE_LIST", &CQVBoardUser::HandleRetrieveList},
      {"RETRIEVE_PROPERTY", &CQVBoardUser::HandleRetrieveProperty},
      {kUpdateUser, &CQVBoardUser::HandleUpdateUserRequest},
      {kSetOwnerDelegate, &CQVBoardUser::HandleSetOwnerDelegateRequest},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVBoardUser::HandleRetrieveList(const JsonRequestParameters& params, QVReply& reply) {
  // A member has no lists: every name is unknown, and nobody subscribes.
  static const QVListTable<CQVBoardUser> lists({});
  QVListSubscribers none;
  return lists.Dispatch(*this, none, params, reply);
}

QVPendingReplies& CQVBoardUser::PictureReplies(QVPendingReplies& own) {
  const std::shared_ptr<IQVSignedInUser> me = IQVSignedInUser::Current();
  // Decided anew on each call, so the same member can park one read in its own list before sign-in
  // and the next among the signed-in user's replies.
  return me ? me->GetPendingReplies() : own;
}

long CQVBoardUser::HandleRetrieveProperty(const JsonRequestParameters& params, QVReply& reply) {
  // Most properties are known at once, but a picture row can come back pending; the last argument
  // is where such a read then waits.
  return qvkit::AnswerPropertyRequest(*this, params, reply, PictureReplies(m_PendingRequests));
}

// Builds a board holding just its id and one user with the changed field and the member's
// sequence. For member 4 and a new access type, that user carries sequence 4 and the type, and
// nothing else of the member is sent.
long CQVBoardUser::SendMemberChange(QVReply& reply, int request_type, const char* tag_type, const BoardUser& change) {
  Board payload;
  payload.set_id(m_boardId);
  BoardUser* user = payload.add_users();
  *user = change;
  // Must follow the assignment above, which replaces the whole message and would wipe a sequence
  // set earlier. The sequence is what tells the server which member to change.
  user->set_sequence(GetSequence());
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, reply.request(), static_cast<ClientRequestType>(request_type),
                                              payload);
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = tag_type;
  // The delegate is weak, so a request under way does not keep the member alive. shared_from_this
  // needs the member to be owned by a shared_ptr already. The reply is handed over with
  // m_PendingRequests, the same list OnClientResponse answers from.
  return qvkit::SendDirect(QVCoreServices::Sender(),
                           std::weak_ptr<IClientResponseDelegate>(shared_from_this()), std::move(request),
                           std::move(tag), reply, m_PendingRequests);
}

long CQVBoardUser::HandleUpdateUserRequest(const JsonRequestParameters& params, QVReply& reply) {
  // Checked first so that a missing field and a bad value get different messages, and so that
  // ReadAccessType can index the field.
  if (!QVJsonUtility::HasMember(params.data, "access_type")) {
    return reply.Fail(QVDetailCode::kInvalidProperty, "access type is required.");
  }
  // Only a starting value: when the read fails the method returns before using it, so a bad value
  // is never sent as "no access".
  BoardAccessType access = BOARD_NO_ACCESS;
  if (!ReadAccessType(params.data, access)) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid access type");
  BoardUser change;
  change.set_type(access);
  return SendMemberChange(reply, BOARD_REQUEST_SET_ACCESS_TYPE, kUpdateUser, change);
}

long CQVBoardUser::HandleSetOwnerDelegateRequest(const JsonRequestParameters& params, QVReply& reply) {
  BoardUser change;
  // Granting and withdrawing take the same route; the flag's value is the whole change.
  change.set_is_owner_delegate(QVJsonUtility::GetBool(params.data, "is_owner_delegate"));
  return SendMemberChange(reply, BOARD_REQUEST_SET_OWNER_DELEGATE, kSetOwnerDelegate, change);
}

void CQVBoardUser::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr&, CQVResponseTagPtr& tag) {
  // AnswerDirect dereferences both, so without either one the waiting replies are left untouched.
  if (!response || !tag) return;
  // Both requests are answered by the response's code alone: an answer
  // without a board object is as final as one with it.
  qvkit::AnswerDirect(m_PendingRequests, *tag, *response, QVFailurePolicy::kDetailElseCode,
                      [](QVReply& reply, const ClientResponse&) { reply.Succeed(); });
}

// ---- Properties ----

CQVVariant CQVBoardUser::ReadPicture(int size, QVPropertyRead& read) {
  // Has to start empty, as GetPictureOfSize may succeed without writing it. The property then
  // reads as empty text, as it does while a download is pending; read.result tells the cases
  // apart.
  std::string path;
  qvkit::MergeReadResult(read.result, GetPictureOfSize(size, read.request_id, path));
  return path;
}

namespace {

using Self = CQVBoardUser;
using Row = QVPropertyTable<Self>::Row;
using Getter = QVPropertyTable<Self>::Getter;

// Without a record this yields protobuf's shared default user, so the getters built on it read
// empty text, 0 or false and need no null check of their own.
const User& UserOf(Self& self) {
  const BoardUser* record = self.GetBoardUser();
  return record ? record->user() : User::default_instance();
}

// Captures which field to read, not a value: the table is built once, and the user is looked up
// again at each read.
Getter UserFlag(bool (User::*field)() const) {
  return [field](Self& self, QVPropertyRead&) { return CQVVariant((UserOf(self).*field)()); };
}
Getter UserText(const std::string& (User::*field)() const) {
  return [field](Self& self, QVPropertyRead&) { return CQVVariant((UserOf(self).*field)()); };
}
// A text of the user that a deleted user no longer shows.
Getter LiveUserText(const std::string& (User::*field)() const) {
  // The deleted flag and the text come from the same user reference, so both describe one record.
  return [field](Self& self, QVPropertyRead&) {
    const User& user = UserOf(self);
    return CQVVariant(user.is_deleted() ? std::string() : (user.*field)());
  };
}
// Adapts a getter of the class that takes no arguments. A value that needs the read itself, such
// as a picture with its request id, needs a lambda row instead.
template <class T>
Getter Computed(T (Self::*get)()) {
  return [get](Self& self, QVPropertyRead&) { return CQVVariant((self.*get)()); };
}
Getter PictureSequence(uint64_t (User::*field)() const) {
  return [field](Self& self, QVPropertyRead&) {
    const BoardUser* record = self.GetBoardUser();
    return CQVVariant(record ? (record->user().*field)() : uint64_t{0});
  };
}

}  // namespace

namespace {
const QVPropertyTable<Self>& Reserved() {
  // Some names cross over: "group_id" and "board_user_group_id" both read GetUserGroupId, while
  // GetGroupId, the team's id, is read as "board_user_team_id". "access_type" and "user_type" are
  // the record's and its user's type.
  static const QVPropertyTable<Self> table({
      Row("user_type", Computed(&Self::GetUserType)),
      Row("access_type", Getter([](Self& self, QVPropertyRead&) { return CQVVariant(self.GetAccessType()); })),
      Row("email", Computed(&Self::GetEmail)),
      Row("first_name", Computed(&Self::GetFirstName)),
      Row("last_name", Computed(&Self::GetLastName)),
      Row("name", Computed(&Self::GetDisplayName)),
      Row("is_myself", Computed(&Self::IsMyself)),
      Row("picture", Getter([](Self& self, QVPropertyRead& read) { return self.ReadPicture(0, read); })),
      Row("picture2x", Getter([](Self& self, QVPropertyRead& read) { return self.ReadPicture(1, read); })),
      Row("picture4x", Getter([](Self& self, QVPropertyRead& read) { return self.ReadPicture(2, read); })),
      Row("picture_sequence", PictureSequence(&User::picture)),
      Row("picture2x_sequence", PictureSequence(&User::picture2x)),
      Row("picture4x_sequence", PictureSequence(&User::picture4x)),
      Row("team_name", Computed(&Self::GetTeamName)),
      Row("member_type", Computed(&Self::GetMemberType)),
      Row("group", Getter([](Self& self, QVPropertyRead&) {
            // Gives the team's id rather than the object, and an empty value when GetTeam finds
            // none.
            CQVUserGroupPtr team = self.GetTeam();
            return team ? CQVVariant(team->GetId()) : CQVVariant();
          })),
      Row("phone_number", LiveUserText(&User::phone_number)),
      Row("facebook_id", UserText(&User::facebook_id)),
      Row("timezone", UserText(&User::timezone)),
      Row("division", Computed(&Self::GetDivision)),
      Row("department", Computed(&Self::GetDepartment)),
      Row("user_id", UserText(&User::id)),
      Row("unique_id", UserText(&User::unique_id)),
      Row("is_disabled", Computed(&Self::IsDisabled)),
      Row("is_email_verified", Computed(&Self::IsEmailVerified)),
      Row("is_online", Computed(&Self::IsOnline)),
      Row("is_user_deleted", UserFlag(&User::is_deleted)),
      Row("is_quorvel_user", Getter([](Self&, QVPropertyRead&) { return CQVVariant(true); })),
      Row("board_user_team_id", Computed(&Self::GetGroupId)),
      Row("board_user_group_id", Computed(&Self::GetUserGroupId)),
      Row("group_id", Computed(&Self::GetUserGroupId)),
      Row("group_name", Computed(&Self::GetUserGroupName)),
      Row("work_phone_number", UserText(&User::work_phone_number)),
      Row("extension_phone_number", UserText(&User::extension_phone_number)),
      Row("is_owner_delegate", Getter([](Self& self, QVPropertyRead&) {
            // A missing record reads as false, the same as a member without delegation.
            const BoardUser* record = self.GetBoardUser();
            return CQVVariant(record && record->is_owner_delegate());
          })),
      Row("title", LiveUserText(&User::title)),
      Row("user_all_units", Getter([](Self& self, QVPropertyRead&) { return CQVVariant(self.GetUserAllUnits()); })),
      // Reserved, but nothing is computed for it.
      Row("is_push_Online", Getter([](Self&, QVPropertyRead&) { return CQVVariant(); })),
  });
  return table;
}
}  // namespace

// Asks the table alone, so a name that is merely a field of the record gives false, while
// "is_push_Online" gives true although its value is empty.
bool CQVBoardUser::IsBoardUserProperty(const std::string& name) { return Reserved().IsReserved(name); }

CQVVariant CQVBoardUser::GetProperty(const std::string& request_id, const std::string&, const std::string&,
                                     const std::string& name, long& result) {
  // Carries the request id and the result to the rows. The picture rows are the ones that use
  // them, merging their own outcome into the result; the other rows ignore the read.
  QVPropertyRead read{request_id, result};
  // The record is fetched for this read and may be null; it serves the names that have no row in
  // the table.
  return Reserved().Get(*this, name, GetBoardUser(), read);
}

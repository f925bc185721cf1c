// The signed-in user's requests about the people around it: contacts and
// their invitations, new conversations, e-mail look-ups, the contact and team
// searches and leaving an organisation board.
#include <list>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/group/CQVGroup.h"
#include "core/group/CQVGroupBoard.h"
#include "core/group/CQVGroupUser.h"
#include "core/json/QVJsonUtility.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/user/CQVUser.h"
#include "core/user/IQVUserHost.h"
#include "core/useritems/CQVUserContact.h"
#include "core/useritems/CQVUserGroup.h"
#include "core/util/CCacheUtil.h"

namespace {


// Gives an empty string when there is no host, which callers treat as belonging to no
// organisation.
std::string OrgId() {
  IQVUserHost* host = IQVUserHost::Current();
  return host ? host->GetOrgId() : std::string();
}

// The search is case-sensitive, so callers lower both sides first. Empty text never matches, not
// even an empty keyword, which find would otherwise locate at position 0.
bool Contains(const std::string& text, const std::string& keyword) {
  return !text.empty() && text.find(keyword) != std::string::npos;
}

// The contact that "contact_id" names; null, with the request answered
// failed, without an id (no_id says why) or when no contact has it.
CQVUserContactPtr NamedContact(const CQVUser& user, const JsonRequestParameters& params, QVReply& reply,
                               const char* no_id) {
  const std::string contact_id = QVJsonUtility::GetString(params.data, "contact_id");
  if (contact_id.empty()) {
    QV_SLOG_ERROR("%s", no_id);
    reply.Fail(QVDetailCode::kInvalidProperty, no_id);
    return nullptr;
  }
  auto contact = std::dynamic_pointer_cast<CQVUserContact>(user.GetItemObject(contact_id));
  if (!contact) {
    QV_SLOG_ERROR("contact not found");
    reply.Fail(QVDetailCode::kNotFound, "contact not found");
  }
  return contact;
}

}  // namespace

// Asks the server to stop following an organisation board. The item has to be a CQVGroupBoard and
// both ids have to be known, since the request identifies the board only by its id nested in a
// Group that carries the organisation's id.
long CQVUser::HandleUnfollowOrgPublicBoardRequest(const JsonRequestParameters& params, QVReply& reply) {
  QVItemObjectPtr item = GetItemObject(params.item_id);
  if (!item) return reply.Fail(QVDetailCode::kBadRequest, "no group board exist in param");
  auto board = std::dynamic_pointer_cast<CQVGroupBoard>(item);
  if (!board) return reply.Fail(QVDetailCode::kInvalidProperty, "no group board exist");
  const std::string org_id = OrgId();
  const std::string board_id = board->GetBoardId();
  if (org_id.empty() || board_id.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "not org member or board id");
  Group group;
  group.set_id(org_id);
  group.add_boards()->mutable_board()->set_id(board_id);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithGroup(request, reply.request(), USER_REQUEST_UNFOLLOW_GROUP_BOARD, group);
  return SendForReply(request, reply);
}

// Invites a person, a team or both with one contact record. The checks run before anything is
// built: first against the user itself, then against a request that names no one.
long CQVUser::HandleAddContactRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string email = QVJsonUtility::GetString(params.data, "email");
  const std::string first_name = QVJsonUtility::GetString(params.data, "first_name");
  const std::string last_name = QVJsonUtility::GetString(params.data, "last_name");
  const std::string user_id = QVJsonUtility::GetString(params.data, "contact_user_id");
  const std::string team_id = QVJsonUtility::GetString(params.data, "contact_team_id");
  const User& self = GetCacheObject().user();
  const bool own_email = !email.empty() && email == self.email();
  // A first or last name alone doesn't name anyone: only an email, a user id or a team id does.
  const bool nobody = email.empty() && user_id.empty() && team_id.empty();
  const bool own_id = !user_id.empty() && user_id == self.id();
  // One match with the user's own identity is enough to refuse, even if the other fields name
  // someone else.
  if (own_email || (!nobody && own_id)) {
    QV_SLOG_ERROR("self invitation is not allowed");
    return reply.Fail(QVDetailCode::kInvalidProperty, "self invitation is not allowed");
  }
  if (nobody) {
    QV_SLOG_ERROR("invite nobody");
    return reply.Fail(QVDetailCode::kInvalidProperty, "invite nobody");
  }
  User payload;
  UserContact* contact = payload.add_contacts();
  if (!team_id.empty()) contact->mutable_group()->set_id(team_id);
  // With only a team id the contact gets no user part, and any names given are left out.
  if (!user_id.empty() || !email.empty()) {
    User* person = contact->mutable_user();
    if (!email.empty()) person->set_email(email);
    if (!user_id.empty()) person->set_id(user_id);
    if (!first_name.empty()) person->set_first_name(first_name);
    if (!last_name.empty()) person->set_last_name(last_name);
  }
  auto tag = std::make_shared<CQVResponseTag>();
  tag->SetVariant("email", CQVVariant(email));
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_CONTACT_INVITE, payload);
  return SendForReply(request, reply, tag);
}

// The deletion is sent as a contact record with just the sequence and the deleted flag. Nothing is
// removed from this user's own maps here; the method only sends the request.
long CQVUser::HandleDeleteContactRequest(const JsonRequestParameters& params, QVReply& reply) {
  CQVUserContactPtr contact = NamedContact(*this, params, reply, "contact id is required");
  // NamedContact has already answered the request, so failing it again here would answer it twice.
  if (!contact) return QV_RESULT_FAILED;
  User payload;
  UserContact* entry = payload.add_contacts();
  entry->set_sequence(contact->GetSequence());
  entry->set_is_deleted(true);
  auto tag = std::make_shared<CQVResponseTag>();
  tag->SetVariantList("contact_id", {CQVVariant(QVJsonUtility::GetString(params.data, "contact_id"))});
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_DELETE_CONTACT, payload);
  return SendForReply(request, reply, tag);
}

long CQVUser::HandleAcceptContactInvitationRequest(const JsonRequestParameters& params, QVReply& reply) {
  return AnswerContactInvitation(params, true, reply);
}

long CQVUser::HandleDeclineContactInvitationRequest(const JsonRequestParameters& params, QVReply& reply) {
  return AnswerContactInvitation(params, false, reply);
}

// Accepting and declining differ only in the request type and the error texts. The other person is
// sent by user id, taken from the contact that contact_id names, else from contact_user_id. If
// contact_id names a contact of user u7 and contact_user_id is u9, u7 is sent; if contact_id finds
// nothing, u9 is.
long CQVUser::AnswerContactInvitation(const JsonRequestParameters& params, bool accept, QVReply& reply) {
  const char* nobody = accept ? "accept nobody's invitation" : "decline nobody's invitation";
  const std::string contact_id = QVJsonUtility::GetString(params.data, "contact_id");
  std::string user_id = QVJsonUtility::GetString(params.data, "contact_user_id");
  if (!contact_id.empty()) {
    if (auto contact = std::dynamic_pointer_cast<CQVUserContact>(GetItemObject(contact_id))) {
      user_id = contact->GetUserId();
    } else if (user_id.empty()) {
      QV_SLOG_ERROR("%s", nobody);
      return reply.Fail(QVDetailCode::kNotFound, accept ? "contact not found" : "decline not found");
    }
  } else if (user_id.empty()) {
    QV_SLOG_ERROR("%s", nobody);
    return reply.Fail(QVDetailCode::kInvalidProperty, nobody);
  }
  User payload;
  payload.add_contacts()->mutable_user()->set_id(user_id);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(),
                                             accept ? USER_REQUEST_CONTACT_ACCEPT : USER_REQUEST_CONTACT_DENY, payload);
  return SendForReply(request, reply);
}

// Unlike the delete request, this one sends a copy of the contact's whole record, so a contact
// object without a UserContact record is answered as not found.
long CQVUser::HandleCancelContactInvitationRequest(const JsonRequestParameters& params, QVReply& reply) {
  CQVUserContactPtr contact = NamedContact(*this, params, reply, "cancel nobody's invitation");
  if (!contact) return QV_RESULT_FAILED;
  const auto* record = dynamic_cast<const UserContact*>(contact->GetRecord());
  if (!record) {
    QV_SLOG_ERROR("cancel nobody's invitation");
    return reply.Fail(QVDetailCode::kNotFound, "contact not found");
  }
  User payload;
  *payload.add_contacts() = *record;
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_CONTACT_CANCEL, payload);
  return SendForReply(request, reply);
}

// Creates a conversation board with other people. The lists are checked twice: first that they
// aren't all empty, then that they name at least one person besides the user. Those people aren't
// put in the Board payload; their lists go in the tag that accompanies the request.
long CQVUser::HandleCreateConversationRequest(const JsonRequestParameters& params, QVReply& reply) {
  const auto emails = QVJsonUtility::GetVariantList(params.data, "emails");
  const auto user_ids = QVJsonUtility::GetVariantList(params.data, "user_ids");
  const auto unique_ids = QVJsonUtility::GetVariantList(params.data, "unique_ids");
  const auto cross_org = QVJsonUtility::GetCrossOrgUniqueIds(params.data);
  const bool restricted_given = QVJsonUtility::HasMember(params.data, "is_restricted");
  const bool invite_directly = QVJsonUtility::HasMember(params.options, "invite_directly") &&
                               QVJsonUtility::GetBool(params.options, "invite_directly");
  if (emails.empty() && user_ids.empty() && unique_ids.empty() && cross_org.empty()) {
    return reply.Fail(QVDetailCode::kInvalidProperty, "nobody in conversation list");
  }
  const User& self = GetCacheObject().user();
  // Only strings count, and only when the user's own value of that kind is
  // known and differs.
  size_t others = 0;
  // With own email a@x, the list [a@x, b@x] adds 1 to others. If the user's own value is empty the
  // whole list adds nothing, since its entries can't be told apart from the user.
  auto count = [&others](const std::vector<CQVVariant>& list, const std::string& own) {
    if (own.empty()) return;
    for (const CQVVariant& value : list) {
      if (value.m_nType == VARIANT_TYPE_STRING && value.StringValue() != own) ++others;
    }
  };
  count(emails, self.email());
  count(user_ids, self.id());
  count(unique_ids, self.unique_id());
  const std::string org_id = OrgId();
  for (const auto& [org, ids] : cross_org) {
    if (org.empty()) continue;
    for (const CQVVariant& value : ids) {
      if (value.m_nType != VARIANT_TYPE_STRING) continue;
      // Unique ids are compared only within the user's own organisation. With own organisation o1
      // and own id 7, 7 in o1 adds nothing, while 8 in o1 or 7 in o2 adds 1. If the own id is
      // unknown, only ids from other organisations count.
      if (org != org_id || (!self.unique_id().empty() && self.unique_id() != value.StringValue())) ++others;
    }
  }
  if (others == 0) return reply.Fail(QVDetailCode::kInvalidProperty, "nobody in conversation list");
  Board board;
  board.set_client_uuid(CCacheUtil::NewUUIDString());
  board.set_name("Conversation");
  board.set_isconversation(true);
  if (restricted_given) board.set_is_restricted(QVJsonUtility::GetBool(params.data, "is_restricted"));
  auto tag = std::make_shared<CQVResponseTag>();
  if (!emails.empty()) tag->SetVariantList("emails", emails);
  if (!user_ids.empty()) tag->SetVariantList("user_ids", user_ids);
  if (!unique_ids.empty()) tag->SetVariantList("unique_ids", unique_ids);
  if (!cross_org.empty()) tag->SetStringListMap("cross_org_unique_ids", cross_org);
  if (invite_directly) tag->SetVariant("invite_directly", CQVVariant(true));
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, reply.request(), BOARD_REQUEST_CREATE, board);
  return SendForReply(request, reply, tag);
}

// Shared last step of both look-ups, reached only when nothing known here has settled the status.
long CQVUser::SendEmailLookup(const std::string& email, QVReply& reply) {
  User payload;
  payload.set_email(email);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithUser(request, reply.request(), USER_REQUEST_EMAIL_LOOKUP, payload);
  return SendForReply(request, reply);
}

namespace {

// Answers from what is known here, without a server request. The callback borrows the arguments by
// reference, so Answer has to run it before returning.
long AnswerRegisterStatus(QVReply& reply, const std::string& email, int32_t status) {
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetEmailRegisterStatusResponse(request, response, email, status);
  });
}

}  // namespace

long CQVUser::HandleLookupContactRegisterStatusRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string email = QVJsonUtility::GetString(params.data, "email");
  if (email.empty()) {
    QV_SLOG_ERROR("email is required");
    return reply.Fail(QVDetailCode::kInvalidProperty, "email is required.");
  }
  auto found = m_ContactsByEmail.find(email);
  if (found != m_ContactsByEmail.end() && found->second) {
    const int32_t status = found->second->GetEmailContactStatus();
    // A contact whose status is still undetermined can't give an answer, so the look-up goes on to
    // the server.
    if (status != CQVUserContact::kUndetermined) return AnswerRegisterStatus(reply, email, status);
  }
  return SendEmailLookup(email, reply);
}

// Settles the status from the first source that knows the address: the user's own email, the
// contacts, then the two sets of addresses already known as registered or not. Only after these is
// the server asked. The lowered form of the address is used throughout, in the reply and the
// server request too.
long CQVUser::HandleLookupEmailRegisterStatusRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string given = QVJsonUtility::GetString(params.data, "email");
  if (given.empty()) {
    QV_SLOG_ERROR("email is required");
    return reply.Fail(QVDetailCode::kInvalidProperty, "email is required.");
  }
  const std::string email = LowerAscii(given);
  if (email == LowerAscii(GetCacheObject().user().email())) {
    return AnswerRegisterStatus(reply, email, CQVUserContact::kRegistered);
  }
  for (const auto& [sequence, contact] : m_Contacts) {
    const std::string stored = contact->GetEmail();
    if (stored.empty() || stored != email) continue;
    const auto* record = dynamic_cast<const UserContact*>(contact->GetRecord());
    return AnswerRegisterStatus(reply, email, record ? record->status() : 0);
  }
  if (m_RegisteredEmails.count(email)) return AnswerRegisterStatus(reply, email, CQVUserContact::kRegistered);
  if (m_UnregisteredEmails.count(email)) return AnswerRegisterStatus(reply, email, CQVUserContact::kNotRegistered);
  return SendEmailLookup(email, reply);
}

// The keyword has to arrive lowered, as only the contact's texts are lowered here. One matching
// field is enough: lee finds a contact displayed as Ann Lee whatever its email or department.
bool CQVUser::ContactMatchesSearch(CQVUserContact& contact, const std::string& keyword) {
  for (const std::string& text :
       {contact.GetDisplayName(), contact.GetEmail(), contact.GetDepartment(), contact.GetDivision()}) {
    if (Contains(LowerAscii(text), keyword)) return true;
  }
  return false;
}

// Goes through the contacts held here and returns the matching ids in the order of m_Contacts. No
// match is still a success, with an empty list.
long CQVUser::HandleSearchContactRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string keyword = QVJsonUtility::GetString(params.data, "keyword");
  if (keyword.empty()) {
    QV_SLOG_ERROR("keyword is required");
    return reply.Fail(QVDetailCode::kInvalidProperty, "keyword is required.");
  }
  const std::string lower = LowerAscii(keyword);
  std::list<std::string> ids;
  for (const auto& [sequence, contact] : m_Contacts) {
    if (contact && ContactMatchesSearch(*contact, lower)) ids.push_back(contact->GetId());
  }
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetIdListResponse(request, response, "contacts", "RESPONSE_SUCCESS", ids);
  });
}

// A team matches by its name or, if its group is loaded, by one of its members. Each team is
// listed at most once: a name match skips the members, and the first matching member ends the
// scan.
long CQVUser::HandleSearchGroupRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string keyword = QVJsonUtility::GetString(params.data, "keyword");
  if (keyword.empty()) {
    QV_SLOG_ERROR("keyword is required");
    return reply.Fail(QVDetailCode::kInvalidProperty, "keyword is required.");
  }
  const std::string lower = LowerAscii(keyword);
  std::list<std::string> ids;
  for (const auto& [sequence, team] : m_Teams) {
    if (!team) continue;
    if (Contains(LowerAscii(team->GetName()), lower)) {
      ids.push_back(team->GetId());
      continue;
    }
    std::shared_ptr<CQVGroup> group = LoadedGroup(team->GetGroupId());
    // Without a loaded group the members can't be examined, so such a team can be found only by
    // name.
    if (!group || group->GetGroupRecord().id().empty()) continue;
    for (const GroupUser& member : group->GetGroupRecord().members()) {
      // Deleted members and those with a status other than GROUP_MEMBER don't make their team
      // match.
      if (member.is_deleted() || member.status() != GROUP_MEMBER) continue;
      const User& person = member.user();
      // The fields are tested one by one, so for a member Ann Lee both ann and lee match by name,
      // but ann lee doesn't.
      if (Contains(LowerAscii(person.first_name()), lower) || Contains(LowerAscii(person.last_name()), lower) ||
          Contains(LowerAscii(person.email()), lower)) {
        ids.push_back(team->GetId());
        break;
      }
    }
  }
  return reply.Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
    QVJsonUtility::SetIdListResponse(request, response, "teams", "RESPONSE_SUCCESS", ids);
  });
}

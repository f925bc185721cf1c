// Dispatch of the JSON requests addressed to the signed-in user.
#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/group/IQVGroupLookup.h"
#include "core/interfaces/IQVObjectHost.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/QVPropertyTable.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVRequestTable.h"
#include "core/request/QVServerCall.h"
#include "core/user/CQVUser.h"
#include "core/user/IQVSignedInUser.h"

namespace {

// Takes one JSON request for the signed-in user and either passes it on or answers it through a
// table that maps type names to handlers. Requests naming an item go to that item, a meeting
// owner's capabilities to the object manager, and the rest are answered through a QVReply made
// here. Before the table is used, an unknown item id or a request id that is still waiting is
// refused. SendForReply sends a server request and hands over the reply and m_PendingRequests, so
// that the answer can follow later; SendFollowUp sends one without a reply.
constexpr char kUnsupportedLog[] = "Unsupported request type [%s] in User object";

}  // namespace

// The exits run in a fixed order: item, object manager, unfollowing, missing item, id in use,
// table. An item or the manager gets the raw request and response, because the QVReply is made
// after both had their turn.
long CQVUser::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  // Compared in this order; the first equal type wins. Rows whose handlers
  // are not built yet answer like an unknown type.
  static const QVRequestTable<CQVUser> table(
      kUnsupportedLog,
      {
          {"RETRIEVE_PROPERTY", &CQVUser::HandleRetrievePropertyRow},
          {"RETRIEVE_LIST", &CQVUser::HandleRetrieveListRow},
          {"RETRIEVE_TIMELINE_V1", &CQVUser::HandleRetrieveTimelineRequest},
          {"ADD_CONTACT", &CQVUser::HandleAddContactRequest},
          {"DELETE_CONTACT", &CQVUser::HandleDeleteContactRequest},
          {"CONTACT_ACCEPT_INVITATION", &CQVUser::HandleAcceptContactInvitationRequest},
          {"CONTACT_DECLINE_INVITATION", &CQVUser::HandleDeclineContactInvitationRequest},
          {"CONTACT_CANCEL_INVITATION", &CQVUser::HandleCancelContactInvitationRequest},
          {"CREATE_CONVERSATION", &CQVUser::HandleCreateConversationRequest},
          {"GET_CONVERSATION", &CQVUser::HandleGetConversationRequest},
          {"LOOKUP_EMAIL_REGISTER_STATUS", &CQVUser::HandleLookupContactRegisterStatusRequest},
          {"LOOKUP_EMAIL", &CQVUser::HandleLookupEmailRegisterStatusRequest},
          {"SEARCH_CONTACT", &CQVUser::HandleSearchContactRequest},
          {"SEARCH_GROUP", &CQVUser::HandleSearchGroupRequest},
          {"CREATE_TEAM", &CQVUser::HandleCreateTeamRequest},
          {"CREATE_GROUP", &CQVUser::HandleCreateGroupRequest},
          {"RETRIEVE_SHARED_BOARDS", &CQVUser::HandleRetrieveSharedBoardsRequest},
          {"RETRIEVE_SHARED_TEAMS", &CQVUser::HandleRetrieveSharedTeamsRequest},
          {"GET_BOARD", &CQVUser::HandleRetrieveGetBoardRequest},
          {"RESEND_VERIFY_EMAIL", &CQVUser::HandleResendVerifyEmailRequest},
          {"SEARCH_BOARD", &CQVUser::HandleSearchBoardRequest},
          {"DELETE_USERBOARD", &CQVUser::HandleDeleteUserBoardRequest},
          {"CREATE_CATEGORY", &CQVUser::HandleCreateCategoryRequest},
          {"DELETE_CATEGORY", &CQVUser::HandleDeleteCategoryRequest},
          {"UPDATE_ME", &CQVUser::HandleUpdateMeRequest, qvkit::kChange},
          {"UPDATE_ME_UPDATE_THUMBNAIL", &CQVUser::HandleUpdateMeThumbnailRequest, qvkit::kChange},
          {"UPDATE_ME_CLEAR_THUMBNAIL", &CQVUser::HandleClearMeThumbnailRequest, qvkit::kChange},
          {"USER_REORDER_CATEGORY", &CQVUser::HandleReorderCategoryRequest},
          {"UPDATE_ME_EMAIL", &CQVUser::HandleUpdateMeEmailRequest},
          {"GET_SIMILAR_BOARD", &CQVUser::HandleGetSimilarBoardRequest},
          {"USER_CLEAR_USERBOARD_UNREAD_BADGE", &CQVUser::HandleClearUserBoardUnreadBadgeRequest},
          {"GET_USER_CAP", &CQVUser::HandleGetUserCapRequest},
          {"GET_ORG_GROUP_CAP", &CQVUser::HandleGetOrgGroupCapRequest},
          {"USER_SEND_ABOUT_BUSINESS_PRO_EMAIL", &CQVUser::HandleSendAboutBusinessProEmailRequest},
          {"CONVERSATION_CHECK_USER_ISRESTRICT", &CQVUser::HandleCheckUserIsRestrictRequest},
          {"USER_QUERY_USERBOARD_BY_MEET_KEY", &CQVUser::HandleGetUserBoardByMeetKeyRequest},
          {"USER_QUERY_USERBOARD_BY_BOARD_ID", &CQVUser::HandleGetUserBoardByBoardIdRequest},
          {"USER_CREATE_SIGNATURE", &CQVUser::HandleDeprecatedSignature},
          {"USER_UPDATE_SIGNATURE", &CQVUser::HandleDeprecatedSignature},
          {"USER_DELETE_SINGATURE", &CQVUser::HandleDeprecatedSignature},
          {"USER_SEND_FEEDBACK", &CQVUser::HandleSendFeedbackRequest},
          {"USER_CREATE_BOARD_CALL_LOG", &CQVUser::HandleCreateBoardCallLogRequest},
          {"USER_CREATE_TAG", &CQVUser::HandleCreateUserTagRequest},
          {"USER_DELETE_TAG", &CQVUser::HandleDeleteUserTagRequest},
          {"USER_CREATE_CALL_LOG", &CQVUser::HandleCreateUserCallLogRequest},
          {"USER_DELETE_CALL_LOG", &CQVUser::HandleDeleteUserCallLogRequest},
          {"CHANGE_PASSWORD", &CQVUser::HandleChangePasswordRequest},
          {"UPDATE_ME_UPDATE_SIGNATURE", &CQVUser::HandleUpdateMeSignatureRequest, qvkit::kChange},
          {"UPDATE_ME_CLEAR_SIGNATURE", &CQVUser::HandleClearMeSignatureRequest, qvkit::kChange},
          {"UPDATE_ME_UPDATE_INITIALS", &CQVUser::HandleUpdateMeInitialsRequest, qvkit::kChange},
          {"UPDATE_ME_CLEAR_INITIALS", &CQVUser::HandleClearMeInitialsRequest, qvkit::kChange},
          {"QUERY_BOARD_EXISTS", &CQVUser::HandleUserQueryBoardExists},
          {"UPDATE_GROUP_MEMBER_ALIAS", &CQVUser::HandleUpdateGroupMemberAliasRequest},
          {"USER_REMOVE_MENTIONME", &CQVUser::HandleRemoveMentionMeRequest},
          {"USER_LOAD_OLD_MEETING", &CQVUser::HandleLoadOldMeetingRequest},
          {"USER_LOAD_DURATION_MEETINGS", &CQVUser::HandleLoadDurationMeetingsRequest},
      });
  // The organisation board that "UNFOLLOW_ORG_PUBLIC_BOARD" names is no
  // item of the user's.
  const bool unfollow = params.type == "UNFOLLOW_ORG_PUBLIC_BOARD";
  if (!unfollow && !params.item_id.empty()) {
    // An item that is found answers by itself, without the check for a waiting id further down. An
    // unknown id falls through and is refused later.
    if (QVItemObjectPtr item = GetItemObject(params.item_id)) return item->HandleSdkRequest(params, request, response);
  }
  // A meeting owner's capabilities are read by the object manager.
  if (params.type == "GET_MEET_OWNER_USER_CAP" && params.item_id.empty()) {
    // Without a current host the request falls through to the table, which has no row for this
    // type and so treats it as unsupported.
    if (IQVObjectHost* manager = IQVObjectHost::Current()) {
      return manager->HandleGetMeetOwnerUserCapRequest(params, request, response);
    }
  }
  QVReply reply(request, response, QVCoreServices::Poster());
  // Has to come before the item check: the item id this type may carry is not looked up above and
  // would be refused as not found.
  if (unfollow) return HandleUnfollowOrgPublicBoardRequest(params, reply);
  if (!params.item_id.empty()) {
    QV_SLOG_ERROR("Item object with id [%s] not found or has been deleted", params.item_id.c_str());
    return reply.Fail(QVDetailCode::kBadRequest, "item object not found");
  }
  // A second request under a waiting id would take the first one's place
  // in the pending table, leaving one of them unanswered.
  if (m_PendingRequests.Contains(params.request_id)) {
    QV_SLOG_ERROR("request id [%s] is waiting already; %s refused", params.request_id.c_str(), params.type.c_str());
    return reply.Fail(QVDetailCode::kBadRequest, "request id in use");
  }
  // The table is static and holds member function pointers, so the users share it and the instance
  // is passed in with the call.
  return table.Dispatch(*this, params, reply);
}

long CQVUser::HandleDeprecatedSignature(const JsonRequestParameters& params, QVReply& reply) {
  // Creating and updating share one replacement, deleting has its own. The spelling SINGATURE is
  // the one registered in the table, so both places must keep it.
  const char* replacement =
      params.type == "USER_DELETE_SINGATURE" ? "UPDATE_ME_CLEAR_SIGNATURE" : "UPDATE_ME_UPDATE_SIGNATURE";
  QV_SLOG_WARN("%s is deprecated, use %s instead since 4.0", params.type.c_str(), replacement);
  if (params.type == "USER_CREATE_SIGNATURE") return HandleCreateUserSignature(params, reply);
  if (params.type == "USER_UPDATE_SIGNATURE") return HandleUpdateUserSignature(params, reply);
  // Reached for USER_DELETE_SINGATURE alone, since the table sends three types here and the other
  // two have returned.
  return HandleDeleteUserSignature(params, reply);
}

long CQVUser::HandleRetrievePropertyRow(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

// Sends a server request whose answer is to become the JSON answer of the reply. A caller passes
// its own tag when the answer needs more than the request type; a null tag is replaced by a fresh
// one.
long CQVUser::SendForReply(ClientRequestPtr request, QVReply& reply, CQVResponseTagPtr tag) {
  if (!tag) tag = std::make_shared<CQVResponseTag>();
  tag->request_type = reply.type();
  // The wish to suppress the feed is read from the client's JSON and added here, so callers need
  // not copy it into the server request themselves.
  if (QVJsonUtility::IsSuppressFeed(reply.request())) request->add_params()->set_name(BOARD_REQUEST_SUPPRESS_FEED);
  // The user goes along as a weak pointer, so a request under way does not keep it alive.
  return qvkit::SendDirect(QVCoreServices::Sender(), std::weak_ptr<IClientResponseDelegate>(weak_from_this()),
                           std::move(request), std::move(tag), reply, m_PendingRequests);
}

// An empty optional means that a user is signed in and the caller may go on. A value means the
// failure was already answered with the caller's detail code, so the caller has to return it and
// must not answer again.
std::optional<long> CQVUser::RefuseWithoutSignedInUser(int detail_code, QVReply& reply) {
  if (IQVSignedInUser::Current()) return std::nullopt;
  QV_SLOG_ERROR("user not logged in");
  return reply.Fail(detail_code, "user not logged in");
}

// Takes no QVReply and answers nobody. The caller learns from the result whether the request went
// out, and a missing sender counts as disconnected.
int CQVUser::SendFollowUp(ClientRequestPtr request, CQVResponseTagPtr tag) {
  IQVRequestSender* sender = QVCoreServices::Sender();
  if (!sender) return QV_RESULT_DISCONNECTED;
  return sender->SendInternalClientRequest(request, std::weak_ptr<IClientResponseDelegate>(weak_from_this()), tag);
}

// Copies the id and nothing else, so an update built on this message names the user without
// repeating other stored values.
User CQVUser::OwnIdOnly() const {
  User user;
  user.set_id(GetCacheObject().user().id());
  return user;
}

std::string CQVUser::LowerAscii(std::string text) {
  for (char& c : text) {
    // Bytes outside A to Z stay as they are, including those of multi-byte UTF-8 characters, and
    // the locale plays no part. For example 'Q' is 81, and 81 - 65 + 97 = 113 is 'q'.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::shared_ptr<CQVGroup> CQVUser::LoadedGroup(const std::string& group_id) {
  return IQVGroupLookup::LoadedGroup(group_id);
}

// Dispatch of the JSON requests addressed to the signed-in user.
#include "QvTracerClient.h"
#include "base/QVCoreServices.h"
#include "base/QVDetailCodes.h"
#include "base/QVPropertyTable.h"
#include "base/QVRequestTable.h"
#include "user/CQVUser.h"

namespace {

// Shared by the table and HandleNotServedYet, so a listed type without a handler and an unlisted
// type are logged with the same text.
constexpr char kUnsupportedLog[] = "Unsupported request type [%s] in User object";

}  // namespace

// Picks who answers, in a fixed order: the item that the request names, then the user's own
// refusals, and last the table. The table is static, built on the first call and shared by all
// users, so it holds member pointers only and Dispatch is told which user to call.
long CQVUser::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  // Compared in this order; the first equal type wins. Rows whose handlers
  // are not built yet answer like an unknown type.
  static const QVRequestTable<CQVUser> table(kUnsupportedLog, {
      {"RETRIEVE_PROPERTY", &CQVUser::HandleRetrievePropertyRow},
      {"RETRIEVE_LIST", &CQVUser::HandleRetrieveListRow},
      {"RETRIEVE_TIMELINE_V1", &CQVUser::HandleNotServedYet},
      {"ADD_CONTACT", &CQVUser::HandleNotServedYet},
      {"DELETE_CONTACT", &CQVUser::HandleNotServedYet},
      {"CONTACT_ACCEPT_INVITATION", &CQVUser::HandleNotServedYet},
      {"CONTACT_DECLINE_INVITATION", &CQVUser::HandleNotServedYet},
      {"CONTACT_CANCEL_INVITATION", &CQVUser::HandleNotServedYet},
      {"CREATE_CONVERSATION", &CQVUser::HandleNotServedYet},
      {"GET_CONVERSATION", &CQVUser::HandleNotServedYet},
      {"LOOKUP_EMAIL_REGISTER_STATUS", &CQVUser::HandleNotServedYet},
      {"LOOKUP_EMAIL", &CQVUser::HandleNotServedYet},
      {"SEARCH_CONTACT", &CQVUser::HandleNotServedYet},
      {"SEARCH_GROUP", &CQVUser::HandleNotServedYet},
      {"CREATE_TEAM", &CQVUser::HandleNotServedYet},
      {"CREATE_GROUP", &CQVUser::HandleNotServedYet},
      {"RETRIEVE_SHARED_BOARDS", &CQVUser::HandleNotServedYet},
      {"RETRIEVE_SHARED_TEAMS", &CQVUser::HandleNotServedYet},
      {"GET_BOARD", &CQVUser::HandleNotServedYet},
      {"RESEND_VERIFY_EMAIL", &CQVUser::HandleNotServedYet},
      {"SEARCH_BOARD", &CQVUser::HandleNotServedYet},
      {"DELETE_USERBOARD", &CQVUser::HandleNotServedYet},
      {"CREATE_CATEGORY", &CQVUser::HandleNotServedYet},
      {"DELETE_CATEGORY", &CQVUser::HandleNotServedYet},
      {"UPDATE_ME", &CQVUser::HandleNotServedYet},
      {"UPDATE_ME_UPDATE_THUMBNAIL", &CQVUser::HandleNotServedYet},
      {"UPDATE_ME_CLEAR_THUMBNAIL", &CQVUser::HandleNotServedYet},
      {"USER_REORDER_CATEGORY", &CQVUser::HandleNotServedYet},
      {"UPDATE_ME_EMAIL", &CQVUser::HandleNotServedYet},
      {"GET_SIMILAR_BOARD", &CQVUser::HandleNotServedYet},
      {"USER_CLEAR_USERBOARD_UNREAD_BADGE", &CQVUser::HandleNotServedYet},
      {"GET_USER_CAP", &CQVUser::HandleNotServedYet},
      {"GET_MEET_OWNER_USER_CAP", &CQVUser::HandleNotServedYet},
      {"GET_ORG_GROUP_CAP", &CQVUser::HandleNotServedYet},
      {"USER_SEND_ABOUT_BUSINESS_PRO_EMAIL", &CQVUser::HandleNotServedYet},
      {"CONVERSATION_CHECK_USER_ISRESTRICT", &CQVUser::HandleNotServedYet},
      {"USER_QUERY_USERBOARD_BY_MEET_KEY", &CQVUser::HandleNotServedYet},
      {"USER_QUERY_USERBOARD_BY_BOARD_ID", &CQVUser::HandleNotServedYet},
      {"USER_CREATE_SIGNATURE", &CQVUser::HandleDeprecatedSignature},
      {"USER_UPDATE_SIGNATURE", &CQVUser::HandleDeprecatedSignature},
      {"USER_DELETE_SINGATURE", &CQVUser::HandleDeprecatedSignature},
      {"USER_SEND_FEEDBACK", &CQVUser::HandleNotServedYet},
      {"USER_CREATE_BOARD_CALL_LOG", &CQVUser::HandleNotServedYet},
      {"USER_CREATE_TAG", &CQVUser::HandleNotServedYet},
      {"USER_DELETE_TAG", &CQVUser::HandleNotServedYet},
      {"USER_CREATE_CALL_LOG", &CQVUser::HandleNotServedYet},
      {"USER_DELETE_CALL_LOG", &CQVUser::HandleNotServedYet},
      {"CHANGE_PASSWORD", &CQVUser::HandleNotServedYet},
      {"UPDATE_ME_UPDATE_SIGNATURE", &CQVUser::HandleNotServedYet},
      {"UPDATE_ME_CLEAR_SIGNATURE", &CQVUser::HandleNotServedYet},
      {"UPDATE_ME_UPDATE_INITIALS", &CQVUser::HandleNotServedYet},
      {"UPDATE_ME_CLEAR_INITIALS", &CQVUser::HandleNotServedYet},
      {"QUERY_BOARD_EXISTS", &CQVUser::HandleNotServedYet},
      {"UPDATE_GROUP_MEMBER_ALIAS", &CQVUser::HandleNotServedYet},
      {"USER_REMOVE_MENTIONME", &CQVUser::HandleNotServedYet},
      {"USER_LOAD_OLD_MEETING", &CQVUser::HandleNotServedYet},
      {"USER_LOAD_DURATION_MEETINGS", &CQVUser::HandleNotServedYet},
  });
  // The organisation board that "UNFOLLOW_ORG_PUBLIC_BOARD" names is no
  // item of the user's.
  const bool unfollow = params.type == "UNFOLLOW_ORG_PUBLIC_BOARD";
  // An item that is found takes over the whole request, including the answer. The checks further
  // down, the one for a waiting request id among them, therefore do not apply to it here.
  if (!unfollow && !params.item_id.empty()) {
    if (QVItemObjectPtr item = GetItemObject(params.item_id)) return item->HandleSdkRequest(params, request, response);
  }
  // Made only now, when the user itself has to answer.
  QVReply reply(request, response, QVCoreServices::Poster());
  // Must come before the missing-item check. With an item id of "B1", say, this type would
  // otherwise be answered "item object not found" instead of as an unsupported type.
  if (unfollow) return HandleNotServedYet(params, reply);
  // The id named an item but none was found. Failing here keeps the request from reaching the
  // table, where a RETRIEVE_PROPERTY meant for a deleted item would be answered with a property of
  // the user.
  if (!params.item_id.empty()) {
    QV_SLOG_ERROR("Item object with id [%s] not found or has been deleted", params.item_id.c_str());
    return reply.Fail(QVDetailCode::kBadRequest, "item object not found");
  }
  // A second request under a waiting id would take the first one's place
  // in the pending table, leaving one of them unanswered.
  if (m_PendingRequests.Contains(params.request_id)) {
    // The newcomer is the one refused, and the waiting request keeps its entry. The check runs
    // before the table, so it covers each type that gets this far, even one that would be refused
    // anyway.
    QV_SLOG_ERROR("request id [%s] is waiting already; %s refused", params.request_id.c_str(), params.type.c_str());
    return reply.Fail(QVDetailCode::kBadRequest, "request id in use");
  }
  return table.Dispatch(*this, params, reply);
}

// Gives a listed type the same kind of answer as an unknown one. When a handler is built, changing
// the type's row in the table is enough, as nothing else in the dispatch depends on it.
long CQVUser::HandleNotServedYet(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerUnsupported(kUnsupportedLog, params.type, reply);
}

// The deprecated types are still refused; the only difference from HandleNotServedYet is a warning
// that names the replacement. USER_CREATE_SIGNATURE and USER_UPDATE_SIGNATURE both point to
// UPDATE_ME_UPDATE_SIGNATURE, while the delete type points to UPDATE_ME_CLEAR_SIGNATURE.
long CQVUser::HandleDeprecatedSignature(const JsonRequestParameters& params, QVReply& reply) {
  // The spelling "SINGATURE" is what callers send and must match the table's row exactly.
  // Corrected here alone, the comparison would fail and a delete would be told to use the update
  // type.
  const char* replacement =
      params.type == "USER_DELETE_SINGATURE" ? "UPDATE_ME_CLEAR_SIGNATURE" : "UPDATE_ME_UPDATE_SIGNATURE";
  QV_SLOG_WARN("%s is deprecated, use %s instead since 4.0", params.type.c_str(), replacement);
  return HandleNotServedYet(params, reply);
}

// Passes on the same pending table that HandleSdkRequest checks, so a property request left
// waiting there blocks a second request under its id.
long CQVUser::HandleRetrievePropertyRow(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

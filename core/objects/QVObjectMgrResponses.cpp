// The server's answers to the requests the manager sent as their delegate:
// found again with the SDK request they serve, handed to the callback their
// tag type names, or answered here in one generic way.
#include <string_view>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/json/QVJsonUtility.h"
#include "core/objects/QVObjectMgr.h"

namespace {

struct ResponseRow {
  std::string_view tag_type;
  QVObjectMgr::ResponseCallback callback;  // null: not built yet, the generic answer serves
  bool any_code;                           // else successes only
  bool removal;                            // the dispatch drops the pending SDK request afterwards
};

bool IsMeetRequest(const std::string& tag_type) {
  return tag_type == "JOIN_MEET" || tag_type == "START_MEET" || tag_type == "LEAVE_MEET" || tag_type == "END_MEET";
}

}  // namespace

void QVObjectMgr::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) {
  // Callbacks of any code come first: they answer failures their own way.
  // Successes of the tag types of no row get a plain "RESPONSE_SUCCESS", so
  // that every SDK request hears one answer. A request whose callback has
  // answered leaves the pending set with it (the personal-room ones too):
  // nothing answers it again, and a set that only grows would hold every
  // room request of the session until log-out.
  static const ResponseRow kRows[] = {
      {"GROUP_SUBSCRIBE", &QVObjectMgr::OnSubscribeGroupCallback, true, false},
      {"CREATE_PERSONAL_ROOM", &QVObjectMgr::OnCreatePersonalRoomCallback, true, true},
      {"SUBSCRIBE_PERSONAL_MEET_ROOM", &QVObjectMgr::OnSubscribePersonalMeetRoomCallback, true, true},
      {"CHECK_PERSONAL_ROOM", &QVObjectMgr::OnCheckPersonalMeetRoomCallback, true, true},
      {"GET_PERSONAL_ROOM_BY_ALIAS", &QVObjectMgr::OnGetPersonalRoomByAliasCallback, true, true},
      {"GET_PASSWORD_RULE", &QVObjectMgr::OnGetPasswordRuleCallback, true, true},
      {"DUPLICATE_USER_TOKEN", &QVObjectMgr::OnAppDuplicateUserTokenCallback, false, true},
      {"CREATE_LIVEBOARD", &QVObjectMgr::OnCreateLiveBoardCallback, false, false},
      {"START_PERSONAL_ROOM", &QVObjectMgr::OnStartPersonalMeetCallback, false, false},
      {"SUBSCRIBE_MEET_JOIN_STATUS", &QVObjectMgr::OnSubscribeMeetJoinStatusRequestCallback, false, false},
      {"GET_MEET_OWNER_USER_CAP", &QVObjectMgr::OnGetMeetOwnerUserCapCallback, false, false},
      {"SUBSCRIBE_BOARD", &QVObjectMgr::OnSubscribeBoardCallback, false, false},
      {"START_MEET", &QVObjectMgr::OnStartMeetCallback, false, true},
      {"JOIN_MEET", &QVObjectMgr::OnStartMeetCallback, false, true},
      {"SCHEDULE_MEET", &QVObjectMgr::OnScheduleMeetCallback, false, true},
      {"LEAVE_MEET", &QVObjectMgr::OnLeaveMeetCallback, false, true},
      {"END_MEET", &QVObjectMgr::OnLeaveMeetCallback, false, true},
      {"CREATE_BOARD", &QVObjectMgr::OnCreateBoardCallback, false, true},
      {"DUPLICATE_BOARD", &QVObjectMgr::OnCreateBoardCallback, false, true},
      {"READ_APP_CONFIG", &QVObjectMgr::OnAPPConfigRead, false, true},
      {"READ_BOARD_BY_ACCESS_TOKEN", &QVObjectMgr::OnReadBoardByAccessTokenCallback, false, true},
      {"COPY_FILE_FROM_BOARD", &QVObjectMgr::OnCopyFileFromBoardCallback, false, true},
      {"ANONYMOUS_QUERY_GROUP_BY_TOKEN", &QVObjectMgr::OnAnonymousQueryGroupByTokenCallback, false, true},
      {"ANONYMOUS_QUERY_BOARD_BY_TOKEN", &QVObjectMgr::OnAnonymousQueryBoardByTokenCallback, false, true},
      {"QUERY_INVITE_INFO_BY_TOKEN", &QVObjectMgr::OnQueryInviteInfoByTokenCallback, false, true},
  };
  if (!tag || !response) {
    // Every sender gives a tag: without one nobody can be found to answer.
    QV_LOG_ERROR("response without %s dropped", tag ? "content" : "tag");
    return;
  }
  const std::string request_id = tag->request_id;
  JsonValuePtr sdk_request = FindSdkRequestById(request_id);
  JsonValuePtr sdk_response = sdk_request ? std::make_shared<Json::Value>() : nullptr;
  const bool success = response->code() == RESPONSE_SUCCESS;
  for (const ResponseRow& row : kRows) {
    if (!row.callback || row.tag_type != tag->request_type || !(row.any_code || success)) continue;
    (this->*row.callback)(response, request, tag, sdk_request, sdk_response);
    if (row.removal) RemoveSdkRequest(request_id);
    return;
  }
  if (success) {
    if (sdk_request) {
      QVJsonUtility::SetSuccessResponse(sdk_request, sdk_response);
      PostSdkResponse(sdk_response);
    }
    RemoveSdkRequest(request_id);
    return;
  }
  OnMeetExitRefused(*tag);
  // Also for a resubscription, which has no SDK request of its own: a board
  // left in the set would never be subscribed at the server again.
  if (tag->request_type == "SUBSCRIBE_BOARD" && !tag->object_id.empty())
    m_subscribingBoards.erase(tag->object_id);
  if (!sdk_request) return;
  const int detail_code = response->has_detail_code() ? static_cast<int>(response->detail_code())
                                                     : static_cast<int>(response->code());
  const std::string& description = response->message();
  QVJsonUtility::SetFailedResponse(sdk_request, sdk_response, detail_code, description);
  PostSdkResponse(sdk_response);
  RemoveSdkRequest(request_id);
  if (IsMeetRequest(tag->request_type)) {
    const std::string meet_key = tag->GetVariant("meet_key").StringValue();
    WriteMeetLog(meet_key,
                 "start/join/leave/end meet request failed, request id = [%s], code = [%d], message = [%s]",
                 "OnClientResponse", __LINE__, request_id.c_str(), detail_code, description.c_str());
  }
}

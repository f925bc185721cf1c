// The meeting's request entry, its server answers and the waiting-room merge.
#include <set>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/meet/CQVMeet.h"
#include "core/meet/IQVMeetHost.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/CQVObjectUtility.h"
#include "core/object/QVPropertyTable.h"
#include "core/page/CQVPage.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVFailurePolicy.h"
#include "core/request/QVRequestTable.h"
#include "core/request/QVServerCall.h"
#include "core/useritems/CQVUserGroup.h"
#include "core/util/CCacheUtil.h"

namespace {

using ULL = unsigned long long;

// A quiet type is left out of the request log in HandleSdkRequest and of the answer log in
// OnClientResponse. Its handling is otherwise unaffected.
bool IsQuietType(const std::string& type) {
  return type == "RETRIEVE_LIST" || type == "RETRIEVE_PROPERTY" || type == "MOVE_LASER_POINTER" ||
         type == "CLEAR_LASER_POINTER";
}

// Tag types whose answer is success for 200, else the server's failure.
bool IsGenericAnswerType(const std::string& type) {
  // A type listed here reaches AnswerByCode through the last branch of OnClientResponse, so it
  // must not need work of its own when the answer comes.
  static const std::set<std::string> types = {
      "STOP_PAGE_SHARING", "JOIN_AUDIO", "LEAVE_AUDIO", "UNMUTE", "MUTE", "MUTE_ALL", "MUTE_V2", "UNMUTE_V2",
      "MUTE_ALL_V2", "JOIN_VIDEO", "LEAVE_VIDEO", "VIDEO_STOP_ALL_BROADCAST", "VIDEO_UPDATE_BROADCAST",
      "SET_RECORDING_STATE", "SAVE_RECORDING", "RECLAIM_HOST", "SET_HOST", "SET_PRESENTER",
      "SET_DESKTOP_SHARING_STATE", "CREATE_WAITING_USER", "DELETE_WAITING_USER", "MEET_LOCK", "MEET_UNLOCK",
      "REMOVE_ROSTER"};
  return types.count(type) != 0;
}

// Decides whether OnClientResponse handles an answer itself or passes it straight to the board.
// The names must stay in step with the branches there: a branch whose type is missing here is not
// reached, and a name without a branch ends in AnswerByCode.
bool IsMeetAnswerType(const std::string& type) {
  return type == "KEEP_ALIVE" || type == "SWITCH_PAGE" || type == "CLEAR_LASER_POINTER" ||
         type == "MOVE_LASER_POINTER" || type == "SET_VIDEO_STATE" || type == "MEET_INVITE_IN_MEET" ||
         type == "START_DESKTOP_SHARING" || IsGenericAnswerType(type);
}

// A null or closed reply is left alone, so callers can pass on the waiting pointer without testing
// it.
void AnswerByCode(QVReply* reply, const ClientResponse& response) {
  if (!reply || !reply->IsOpen()) return;
  if (qvkit::IsSuccess(response)) {
    reply->Succeed();
  } else {
    qvkit::FailFromResponse(*reply, response, QVFailurePolicy::kDetailElseCode);
  }
}

// The first value of a tag's list when it is a string.
bool FirstString(const CQVResponseTag& tag, const char* list, std::string& out) {
  const CQVResponseTag::VariantList values = tag.GetVariantList(list);
  if (values.empty() || values.front().m_nType != VARIANT_TYPE_STRING) return false;
  out = values.front().StringValue();
  return true;
}

}  // namespace

// Routes a request in a fixed order: an uninitialized meeting defers to the board, an item id
// selects that item, and the rest goes to the meeting's own table or, for a type the table lacks,
// to the board.
long CQVMeet::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  static const QVRequestTable<CQVMeet> table("unsupported request type [%s] in Meet object", {
      {"RETRIEVE_LIST", &CQVMeet::HandleRetrieveList},
      {"RETRIEVE_PROPERTY", &CQVMeet::HandleRetrieveProperty},
      {"MEET_INVITE_IN_MEET", &CQVMeet::HandleInviteInMeetRequest},
      {"START_PAGE_SHARING", &CQVMeet::HandleSwitchPageRequest},
      {"SWITCH_PAGE", &CQVMeet::HandleSwitchPageRequest},
      {"CLEAR_LASER_POINTER", &CQVMeet::HandleClearLaserPointerRequest},
      {"MOVE_LASER_POINTER", &CQVMeet::HandleMoveLaserPointerRequest},
      {"STOP_PAGE_SHARING", &CQVMeet::HandleStopPageSharingRequest},
      {"START_DESKTOP_SHARING", &CQVMeet::HandleStartDesktopSharingRequest},
      {"CREATE_AND_START_DESKTOP_SHARING", &CQVMeet::HandleCreateAndStartDesktopSharingRequest},
      {"JOIN_AUDIO", &CQVMeet::HandleJoinAudioRequest},
      {"LEAVE_AUDIO", &CQVMeet::HandleLeaveAudioRequest},
      {"MUTE", &CQVMeet::HandleMuteAudioRequest},
      {"UNMUTE", &CQVMeet::HandleUnMuteAudioRequest},
      {"MUTE_ALL", &CQVMeet::HandleMuteAllAudioRequest},
      {"MUTE_V2", &CQVMeet::HandleMuteAudioV2Request},
      {"UNMUTE_V2", &CQVMeet::HandleUnMuteAudioV2Request},
      {"MUTE_ALL_V2", &CQVMeet::HandleMuteAllAudioV2Request},
      {"JOIN_VIDEO", &CQVMeet::HandleJoinVideoRequest},
      {"LEAVE_VIDEO", &CQVMeet::HandleLeaveVideoRequest},
      {"VIDEO_UPDATE_BROADCAST", &CQVMeet::HandleVideoUpdateBroadcastRequest},
      {"VIDEO_STOP_ALL_BROADCAST", &CQVMeet::HandleVideoStopAllBroadcastRequest},
      {"SET_DESKTOP_SHARING_STATE", &CQVMeet::HandleSetDesktopSharingStateRequest},
      {"SET_RECORDING_STATE", &CQVMeet::HandleSetRecordingStateRequest},
      {"SAVE_RECORDING", &CQVMeet::HandleSaveRecordingRequest},
      {"RECLAIM_HOST", &CQVMeet::HandleReclaimHostRequest},
      {"SET_HOST", &CQVMeet::HandleSetHostRequest},
      {"SET_PRESENTER", &CQVMeet::HandleSetPresenterRequest},
      {"GET_COMMENT_ROSTER", &CQVMeet::HandleGetCommentRosterRequest},
      {"VIDEO_UPDATE_STATUS", &CQVMeet::HandleVideoUpdateStatusRequest},
      {"CREATE_WAITING_USER", &CQVMeet::HandleCreateWaitingUserRequest},
      {"DELETE_WAITING_USER", &CQVMeet::HandleDeleteWaitingUserRequest},
      {"MEET_LOCK", &CQVMeet::HandleMeetLockRequest},
      {"MEET_UNLOCK", &CQVMeet::HandleMeetUnlockRequest},
      {"REMOVE_ROSTER", &CQVMeet::HandleRemoveRosterRequest},
  });
  if (!m_IsInitialized) {
    // The empty test matters when nothing is being replayed: without it a request with an empty id
    // would equal the empty m_ReplayingRequestId and count as a replay.
    if (!m_ReplayingRequestId.empty() && params.request_id == m_ReplayingRequestId) {
      // A change the binder handed over: the board queues it, as it would
      // for an initialised meeting.
      MeetLog("HandleSdkRequest", __LINE__,
              "change queued before the meet is initialized. request type = [%s], request id = [%s]",
              params.type.c_str(), params.request_id.c_str());
      return CQVBoard::HandleSdkRequest(params, request, response);
    }
    QV_LOG_WARN("meet has not been initialized. request type = [%s], request id = [%s]", params.type.c_str(),
                params.request_id.c_str());
    MeetLog("HandleSdkRequest", __LINE__,
            "handle sdk request failed, meet has not been initialized. request type = [%s], request id = [%s]",
            params.type.c_str(), params.request_id.c_str());
    return CQVBoard::HandleSdkRequest(params, request, response);
  }
  // An item id takes precedence over the type, even for a type in the table. An id that
  // GetItemObject does not find goes to the board.
  if (!params.item_id.empty()) {
    if (QVItemObjectPtr item = GetItemObject(params.item_id)) return item->HandleSdkRequest(params, request, response);
    return CQVBoard::HandleSdkRequest(params, request, response);
  }
  if (!IsQuietType(params.type)) {
    MeetLog("HandleSdkRequest", __LINE__, "request id = [%s], request type = [%s]", params.request_id.c_str(),
            params.type.c_str());
  }
  if (!table.Serves(params.type)) return CQVBoard::HandleSdkRequest(params, request, response);
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVMeet::HandleRetrieveProperty(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

long CQVMeet::SendMeetRequest(ClientRequestPtr request, const std::string& tag_type, QVReply& reply,
                              CQVResponseTagPtr tag, bool answer_pending) {
  // A caller's tag can carry lists for the answer, such as the "page_id" list that
  // OnSwitchPageCallback reads. The type is set here in either case, and OnClientResponse picks
  // its branch by it, so the meeting handles the answer only if IsMeetAnswerType knows the name.
  if (!tag) tag = std::make_shared<CQVResponseTag>();
  tag->request_type = tag_type;
  return qvkit::SendDirect(QVCoreServices::Sender(), GetMeetPtr(), request, tag, reply, m_PendingRequests,
                           answer_pending);
}

long CQVMeet::SendSessionRequest(int type, const ActionObject& session, const std::string& tag_type,
                                 QVReply& reply) {
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithSession(request, reply.request(), static_cast<ClientRequestType>(type),
                                                session);
  return SendMeetRequest(request, tag_type, reply);
}

// ---- Server answers ----

void CQVMeet::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) {
  QV_LOG_INFO("");
  if (!tag || !IsMeetAnswerType(tag->request_type)) {
    // A board request sent from the meeting (a comment, a file) stays with
    // the board, which answers it from its own table.
    CQVBoard::OnClientResponse(response, request, tag);
    return;
  }
  const std::string type = tag->request_type;
  // The meeting's own request leaves the table before anyone answers it, so
  // the board cannot answer it a second time.
  std::optional<QVReply> reply;
  // Without a request id in the tag, reply stays empty and waiting is null. The callbacks below
  // still run then, because they also update the meeting's state.
  if (!tag->request_id.empty()) reply = m_PendingRequests.Take(tag->request_id);
  // Points into the local reply, so it is valid until this function returns and a callback must
  // not keep it.
  QVReply* waiting = reply ? &*reply : nullptr;
  if (!IsQuietType(type)) {
    const std::string request_id = reply ? reply->request_id() : tag->request_id;
    if (!request_id.empty()) {
      MeetLog("OnClientResponse", __LINE__, "request id = [%s], response code = [%d], response message = [%s]",
              request_id.c_str(), response ? static_cast<int>(response->code()) : 404,
              response ? response->message().c_str() : "response is null");
    }
  }
  // The branches below dereference response, so the null case has to be dealt with first.
  if (!response) {
    if (waiting && waiting->IsOpen()) waiting->Fail(QVDetailCode::kNotFound, "response is null");
  } else if (type == "KEEP_ALIVE") {
    OnKeepAliveCallback(response.get());
  } else if (type == "SWITCH_PAGE") {
    OnSwitchPageCallback(*response, *tag, waiting);
  } else if (type == "CLEAR_LASER_POINTER" || type == "MOVE_LASER_POINTER") {
    OnPendingIdCallback(*response, *tag, "id", m_PendingLaserPointerId, waiting);
  } else if (type == "SET_VIDEO_STATE") {
    OnPendingIdCallback(*response, *tag, "VIDEO_STATE", m_PendingVideoStateId, waiting);
  } else if (type == "MEET_INVITE_IN_MEET") {
    OnInviteInMeetCallback(*response, *tag, waiting);
  } else if (type == "START_DESKTOP_SHARING") {
    OnStartDesktopSharingCallback(*response, waiting);
  } else {
    AnswerByCode(waiting, *response);
  }
  // This is not a fallback: the board gets the answer too, after the meeting's own branch has
  // updated its state.
  CQVBoard::OnClientResponse(response, request, tag);
}

void CQVMeet::OnKeepAliveCallback(const ClientResponse* response) {
  QV_LOG_INFO("");
  EventList events;
  // The flag is cleared along with the event, so one reconnect gives one event however many
  // keep-alives follow. A not-found answer after a disconnect puts MEET_RECONNECTED first and the
  // end event second in the same batch.
  if (m_IsDisconnected && response->code() != RESPONSE_ERROR_DISCONNECTED) {
    MeetLog("OnKeepAliveCallback", __LINE__, "sending MEET_RECONNECTED event");
    QV_LOG_INFO("network reconnected, sending MEET_RECONNECTED event");
    CQVObjectUtility::AddObjectEvent("MEET_RECONNECTED", nullptr, events);
    m_IsDisconnected = false;
  }
  const ActionObject& session = response->object().session();
  bool ended = false;
  if (response->code() == RESPONSE_ERROR_NOT_FOUND) {
    const char* event = "MEET_ENDED";
    // A not-found answer that still carries a live session counts as a timeout, unless m_IsLeaving
    // is set. Without a session key, or with a deleted session, the event is MEET_ENDED in either
    // case.
    if (session.has_session_key() && !session.is_deleted()) {
      event = m_IsLeaving ? "MEET_ENDED" : "MEET_TIMEOUT";
    } else {
      QV_LOG_INFO("session ended. hasSessionKey=%s, isDeleted=%d", session.session_key().c_str(),
                  session.is_deleted());
    }
    MeetLog("OnKeepAliveCallback", __LINE__, "sending %s event", event);
    CQVObjectUtility::AddObjectEvent(event, nullptr, events);
    ended = true;
  } else if (response->code() == RESPONSE_SUCCESS) {
    MeetLog("OnKeepAliveCallback", __LINE__, "on keep alive pong");
    // A zero on either side sends nothing, since the difference would not be a duration. The
    // subtraction is signed: 1500 and a start of 1000 give 500, while 900 and 1000 give -100
    // rather than a huge unsigned number.
    if (session.updated_time() != 0 && m_MeetContent->start_time() != 0) {
      PropertyMap properties{{"elapsed_time", CQVVariant(static_cast<int64_t>(session.updated_time()) -
                                                         static_cast<int64_t>(m_MeetContent->start_time()))}};
      CQVObjectUtility::AddObjectEvent("MEET_ELAPSED_TIME", &properties, events);
    }
  } else {
    QV_LOG_INFO("code=%d, message=%s", static_cast<int>(response->code()), response->message().c_str());
  }
  // All events of one answer go out together, one response per subscription.
  ResponseList responses;
  PostEvents(events, responses);
  // Leaving comes last, so the end event has been handed to PostEvents before OnMeetLeave runs.
  if (ended) OnMeetLeave();
}

// Once the latest local switch is answered, the kept page sequence is brought into line with the
// server's, and then the waiting request is answered. The correction does not look at the response
// code, so a failed switch is undone in the same way.
void CQVMeet::OnSwitchPageCallback(const ClientResponse& response, const CQVResponseTag& tag, QVReply* reply) {
  std::string switch_id;
  if (!FirstString(tag, "page_id", switch_id)) {
    QV_LOG_ERROR("invalid request parameter");
    if (reply && reply->IsOpen()) reply->Fail(QVDetailCode::kInvalidProperty, "invalid request parameter");
    return;
  }
  EventList events;
  // The answer to an older switch does not match: with "8_b" pending, the answer for "7_a" leaves
  // the page state alone and just settles its own request. Clearing the id also stops
  // LocalSwitchPage from using it.
  if (switch_id == m_PendingPageSwitchId) {
    m_PendingPageSwitchId.clear();
    const uint64_t kept = m_MeetContent->page_switch().page_sequence();
    if (m_ServerSwitchedPageSequence != kept) {
      MeetLog("OnSwitchPageCallback", __LINE__,
              "local switch page sequence mismatch server switched page sequence, server switch page sequence = "
              "[%llu], local switch page sequence = [%llu]",
              static_cast<ULL>(m_ServerSwitchedPageSequence), static_cast<ULL>(kept));
      // If the content says 8 and the server's sequence is 5, then 5 is written back and the
      // switch is announced. A server sequence of 0 is written back too, but announced as a stop.
      m_MeetContent->mutable_page_switch()->set_page_sequence(m_ServerSwitchedPageSequence);
      if (m_ServerSwitchedPageSequence != 0) {
        if (CQVPagePtr page = GetSharingPage()) {
          MeetLog("OnSwitchPageCallback", __LINE__,
                  "sending MEET_PAGE_SHARING_SWITCHED event, page sequence = [%llu], client uuid = [%s]",
                  static_cast<ULL>(page->GetSequence()), page->GetClientUuid().c_str());
          CQVObjectUtility::AddObjectEvent("MEET_PAGE_SHARING_SWITCHED", nullptr, events);
        }
      } else {
        MeetLog("OnSwitchPageCallback", __LINE__, "sending QV_EVENT_TYPE_MEET_PAGE_SHARING_STOPPED event");
        CQVObjectUtility::AddObjectEvent("MEET_PAGE_SHARING_STOPPED", nullptr, events);
      }
    }
  }
  if (reply && reply->IsOpen()) {
    if (qvkit::IsSuccess(response)) {
      MeetLog("OnSwitchPageCallback", __LINE__, "page switched success, pageid = [%s]", switch_id.c_str());
      reply->Succeed();
    } else {
      MeetLog("OnSwitchPageCallback", __LINE__, "page switch failed, error code = [%d], message = [%s]",
              qvkit::FailureDetailCode(response, QVFailurePolicy::kDetailElseCode), response.message().c_str());
      qvkit::FailFromResponse(*reply, response, QVFailurePolicy::kDetailElseCode);
    }
  }
  ResponseList responses;
  PostEvents(events, responses);
}

// Serves the laser pointer and the video state, which differ in the tag list holding the id.
// pending_id refers to the meeting's own member, so clearing it changes the meeting's state.
void CQVMeet::OnPendingIdCallback(const ClientResponse& response, const CQVResponseTag& tag, const char* list,
                                  std::string& pending_id, QVReply* reply) {
  std::string id;
  if (!FirstString(tag, list, id)) {
    QV_LOG_ERROR("invalid request parameter");
    if (reply && reply->IsOpen()) reply->Fail(QVDetailCode::kInvalidProperty, "invalid request parameter");
    return;
  }
  // A newer request may have replaced the pending id: if it is "b" and this answer is for "a", "b"
  // stays. The response code plays no part, so a failed request clears its id too.
  if (!pending_id.empty() && pending_id == id) pending_id.clear();
  AnswerByCode(reply, response);
}

// After a successful invite, matching invitees go back to kInvited and are reported to the
// "rosters" subscribers. They are found from the lists in the tag, not from the response. A failed
// invite leaves them untouched.
void CQVMeet::OnInviteInMeetCallback(const ClientResponse& response, const CQVResponseTag& tag, QVReply* reply) {
  if (!qvkit::IsSuccess(response)) {
    AnswerByCode(reply, response);
    return;
  }
  if (reply && reply->IsOpen()) reply->Succeed();
  RosterUpdate update;
  auto mark = [&](const std::string& value, const std::function<std::string(CQVMeetRoster&)>& key) {
    // The team getters below give an empty string for a roster that does not qualify, so an empty
    // value would match the first such roster.
    if (value.empty()) return;
    for (Invitee& invitee : m_InviteeRosters) {
      const CQVMeetRosterPtr& roster = invitee.roster;
      // One value marks at most one invitee, and those already kInvited are passed over. If two
      // invitees share an email that is listed twice, the first value marks the first and the
      // second value the other.
      if (!roster || roster->GetInviteResponse() == CQVMeetRoster::kInvited || key(*roster) != value) continue;
      roster->SetInviteResponse(CQVMeetRoster::kInvited);
      invitee.settled = false;
      InviteesMayChange();
      // The wait for the invitee's answer starts again, in server time.
      const uint64_t member_sequence = std::strtoull(roster->GetRoster().id().c_str(), nullptr, 10);
      // The roster id is read as a decimal board user sequence. Without such a member the invitee
      // is still marked and reported, but no time is reset.
      if (CQVBoardUserPtr member = GetBoardUserBySequence(member_sequence)) {
        // With a local clock of 10000 and an offset of 400 the created time becomes 9600, so the
        // offset is local time minus server time.
        member->SetCreatedTime(static_cast<uint64_t>(static_cast<int64_t>(CCacheUtil::GetCurrentTimeMillis()) -
                                                     m_ServerTimeOffset));
      }
      update.updatedItems.push_back(roster);
      return;
    }
  };
  auto team_id = [](CQVMeetRoster& roster) -> std::string {
    if (!roster.IsTeam()) return std::string();
    std::shared_ptr<CQVUserGroup> team = roster.GetTeam();
    return team ? team->GetGroupId() : std::string();
  };
  const std::pair<const char*, std::function<std::string(CQVMeetRoster&)>> lists[] = {
      {"emails", [](CQVMeetRoster& r) { return r.GetEmail(); }},
      {"unique_ids", [](CQVMeetRoster& r) { return r.GetUniqueId(); }},
      {"user_ids", [](CQVMeetRoster& r) { return r.GetUserId(); }},
      {"team_ids", team_id},
  };
  for (const auto& [list, key] : lists) {
    for (const CQVVariant& value : tag.GetVariantList(list)) {
      if (value.m_nType == VARIANT_TYPE_STRING) mark(value.StringValue(), key);
    }
  }
  for (const auto& [org_id, values] : tag.GetStringListMap("cross_org_unique_ids")) {
    for (const CQVVariant& value : values) {
      if (value.m_nType != VARIANT_TYPE_STRING) continue;
      // A unique id counts here just for a team of the org named by the map key. Another roster
      // with the same unique id yields an empty string and is not marked.
      mark(value.StringValue(), [&org_id](CQVMeetRoster& r) {
        return r.IsTeam() && r.GetOrgId() == org_id ? r.GetUniqueId() : std::string();
      });
    }
  }
  ResponseList responses;
  ReportRosters("rosters", update, m_RosterSubscribers, responses);
  PostResponses(responses);
}

void CQVMeet::OnStartDesktopSharingCallback(const ClientResponse& response, QVReply* reply) {
  CQVPagePtr page;
  // The page is looked up by the sequence and client uuid of the first board page in the response.
  // A success whose page this meeting cannot find is answered with kNotFound, as there is no page
  // id to return.
  if (response.has_object() && response.object().has_board() && response.object().board().pages_size() > 0) {
    const BoardPage& first = response.object().board().pages(0);
    page = GetPage(first.sequence(), first.client_uuid());
  }
  if (!reply || !reply->IsOpen()) return;
  if (!qvkit::IsSuccess(response)) {
    qvkit::FailFromResponse(*reply, response, QVFailurePolicy::kDetailElseCode);
  } else if (!page) {
    reply->Fail(QVDetailCode::kNotFound, "page not found");
  } else {
    const std::string page_id = page->GetId();
    reply->Answer([&page_id](const JsonValuePtr& request, const JsonValuePtr& out) {
      QVJsonUtility::SetPageIdResponse(request, out, page_id);
    });
  }
}

// Sorts the admitted waiting users into new, updated and deleted for one report.
// HandleWaitingUserList fills the same map, so a user first seen there comes through here as
// updated, not new.
void CQVMeet::UpdateWaitingRosters(const Board& board) {
  if (board.waiting_users_size() == 0) return;
  IQVMeetHost* host = IQVMeetHost::Get();
  const std::string session_id = host ? host->GetSessionId() : std::string();
  RosterUpdate update;
  for (const ActionUserRoster& waiting : board.waiting_users()) {
    // HandleWaitingUserList applies the same test, so the list and the reports agree on who is
    // visible. It comes before the lookup, so deletions are skipped as well for a user who is not
    // admitted.
    if (!IsWaitingUserAdmitted(waiting, session_id)) continue;
    auto known = m_WaitingRosterMap.find(waiting.sequence());
    if (known != m_WaitingRosterMap.end() && known->second) {
      // This has to be a copy: the erase below destroys the map's entry, while the roster is still
      // needed for RemoveItemObject and the report.
      CQVMeetRosterPtr roster = known->second;
      roster->MergeRoster(waiting);
      if (waiting.is_deleted()) {
        m_WaitingRosterMap.erase(known);
        RemoveItemObject(roster);
        update.deletedItems.push_back(roster);
      } else {
        update.updatedItems.push_back(roster);
      }
    } else if (!waiting.is_deleted()) {
      // Reached for an unknown sequence or an empty map slot. A deletion for such a user is
      // dropped, since there is no roster to remove.
      CQVMeetRosterPtr roster = NewRoster(waiting);
      m_WaitingRosterMap[waiting.sequence()] = roster;
      AddItemObject(roster);
      update.newItems.push_back(roster);
    }
  }
  ResponseList responses;
  ReportRosters("waiting_users", update, m_WaitingUserSubscribers, responses);
  PostResponses(responses);
}

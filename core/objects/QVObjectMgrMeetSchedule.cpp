// Scheduled meetings: scheduling one (a binder of its own on the server),
// changing its schedule, inviting people to a binder or a meeting, and taking
// a meeting off the user's list (deleted by its owner, left by anyone else).
#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"
#include "core/meet/CQVMeet.h"
#include "core/objects/QVObjectMgr.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/user/CQVUser.h"
#include "core/useritems/CQVUserBoard.h"
#include "core/util/CCacheUtil.h"

namespace {

// How long before its start a meeting may be joined without its host.
constexpr uint64_t kJoinBeforeHostWindowMs = 1800000;

// Tells a missing member from one that holds false, zero or an empty string. The handlers need
// that difference where leaving a member out means "keep what is there" or "use the default".
bool Present(const JsonValuePtr& json, const char* name) { return QVJsonUtility::HasMember(json, name); }

bool PresentAndTrue(const JsonValuePtr& json, const char* name) {
  return Present(json, name) && QVJsonUtility::GetBool(json, name);
}

// Adds a parameter that carries just its name; its presence in the request is the signal.
void AddParam(ClientRequest& request, ClientRequestParameter name) { request.add_params()->set_name(name); }

// Appends a BoardUser per string element, all of the access type; the count
// of invitees added.
template <class Fill>
int AddInvitees(Board& board, const std::vector<CQVVariant>& elements, int32_t access_type, Fill fill) {
  // Counts the records really added, which can be fewer than the elements passed in, since those
  // that are not strings are skipped.
  int added = 0;
  for (const CQVVariant& element : elements) {
    if (element.m_nType != VARIANT_TYPE_STRING) continue;
    BoardUser* user = board.add_users();
    fill(*user, element.StringValue());
    // The cast does no checking, so the caller must pass a declared value. HandleInviteRequest
    // uses BOARD_READ or a number it has already validated.
    user->set_type(static_cast<BoardAccessType>(access_type));
    ++added;
  }
  return added;
}

}  // namespace

// Builds a new board holding one session and sends it as SESSION_REQUEST_SCHEDULE. Both time
// checks and the topic check come before the board is built, so a refused request sends nothing.
long QVObjectMgr::HandleScheduleMeetRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                            JsonValuePtr& response) {
  const JsonValuePtr& data = params.data;
  const std::string topic = QVJsonUtility::GetString(data, "topic");
  const uint64_t start = QVJsonUtility::GetUInt64(data, "scheduled_start_time");
  const uint64_t end = QVJsonUtility::GetUInt64(data, "scheduled_end_time");
  const std::string original_board_id = QVJsonUtility::GetString(data, "original_board_id");
  const std::string agenda = QVJsonUtility::GetString(data, "agenda");
  const std::string rrule = QVJsonUtility::GetString(data, "rrule");
  const int32_t recording = QVJsonUtility::GetAutoRecordingOption(request);
  if (start > end || topic.empty()) {
    return Refuse(request, response, QVDetailCode::kInvalidProperty,
                  "illegal parameters, topic name is required or start time must less then end time");
  }
  // Catches what the comparison above lets through: a start of 0 with an end of 5 is in order yet
  // has no start, and 0 with 0 passes as well.
  if (start == 0 || end == 0) {
    return Refuse(request, response, QVDetailCode::kInvalidProperty,
                  "illegal parameters, start time & end time must be set");
  }
  Board board;
  // The board has no server id yet, so it goes out with a freshly generated client UUID and no id
  // set.
  board.set_client_uuid(CCacheUtil::NewUUIDString());
  board.set_name(topic);
  if (Present(data, "is_flexible")) board.set_is_flexible(QVJsonUtility::GetBool(data, "is_flexible"));
  for (const auto& [key, value] : QVJsonUtility::GetTags(data)) {
    BoardTag* tag = board.add_tags();
    tag->set_name(key);
    tag->set_string_value(value);
  }
  ActionObject* session = board.add_sessions()->mutable_session();
  session->set_scheduled_start_time(start);
  session->set_scheduled_end_time(end);
  // Joining early is the default: a missing member counts as true. An explicit false leaves the
  // field unset. The window is 1800000 ms, which is 30 minutes.
  if (!Present(data, "is_join_before_host") || QVJsonUtility::GetBool(data, "is_join_before_host")) {
    session->set_milliseconds_allowed_to_join_before_start(kJoinBeforeHostWindowMs);
  }
  if (!agenda.empty()) session->set_agenda(agenda);
  if (!original_board_id.empty()) session->set_original_board_id(original_board_id);
  // A recurrence rule needs a starting point, so dtstart is set along with it, equal to the first
  // start time. A meeting without a rule gets neither field.
  if (!rrule.empty()) {
    session->set_rrule(rrule);
    session->set_dtstart(start);
  }
  // The recording choice is written twice, as a flag on the session for the value 10 and through
  // AddRecordingTag on the board.
  if (recording == 10) session->set_auto_recording(true);
  AddRecordingTag(board, recording);
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithBoard(client_request, request, SESSION_REQUEST_SCHEDULE, board);
  CQVResponseTagPtr tag = NewResponseTag("SCHEDULE_MEET", params.request_id);
  return SendRegistered(client_request, request, response, tag);
}

// Turns the server's reply to a scheduling request into the SDK response, with the new board's id,
// the meeting key if there is one, and the caller's request id.
void QVObjectMgr::OnScheduleMeetCallback(ClientResponsePtr& response, ClientRequestPtr& request,
                                         CQVResponseTagPtr& tag, JsonValuePtr& sdk_request,
                                         JsonValuePtr& sdk_response) {
  QV_LOG_INFO("meet scheduled callback");
  // This check comes first because the board id is read from the reply further down. Without a
  // board the SDK caller gets a failure, provided there is an SDK request to answer.
  if (!response->object().has_board()) {
    QV_LOG_ERROR("incorrect response, no board object in response");
    if (sdk_request) PostFailedResponse(sdk_request, sdk_response, QVDetailCode::kInvalidProperty,
                                        "no board object in response");
    return;
  }
  if (!request || !sdk_request) return;
  Json::Value& data = (*sdk_response)["data"];
  SetNewBoardData(data, response->object().board().id());
  // The key is read from the reply's own session, not from the board. If the reply has no session,
  // protobuf hands back a default one whose key is empty, and meet_key is left out.
  const std::string& meet_key = response->object().session().session_key();
  if (!meet_key.empty()) data["meet_key"] = meet_key;
  (*sdk_response)["request_id"] = tag->request_id;
  (*sdk_response)["code"] = "RESPONSE_SUCCESS";
  PostSdkResponse(sdk_response);
}

// Sends a sparse board that carries just the fields to change, after merging the given times with
// the current ones. A rule given to an ended meeting takes another path and schedules a new
// meeting instead.
long QVObjectMgr::HandleUpdateMeetBoardRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                               JsonValuePtr& response) {
  const JsonValuePtr& data = params.data;
  const std::string& board_id = params.object_id;
  if (board_id.empty()) return Refuse(request, response, QVDetailCode::kInvalidProperty, "empty object_id");
  const std::string original_board_id = QVJsonUtility::GetString(data, "original_board_id");
  if (!m_pUser) return Refuse(request, response, QVDetailCode::kInvalidProperty, "User not found");
  // The meeting as the user's list knows it, else as it is loaded.
  const Board* source = nullptr;
  // Declared outside the branch so that the shared record outlives it; source points into this
  // record and is read until the session's sequence is copied below.
  std::shared_ptr<const UserBoard> record;
  if (CQVUserBoardPtr entry = m_pUser->GetUserBoardByBoardId(board_id, false)) {
    if (!entry->IsMeet()) return Refuse(request, response, QVDetailCode::kNotFound, "not a meet userboard");
    record = entry->GetSharedUserBoard();
    source = &record->board();
  } else {
    auto meet = std::dynamic_pointer_cast<CQVMeet>(GetObjectById(board_id));
    if (!meet) return Refuse(request, response, QVDetailCode::kInvalidProperty, "UserBoard not found");
    source = &meet->GetContent();
    if (source->sessions_size() == 0) {
      return Refuse(request, response, QVDetailCode::kNotFound, "board session not found");
    }
    if (source->is_deleted()) return Refuse(request, response, QVDetailCode::kNotFound, "meet is deleted");
  }
  // An empty topic counts as not given, so a meeting's name cannot be cleared here. The agenda
  // goes by presence instead, so an empty one is sent.
  const std::string topic = QVJsonUtility::GetString(data, "topic");
  const bool has_start = Present(data, "scheduled_start_time");
  const bool has_end = Present(data, "scheduled_end_time");
  const bool has_agenda = Present(data, "agenda");
  const int32_t recording = QVJsonUtility::GetAutoRecordingOption(request);
  const bool silent = QVJsonUtility::GetBool(params.options, "silent");
  // These stay 0 when the meeting has no session to read. A request that gives just one of the two
  // times then fails the validity check, as the other stays 0.
  uint64_t current_start = 0;
  uint64_t current_end = 0;
  SessionStatus status = SESSION_SCHEDULED;
  if (source->sessions_size() > 0 && source->sessions(0).has_session()) {
    const ActionObject& current = source->sessions(0).session();
    current_start = current.scheduled_start_time();
    current_end = current.scheduled_end_time();
    // A session the server sent without a status is not known to have ended:
    // a rule given to it changes the meeting rather than scheduling a new one.
    if (current.has_session_status()) status = current.session_status();
  }
  // A time that is not given is filled in from the current schedule, so one end can be moved
  // alone. With a meeting from 1000 to 2000, a new start of 1500 gives 1500 to 2000, while a new
  // start of 2500 gives 2500 to 2000 and is not valid.
  uint64_t start = has_start ? QVJsonUtility::GetUInt64(data, "scheduled_start_time") : current_start;
  uint64_t end = has_end ? QVJsonUtility::GetUInt64(data, "scheduled_end_time") : current_end;
  const bool times_given = has_start || has_end;
  const bool times_valid = times_given && start != 0 && start < end;
  const bool has_rrule = Present(data, "rrule");
  const std::string rrule = QVJsonUtility::GetString(data, "rrule");
  const bool has_join_before_host = Present(data, "is_join_before_host");
  // Without an agenda a change of times must make sense on its own.
  if (!has_agenda && times_given && !times_valid) {
    return Refuse(request, response, QVDetailCode::kInvalidProperty, "illegal parameters");
  }
  // Both conditions are needed. A rule on a meeting that has not ended changes that meeting, and
  // an ended meeting without a rule in the request is still sent as an update.
  const bool reschedule_ended = has_rrule && status == SESSION_ENDED;
  Board board;
  ActionObject action;
  bool changed = false;
  if (!topic.empty()) {
    board.set_name(topic);
    action.set_topic(topic);
    changed = true;
  }
  // Tested again because a request with an agenda gets past the refusal above even when its times
  // are out of order. The times are then left out and the agenda is still sent.
  if (times_given && start != 0 && end != 0 && start <= end) {
    action.set_scheduled_start_time(start);
    action.set_scheduled_end_time(end);
    action.set_dtstart(start);
    changed = true;
  }
  if (has_agenda) {
    action.set_agenda(QVJsonUtility::GetString(data, "agenda"));
    changed = true;
  }
  if (has_rrule) {
    action.set_rrule(rrule);
    // An empty rule is sent with a dtstart of 0. A rule with content needs a real start, taken
    // from the request if given there, otherwise from the current schedule.
    uint64_t dtstart = 0;
    if (!rrule.empty()) {
      dtstart = has_start ? start : current_start;
      if (dtstart == 0) {
        return Refuse(request, response, QVDetailCode::kInvalidProperty,
                      "scheduled start/end time must be set if rrule is not empty", false);
      }
    }
    // Must come after the times are set, because it replaces the dtstart written there. With a new
    // start of 1500 and an empty rule, dtstart ends as 0.
    action.set_dtstart(dtstart);
    changed = true;
  }
  // The id is what ties the request to the existing board. It is left out when an ended meeting is
  // scheduled anew, so that the request does not name the old one.
  if (!reschedule_ended) board.set_id(board_id);
  if (!original_board_id.empty()) action.set_original_board_id(original_board_id);
  // Unlike in scheduling, false is written out as an explicit 0, so that the update carries the
  // change.
  if (has_join_before_host) {
    action.set_milliseconds_allowed_to_join_before_start(
        QVJsonUtility::GetBool(data, "is_join_before_host") ? kJoinBeforeHostWindowMs : 0);
    changed = true;
  }
  // The session is attached just when one of its fields changed. A request with nothing but a
  // recording option sends the tag alone, and an original_board_id by itself does not count as a
  // change.
  if (changed) {
    BoardSession* session = board.add_sessions();
    session->set_sequence(source->sessions_size() > 0 ? source->sessions(0).sequence() : 0);
    *session->mutable_session() = action;
    // 10 sets the flag and 20 clears it. For other values the field stays unset, so the update
    // says nothing about it.
    if (recording == 10 || recording == 20) session->mutable_session()->set_auto_recording(recording == 10);
  } else if (recording == 0) {
    return Refuse(request, response, QVDetailCode::kBadRequest, "nothing to update", false);
  }
  if (recording != 0) {
    AddRecordingTag(board, recording);
    // The existing tag is updated rather than a second one added.
    if (auto loaded = std::dynamic_pointer_cast<CQVBoard>(GetObjectById(board_id))) {
      for (const BoardTag& tag : loaded->GetContent().tags()) {
        if (!tag.is_deleted() && tag.name() == "START_WITH_RECORDING") {
          // Relies on AddRecordingTag having put its tag last in the list. If the board is not
          // loaded, the tag goes out without a sequence taken from an existing one.
          board.mutable_tags(board.tags_size() - 1)->set_sequence(tag.sequence());
        }
      }
    }
  }
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithBoard(
      client_request, request, reschedule_ended ? SESSION_REQUEST_SCHEDULE : BOARD_REQUEST_UPDATE, board);
  if (silent) AddParam(*client_request, BOARD_REQUEST_PUSH_NOTIFICATION_OFF);
  CQVResponseTagPtr tag = NewResponseTag("UPDATE_MEET", params.request_id);
  return SendRegistered(client_request, request, response, tag);
}

// Serves both kinds of invitation, told apart by the request type. Invitees named by email, user
// id, unique id, team or other organisation all end up as users of one board record.
long QVObjectMgr::HandleInviteRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                      JsonValuePtr& response) {
  const JsonValuePtr& data = params.data;
  if (params.object_id.empty()) return Refuse(request, response, QVDetailCode::kInvalidProperty, "empty object_id");
  const bool meet_invite = params.type == "MEET_INVITE";
  const std::vector<CQVVariant> emails = QVJsonUtility::GetVariantList(data, "emails");
  const std::vector<CQVVariant> user_ids = QVJsonUtility::GetVariantList(data, "user_ids");
  const std::vector<CQVVariant> unique_ids = QVJsonUtility::GetVariantList(data, "unique_ids");
  const std::vector<CQVVariant> team_ids = QVJsonUtility::GetVariantList(data, "team_ids");
  const std::map<std::string, std::vector<CQVVariant>> cross_org = QVJsonUtility::GetCrossOrgUniqueIds(data);
  // A meeting invitation always uses BOARD_READ and ignores an access_type in the data; a binder
  // invitation must pass the check below.
  int32_t access_type = BOARD_READ;
  if (!meet_invite) {
    const uint64_t asked = QVJsonUtility::GetUInt64(data, "access_type");
    // Only a declared access type may reach the record's enum field.
    if (asked > INT32_MAX || !BoardAccessType_IsValid(static_cast<int>(asked))) {
      return Refuse(request, response, QVDetailCode::kBadRequest, "invalid access type");
    }
    access_type = static_cast<int32_t>(asked);
  }
  if (emails.empty() && user_ids.empty() && unique_ids.empty() && team_ids.empty() && cross_org.empty()) {
    return Refuse(request, response, QVDetailCode::kInvalidProperty, "invite nobody", false);
  }
  Board board;
  board.set_id(params.object_id);
  AddInvitees(board, emails, access_type, [](BoardUser& u, const std::string& v) { u.mutable_user()->set_email(v); });
  AddInvitees(board, user_ids, access_type, [](BoardUser& u, const std::string& v) { u.mutable_user()->set_id(v); });
  // Counts invitees named by unique id, here and in the cross-organisation loop, because that
  // count helps decide below whether people are added directly.
  int by_unique_id = AddInvitees(board, unique_ids, access_type,
                                 [](BoardUser& u, const std::string& v) { u.mutable_user()->set_unique_id(v); });
  // A team is put in the record's group field, where the other kinds of invitee fill its user
  // field.
  AddInvitees(board, team_ids, access_type, [](BoardUser& u, const std::string& v) { u.mutable_group()->set_id(v); });
  for (const auto& [org_id, ids] : cross_org) {
    if (org_id.empty()) continue;
    by_unique_id += AddInvitees(board, ids, access_type, [&org_id](BoardUser& u, const std::string& v) {
      u.mutable_user()->set_unique_id(v);
      // A unique id from another organisation is sent together with that organisation's id,
      // attached as a group of the user. Entries with an empty organisation id are skipped above.
      u.mutable_user()->add_groups()->mutable_group()->set_id(org_id);
    });
  }
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithBoard(client_request, request, BOARD_REQUEST_INVITE, board);
  if (QVJsonUtility::GetBool(params.options, "silent")) AddParam(*client_request, BOARD_REQUEST_PUSH_NOTIFICATION_OFF);
  if (PresentAndTrue(params.options, "email_off")) AddParam(*client_request, BOARD_REQUEST_EMAIL_OFF);
  // Direct adding is either asked for in the options or follows from the invitees. Two unique ids
  // and one cross-organisation id give a count of 3, which is enough unless the data says is_meet;
  // emails alone give 0.
  if (PresentAndTrue(params.options, "invite_directly") ||
      (!QVJsonUtility::GetBool(data, "is_meet") && by_unique_id > 0)) {
    AddParam(*client_request, BOARD_REQUEST_INVITE_ADD_DIRECTLY);
  }
  CQVResponseTagPtr tag = NewResponseTag(meet_invite ? "MEET_INVITE" : "BOARD_INVITE", params.request_id);
  return SendRegistered(client_request, request, response, tag);
}

long QVObjectMgr::HandleDeleteMeetRequest(const JsonRequestParameters& params, JsonValuePtr& request,
                                          JsonValuePtr& response) {
  const std::string board_id = QVJsonUtility::GetString(params.data, "object_id");
  // SendBoardRemoval uses m_pUser without testing it, so this check has to come first.
  if (!m_pUser) return Refuse(request, response, QVDetailCode::kNotFound, "user not logged in");
  return SendBoardRemoval(board_id, params, request, response, "DELETE_MEET");
}

// Chooses between deleting and leaving by looking the board up in the user's list. The caller must
// make sure that m_pUser is set, and picks the tag type that marks the response.
long QVObjectMgr::SendBoardRemoval(const std::string& board_id, const JsonRequestParameters& params,
                                   JsonValuePtr& request, JsonValuePtr& response, const char* tag_type) {
  CQVUserBoardPtr entry = m_pUser->GetUserBoardByBoardId(board_id, false);
  Board board;
  board.set_id(board_id);
  ClientRequestPtr client_request;
  QVClientRequests::NewClientRequestWithBoard(
      client_request, request, entry && entry->IsOwner() ? BOARD_REQUEST_DELETE : BOARD_REQUEST_LEAVE, board);
  if (QVJsonUtility::GetBool(params.options, "silent")) AddParam(*client_request, BOARD_REQUEST_PUSH_NOTIFICATION_OFF);
  CQVResponseTagPtr tag = NewResponseTag(tag_type, params.request_id);
  return SendRegistered(client_request, request, response, tag);
}

// The meeting's request handlers: page sharing, laser pointer, invitations,
// desktop share, audio, video, recording, roles, waiting room, lock and
// roster removal. Each checks its request, then sends one server request whose
// answer reaches CQVMeet::OnClientResponse; a refused request is answered at
// once and neither registered nor sent.
#include <set>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/comment/CQVComment.h"
#include "core/meet/CQVMeet.h"
#include "core/meet/IQVMeetHost.h"
#include "core/page/CQVPage.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/util/CCacheUtil.h"

namespace {

// Turns JSON parameters from the caller into session or board messages and hands them to
// SendMeetRequest or SendSessionRequest under a tag type such as "MUTE". Ids in the parameters
// name local items, so PageOfItem and RosterOfItem first resolve them, and what goes out is the
// page's sequence or the participant's roster id. m_RosterMap, keyed by roster id, supplies the
// participants when a request concerns everybody else. Laser pointer and video status requests
// also leave a fresh id in a pending member once the send reports pending, and stopping page
// sharing discards a page switch still under way. The comment roster lookup is answered from local
// data alone.
constexpr int kPermission = RESPONSE_ERROR_PERMISSION;
constexpr int kInvalid = RESPONSE_ERROR_INVALID_OBJECT;
// Used by the two removal handlers, for a waiting user and for a participant, where the others
// report a missing or unknown id with kInvalid or kPermission.
constexpr int kBad = RESPONSE_ERROR_INVALID_REQUEST;
// Fallback size for a share page, used as a pair with the height: one missing dimension replaces
// both.
constexpr uint32_t kDefaultShareWidth = 1024;
constexpr uint32_t kDefaultShareHeight = 768;

std::string DataString(const JsonRequestParameters& params, const char* name) {
  return QVJsonUtility::GetString(params.data, name);
}

uint64_t DataNumber(const JsonRequestParameters& params, const char* name) {
  return QVJsonUtility::GetUInt64(params.data, name);
}

// Entries that are not strings are skipped without an error, so a list holding only numbers comes
// back empty, just like an empty list. Callers that must tell these apart have to read the raw
// variant list, as MuteRosters does.
std::vector<std::string> DataStrings(const JsonRequestParameters& params, const char* name) {
  std::vector<std::string> strings;
  for (const CQVVariant& value : QVJsonUtility::GetVariantList(params.data, name)) {
    if (value.m_nType == VARIANT_TYPE_STRING) strings.push_back(value.StringValue());
  }
  return strings;
}

CQVResponseTag::VariantList Variants(const std::vector<std::string>& strings) {
  return CQVResponseTag::VariantList(strings.begin(), strings.end());
}

// Fills a new desktop-share page in place, inside the board that owns it. The clock is read once
// so that the created and updated times are equal, and the client uuid is new on each call, so two
// share requests never describe the same page.
void FillSharePage(BoardPage* page, uint64_t width, uint64_t height) {
  const uint64_t now = CCacheUtil::GetCurrentTimeMillis();
  page->set_client_uuid(CCacheUtil::NewUUIDString());
  page->set_page_type(PAGE_TYPE_DESKTOPSHARE);
  page->set_width(width);
  page->set_height(height);
  page->set_created_time(now);
  page->set_updated_time(now);
}

// The audio part of a mute or unmute of a participant in the VoIP session.
void SetMuteAudio(ActionUserRoster* entry, const CQVMeetRoster& target, bool mute) {
  // A participant outside the audio session gets no audio status at all. The caller's entry then
  // carries the id but no mute change, and nothing suggests that the participant has joined.
  if (!target.GetRoster().audio_status().is_in_session()) return;
  AudioStatus* audio = entry->mutable_audio_status();
  audio->set_is_in_session(true);
  // Zero counts as no ssrc, as in HandleJoinAudioRequest, so the field is left unset rather than
  // sent as 0.
  if (target.GetMediaSsrc() != 0) audio->set_ssrc(target.GetMediaSsrc());
  audio->set_is_mute(mute);
}

}  // namespace

// ---- Invitations, page sharing, laser pointer, desktop share ----

long CQVMeet::HandleInviteInMeetRequest(const JsonRequestParameters& params, QVReply& reply) {
  // Collects five kinds of invitee into one session: each person or team becomes a roster entry of
  // its own, with a user or a group filled in. The same lists also go into the response tag, so
  // that they are at hand when the answer arrives. Duplicates are not removed, so somebody listed
  // by email and by user id yields two entries.
  const std::vector<std::string> emails = DataStrings(params, "emails");
  const std::vector<std::string> user_ids = DataStrings(params, "user_ids");
  const std::vector<std::string> unique_ids = DataStrings(params, "unique_ids");
  const std::vector<std::string> team_ids = DataStrings(params, "team_ids");
  const std::map<std::string, std::vector<CQVVariant>> cross_org = QVJsonUtility::GetCrossOrgUniqueIds(params.data);
  if (emails.empty() && user_ids.empty() && unique_ids.empty() && team_ids.empty() && cross_org.empty()) {
    return reply.Fail(kInvalid, "invite nobody");
  }
  ActionObject session = NewSession();
  for (const std::string& email : emails) session.add_user_roster()->mutable_user()->set_email(email);
  for (const std::string& id : user_ids) session.add_user_roster()->mutable_user()->set_id(id);
  for (const std::string& id : unique_ids) session.add_user_roster()->mutable_user()->set_unique_id(id);
  for (const std::string& id : team_ids) session.add_user_roster()->mutable_group()->set_id(id);
  // Somebody from another organisation is identified by unique id together with the organisation's
  // id, set as a group on the user. For example, org "o1" with ids "a" and "b" adds two entries,
  // both carrying group "o1". An empty organisation id is skipped because it would leave the
  // unique id without its organisation.
  for (const auto& [org_id, ids] : cross_org) {
    if (org_id.empty()) continue;
    for (const CQVVariant& id : ids) {
      if (id.m_nType != VARIANT_TYPE_STRING) continue;
      User* user = session.add_user_roster()->mutable_user();
      user->set_unique_id(id.StringValue());
      user->add_groups()->mutable_group()->set_id(org_id);
    }
  }
  auto tag = std::make_shared<CQVResponseTag>();
  // The table holds pointers, so the lists are not copied here. It must not outlive the four
  // vectors, which it doesn't, since both are local.
  const std::pair<const char*, const std::vector<std::string>*> lists[] = {
      {"emails", &emails}, {"user_ids", &user_ids}, {"unique_ids", &unique_ids}, {"team_ids", &team_ids}};
  for (const auto& [name, values] : lists) {
    // Empty lists are left out of the tag, so a reader of the tag must expect a missing name
    // rather than an empty list.
    if (!values->empty()) tag->SetVariantList(name, Variants(*values));
  }
  if (!cross_org.empty()) {
    CQVResponseTag::VariantListMap map(cross_org.begin(), cross_org.end());
    tag->SetStringListMap("cross_org_unique_ids", map);
  }
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithSession(request, reply.request(), SESSION_REQUEST_INVITE, session);
  // The options work by presence: a parameter with just a name and no value is added when the
  // option is true, and nothing is added when it is false.
  if (QVJsonUtility::GetBool(params.options, "silent")) {
    request->add_params()->set_name(BOARD_REQUEST_PUSH_NOTIFICATION_OFF);
  }
  if (QVJsonUtility::GetBool(params.options, "email_off")) request->add_params()->set_name(BOARD_REQUEST_EMAIL_OFF);
  return SendMeetRequest(request, "MEET_INVITE_IN_MEET", reply, tag);
}

// Only checks that the page can be found; the switch itself and the reply are left to
// SwitchToPage.
long CQVMeet::HandleSwitchPageRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string page_id = DataString(params, "page_id");
  if (page_id.empty()) return reply.Fail(kInvalid, "page_id is reqired");
  CQVPagePtr page = PageOfItem(page_id);
  if (!page) return reply.Fail(kInvalid, "page not found");
  return SwitchToPage(page, reply);
}

// Passes position 0,0, which SendLaserPointer takes as the sign for a clear. That is why
// HandleMoveLaserPointerRequest refuses a zero coordinate.
long CQVMeet::HandleClearLaserPointerRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string page_id = DataString(params, "page_id");
  if (page_id.empty()) return reply.Fail(kInvalid, "page_id is reqired");
  CQVPagePtr page = PageOfItem(page_id);
  if (!page) return reply.Fail(kInvalid, "page not found");
  return SendLaserPointer(page, 0, 0, "CLEAR_LASER_POINTER", reply);
}

long CQVMeet::HandleMoveLaserPointerRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string page_id = DataString(params, "page_id");
  if (page_id.empty()) return reply.Fail(kInvalid, "page_id is reqired");
  const uint64_t px = DataNumber(params, "px");
  const uint64_t py = DataNumber(params, "py");
  // Zero on either axis is refused, so a pointer exactly on the left or top edge cannot be sent. A
  // px of 0 let through here would be handled as a clear further down.
  if (px == 0 || py == 0) return reply.Fail(kInvalid, "illegal pointer position");
  CQVPagePtr page = PageOfItem(page_id);
  if (!page) return reply.Fail(kInvalid, "page not found");
  return SendLaserPointer(page, px, py, "MOVE_LASER_POINTER", reply);
}

// Shared by move and clear, told apart by px alone: 0 means clear, anything else means move. The
// caller must have checked the page, which is dereferenced without a test.
long CQVMeet::SendLaserPointer(const CQVPagePtr& page, uint64_t px, uint64_t py, const std::string& tag_type,
                               QVReply& reply) {
  ActionObject session = NewSession();
  ActionLaserPointer* laser = session.mutable_laser_pointer();
  // Set explicitly to false for a move only; a clear leaves the field unset and sends position
  // 0,0.
  if (px != 0) laser->set_is_deleted(false);
  laser->set_page_sequence(page->GetSequence());
  laser->set_px(px);
  laser->set_py(py);
  const std::string laser_id = CCacheUtil::NewUUIDString();
  auto tag = std::make_shared<CQVResponseTag>();
  tag->SetVariantList("id", {CQVVariant(laser_id)});
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithSession(request, reply.request(), BOARD_PUBLISH_ACTION, session);
  // A clear is answered pending at once, a move only by the server's answer.
  const bool clear = px == 0;
  const long result = SendMeetRequest(request, tag_type, reply, tag, clear);
  // The id is remembered only once the request is pending, so a failed send leaves the previous
  // pending id in place. It is the same id that went into the tag, which lets an answer be matched
  // against the latest pointer request.
  if (result == QV_RESULT_PENDING) m_PendingLaserPointerId = laser_id;
  return result;
}

// Sends a page switch with sequence 0 instead of a page's sequence, which is how a stop differs
// from a switch to a page. The presenter check comes first, so a refused caller leaves a pending
// switch untouched.
long CQVMeet::HandleStopPageSharingRequest(const JsonRequestParameters& /*params*/, QVReply& reply) {
  CQVMeetRosterPtr me = GetMyRoster();
  if (!me || !me->GetRoster().is_presenter()) {
    QV_LOG_ERROR("no-presenter user, send switch page to server is not allowed");
    return reply.Fail(kPermission, "only presenter can switch page");
  }
  ActionObject session = NewSession();
  session.mutable_page_switch()->set_page_sequence(0);
  // A switch still waiting is forgotten before the stop goes out, so that it cannot be carried on
  // after the stop. This happens whatever the send returns: a failed stop does not bring the old
  // switch back.
  m_PendingPageClientUuid.clear();
  m_PendingPageSwitchId.clear();
  DropPendingSwitch("page sharing was stopped");
  return SendSessionRequest(BOARD_PUBLISH_ACTION, session, "STOP_PAGE_SHARING", reply);
}

// Creates a share page of the default size through a plain board request, without session data.
// HandleCreateAndStartDesktopSharingRequest uses the same tag type, so a change to how
// "START_DESKTOP_SHARING" answers are treated affects both.
long CQVMeet::HandleStartDesktopSharingRequest(const JsonRequestParameters& /*params*/, QVReply& reply) {
  Board board;
  board.set_id(GetBoardId());
  FillSharePage(board.add_pages(), kDefaultShareWidth, kDefaultShareHeight);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoard(request, reply.request(), BOARD_REQUEST_CREATE_PAGE, board);
  return SendMeetRequest(request, "START_DESKTOP_SHARING", reply);
}

long CQVMeet::HandleCreateAndStartDesktopSharingRequest(const JsonRequestParameters& params, QVReply& reply) {
  uint64_t width = DataNumber(params, "DS_PAGE_WIDTH");
  uint64_t height = DataNumber(params, "DS_PAGE_HEIGHT");
  // The size is taken as a pair, so a width of 1920 with a height of 0 gives 1024 by 768, not 1920
  // by 768. Mixing a given width with the default height would distort the shape of the page.
  if (width == 0 || height == 0) {
    width = kDefaultShareWidth;
    height = kDefaultShareHeight;
  }
  Board board;
  board.set_id(GetBoardId());
  FillSharePage(board.add_pages(), width, height);
  ActionObject session;
  session.set_session_key(m_MeetKey);
  ClientRequestPtr request;
  // Page and session travel in one request, so creating the page and starting the share need no
  // second round trip from here.
  QVClientRequests::NewClientRequestWithBoardAndSession(request, reply.request(), SESSION_REQUEST_START_DESKTOPSHARE,
                                                        board, session);
  return SendMeetRequest(request, "START_DESKTOP_SHARING", reply);
}

// ---- Audio ----

long CQVMeet::HandleJoinAudioRequest(const JsonRequestParameters& params, QVReply& reply) {
  const uint64_t ssrc = DataNumber(params, "ssrc");
  // An ssrc of 0 is treated as absent throughout the audio code, so joining with it is refused
  // before anything is built.
  if (ssrc == 0) return reply.Fail(kInvalid, "invalid ssrc");
  ActionObject session = NewSession();
  ActionUserRoster* entry = session.add_user_roster();
  // The local participant is addressed by the current session id, without a lookup in the roster.
  // Joining and leaving therefore work without GetMyRoster, unlike the mute handlers.
  entry->set_id(IQVMeetHost::CurrentSessionId());
  entry->mutable_audio_status()->set_is_in_session(true);
  entry->mutable_audio_status()->set_ssrc(ssrc);
  entry->mutable_audio_status()->set_is_mute(QVJsonUtility::GetBool(params.data, "mute"));
  return SendSessionRequest(BOARD_PUBLISH_ACTION, session, "JOIN_AUDIO", reply);
}

long CQVMeet::HandleLeaveAudioRequest(const JsonRequestParameters& /*params*/, QVReply& reply) {
  ActionObject session = NewSession();
  ActionUserRoster* entry = session.add_user_roster();
  entry->set_id(IQVMeetHost::CurrentSessionId());
  // Sent as an explicit false, because an entry without audio status would say nothing about
  // leaving. The ssrc and mute fields are not needed and stay unset.
  entry->mutable_audio_status()->set_is_in_session(false);
  return SendSessionRequest(BOARD_PUBLISH_ACTION, session, "LEAVE_AUDIO", reply);
}

long CQVMeet::HandleMuteAudioRequest(const JsonRequestParameters& params, QVReply& reply) {
  return MuteRosters(params, true, reply);
}

long CQVMeet::HandleUnMuteAudioRequest(const JsonRequestParameters& params, QVReply& reply) {
  QV_LOG_INFO("UNMUTE: start unmute");
  return MuteRosters(params, false, reply);
}

// Common path of mute and unmute for one participant, several, or the caller. Targets come from
// "roster_id" and "roster_ids" together, and with neither given the caller is the target. Ids that
// match nobody are dropped, and the request fails only if no target is left.
long CQVMeet::MuteRosters(const JsonRequestParameters& params, bool mute, QVReply& reply) {
  const std::string roster_id = DataString(params, "roster_id");
  const std::vector<CQVVariant> listed = QVJsonUtility::GetVariantList(params.data, "roster_ids");
  CQVMeetRosterPtr me = GetMyRoster();
  if (!me) return reply.Fail(kInvalid, "current user is not in a meet");
  // The set removes repeats: "roster_id" of "a" with "roster_ids" of "a" and "b" gives two
  // targets, not three.
  std::set<std::string> ids;
  if (!roster_id.empty()) ids.insert(roster_id);
  for (const CQVVariant& value : listed) {
    if (value.m_nType == VARIANT_TYPE_STRING) ids.insert(value.StringValue());
  }
  std::vector<CQVMeetRosterPtr> targets;
  // Tests the raw list rather than the collected ids. A list holding only a number leaves the ids
  // empty but still counts as naming somebody, so the request ends in "no valid roster" instead of
  // muting the caller by surprise.
  if (!roster_id.empty() || !listed.empty()) {
    for (const std::string& id : ids) {
      if (CQVMeetRosterPtr target = RosterOfItem(id)) targets.push_back(target);
    }
  } else {
    targets.push_back(me);
    if (!mute) QV_LOG_INFO("UNMUTE: no rosters in parameter, will unmute myself");
  }
  if (targets.empty()) return reply.Fail(kInvalid, "no valid roster to be muted");
  if (!mute) QV_LOG_INFO("UNMUTE: muteRosters size = %d", static_cast<int>(targets.size()));
  ActionObject session = NewSession();
  for (const CQVMeetRosterPtr& target : targets) {
    ActionUserRoster* entry = session.add_user_roster();
    entry->set_id(target->GetRoster().id());
    SetMuteAudio(entry, *target, mute);
    // The requestor is recorded only when acting on somebody else, so an entry without one is the
    // caller's own change. The comparison is between pointers, not ids.
    if (target != me) entry->set_requestor_id(me->GetRoster().id());
  }
  return SendSessionRequest(BOARD_PUBLISH_ACTION, session, mute ? "MUTE" : "UNMUTE", reply);
}

// Builds one entry per other participant from the local roster map, so it reaches just the people
// known here at this moment. With nobody else present, the request still goes out, with no
// entries.
long CQVMeet::HandleMuteAllAudioRequest(const JsonRequestParameters& /*params*/, QVReply& reply) {
  CQVMeetRosterPtr me = GetMyRoster();
  if (!me) return reply.Fail(kInvalid, "current user is not in a meet");
  ActionObject session = NewSession();
  for (const auto& [id, roster] : m_RosterMap) {
    // Skips empty slots, participants already deleted and the caller, whose own microphone stays
    // as it is.
    if (!roster || roster->GetRoster().is_deleted() || roster->IsMyself()) continue;
    ActionUserRoster* entry = session.add_user_roster();
    entry->set_id(id);
    SetMuteAudio(entry, *roster, true);
    entry->set_requestor_id(me->GetRoster().id());
  }
  return SendSessionRequest(BOARD_PUBLISH_ACTION, session, "MUTE_ALL", reply);
}

long CQVMeet::HandleMuteAudioV2Request(const JsonRequestParameters& params, QVReply& reply) {
  return MuteRostersV2(params, SESSION_REQUEST_MUTE, "MUTE_V2", reply);
}

long CQVMeet::HandleUnMuteAudioV2Request(const JsonRequestParameters& params, QVReply& reply) {
  return MuteRostersV2(params, SESSION_REQUEST_UNMUTE, "UNMUTE_V2", reply);
}

// The request type says whether to mute or unmute, so entries carry only roster ids, with no audio
// status and no requestor. Unlike MuteRosters, it reads no single "roster_id", does not remove
// repeats and never falls back to the caller: an empty list is refused.
long CQVMeet::MuteRostersV2(const JsonRequestParameters& params, int type, const char* tag_type, QVReply& reply) {
  if (!GetMyRoster()) return reply.Fail(kInvalid, "current user is not in a meet");
  ActionObject session = NewSession();
  for (const std::string& id : DataStrings(params, "roster_ids")) {
    // An unknown id is dropped silently; the others still go out. The size check below catches the
    // case where none was found.
    if (CQVMeetRosterPtr target = RosterOfItem(id)) session.add_user_roster()->set_id(target->GetRoster().id());
  }
  if (session.user_roster_size() == 0) return reply.Fail(kInvalid, "no valid roster to be muted");
  return SendSessionRequest(type, session, tag_type, reply);
}

// Names no participants: the request type stands for everybody, so the result does not depend on
// how complete the local roster map is, as it does in HandleMuteAllAudioRequest.
long CQVMeet::HandleMuteAllAudioV2Request(const JsonRequestParameters& /*params*/, QVReply& reply) {
  if (!GetMyRoster()) return reply.Fail(kInvalid, "current user is not in a meet");
  return SendSessionRequest(SESSION_REQUEST_MUTE_ALL, NewSession(), "MUTE_ALL_V2", reply);
}

// ---- Video, desktop-share state, recording ----

long CQVMeet::HandleJoinVideoRequest(const JsonRequestParameters& params, QVReply& reply) {
  ActionObject session = NewSession();
  ActionUserRoster* entry = session.add_user_roster();
  entry->set_id(IQVMeetHost::CurrentSessionId());
  entry->mutable_video_status()->set_is_in_session(true);
  entry->mutable_video_status()->set_is_broadcast(QVJsonUtility::GetBool(params.data, "broadcast"));
  return SendSessionRequest(BOARD_PUBLISH_ACTION, session, "JOIN_VIDEO", reply);
}

long CQVMeet::HandleLeaveVideoRequest(const JsonRequestParameters& /*params*/, QVReply& reply) {
  ActionObject session = NewSession();
  ActionUserRoster* entry = session.add_user_roster();
  entry->set_id(IQVMeetHost::CurrentSessionId());
  entry->mutable_video_status()->set_is_in_session(false);
  // Broadcast is switched off along with the session, so the entry cannot leave a participant
  // marked as broadcasting after leaving.
  entry->mutable_video_status()->set_is_broadcast(false);
  return SendSessionRequest(BOARD_PUBLISH_ACTION, session, "LEAVE_VIDEO", reply);
}

// Turns broadcasting on or off for the caller or, if "roster_id" is given, for that participant.
// Anybody may change their own state; changing another's takes the host or presenter role. Naming
// oneself by id counts as one's own, because the target is compared with the caller's roster.
long CQVMeet::HandleVideoUpdateBroadcastRequest(const JsonRequestParameters& params, QVReply& reply) {
  const bool broadcast = QVJsonUtility::GetBool(params.data, "broadcast");
  const std::string roster_id = DataString(params, "roster_id");
  CQVMeetRosterPtr me = GetMyRoster();
  if (!me) return reply.Fail(kInvalid, "current user is not in a meet");
  CQVMeetRosterPtr target = me;
  if (!roster_id.empty()) {
    target = RosterOfItem(roster_id);
    if (!target) return reply.Fail(kInvalid, "roster not found");
    if (target != me && !me->GetRoster().is_host() && !me->GetRoster().is_presenter()) {
      return reply.Fail(kPermission, "insufficient privilege to stop other's video broadcast");
    }
  }
  ActionObject session = NewSession();
  ActionUserRoster* entry = session.add_user_roster();
  entry->set_id(target->GetRoster().id());
  // Stays true even when broadcast is false: this stops the broadcast without taking the
  // participant out of the video session.
  entry->mutable_video_status()->set_is_in_session(true);
  entry->mutable_video_status()->set_is_broadcast(broadcast);
  if (target != me) entry->set_requestor_id(me->GetRoster().id());
  return SendSessionRequest(BOARD_PUBLISH_ACTION, session, "VIDEO_UPDATE_BROADCAST", reply);
}

// Needs the host or presenter role, as HandleVideoUpdateBroadcastRequest does for other
// participants. The caller is left out of the entries, so their own broadcast goes on.
long CQVMeet::HandleVideoStopAllBroadcastRequest(const JsonRequestParameters& /*params*/, QVReply& reply) {
  CQVMeetRosterPtr me = GetMyRoster();
  if (!me) return reply.Fail(kInvalid, "current user is not in a meet");
  if (!me->GetRoster().is_host() && !me->GetRoster().is_presenter()) {
    return reply.Fail(kPermission, "insufficient privilege to stop broadcast video conf");
  }
  ActionObject session = NewSession();
  for (const auto& [id, roster] : m_RosterMap) {
    if (!roster || roster->GetRoster().is_deleted() || roster->IsMyself()) continue;
    ActionUserRoster* entry = session.add_user_roster();
    entry->set_id(id);
    // Only the broadcast flag is set; whether the participant is in the video session is left
    // unsaid, since the map may include people who never joined it.
    entry->mutable_video_status()->set_is_broadcast(false);
    entry->set_requestor_id(me->GetRoster().id());
  }
  return SendSessionRequest(BOARD_PUBLISH_ACTION, session, "VIDEO_STOP_ALL_BROADCAST", reply);
}

long CQVMeet::HandleSetDesktopSharingStateRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string page_id = DataString(params, "page_id");
  if (page_id.empty()) return reply.Fail(kInvalid, "page_id is reqired");
  const uint64_t state = DataNumber(params, "state");
  CQVPagePtr page = PageOfItem(page_id);
  if (!page) return reply.Fail(kInvalid, "page not found");
  // The range is tested before the cast because narrowing could turn a huge number into a valid
  // state: 4294967297 would commonly become 1 as an int. The order of the two tests matters, as
  // the second already uses the narrowed value.
  if (state > INT32_MAX || !DesktopShareStatus_IsValid(static_cast<int>(state))) {
    return reply.Fail(kInvalid, "illegal state");
  }
  ActionObject session = NewSession();
  DesktopShareState* entry = session.add_ds_state();
  entry->set_page_sequence(page->GetSequence());
  entry->set_status(static_cast<DesktopShareStatus>(state));
  return SendSessionRequest(BOARD_PUBLISH_ACTION, session, "SET_DESKTOP_SHARING_STATE", reply);
}

long CQVMeet::HandleSetRecordingStateRequest(const JsonRequestParameters& params, QVReply& reply) {
  const uint64_t state = DataNumber(params, "state");
  // Same range test before narrowing as for the desktop-share state. RECORDING_CANCELLED is a
  // valid enum value but is refused here by name, so IsValid alone is not enough.
  if (state > INT32_MAX || !SessionRecordingStatus_IsValid(static_cast<int>(state)) ||
      state == RECORDING_CANCELLED) {
    return reply.Fail(kInvalid, "illegal state");
  }
  ActionObject session = NewSession();
  session.add_recording_state()->set_status(static_cast<SessionRecordingStatus>(state));
  return SendSessionRequest(BOARD_PUBLISH_ACTION, session, "SET_RECORDING_STATE", reply);
}

// Saving is a recording state like the others, but it carries a name and a destination board.
// HandleSetRecordingStateRequest sends only a status, so a save that needs these two has to come
// through here. The name is checked first, so when both are missing the reply mentions only the
// name.
long CQVMeet::HandleSaveRecordingRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string name = DataString(params, "name");
  const std::string to_board = DataString(params, "to_board");
  if (name.empty()) return reply.Fail(kInvalid, "recording name is required");
  if (to_board.empty()) return reply.Fail(kInvalid, "destination board id is required");
  ActionObject session = NewSession();
  SessionRecordingState* entry = session.add_recording_state();
  entry->set_status(RECORDING_SAVED);
  entry->set_recording_name(name);
  entry->set_destination_board_id(to_board);
  return SendSessionRequest(BOARD_PUBLISH_ACTION, session, "SAVE_RECORDING", reply);
}

// ---- Roles, comment roster, video pages, waiting room, lock, removal ----

long CQVMeet::HandleReclaimHostRequest(const JsonRequestParameters& /*params*/, QVReply& reply) {
  CQVMeetRosterPtr me = GetMyRoster();
  // Deleted entries are included so that a host who has left the roster can still be recognised
  // when the same user comes back and reclaims the role.
  CQVMeetRosterPtr host = GetHostRosterIncludeDeleted();
  if (!me || !host) {
    QV_LOG_ERROR("current user is not found in meet or no host found");
    return reply.Fail(RESPONSE_ERROR_NOT_FOUND, "current user is not found in meet or no host found");
  }
  // Guests have no user id: an empty id is nobody's, so a guest host's role
  // cannot be taken over by another guest.
  if (me->GetUserId().empty() || me->GetUserId() != host->GetUserId()) {
    QV_LOG_ERROR("permission denied, current user is not host");
    return reply.Fail(kPermission, "current user is not host");
  }
  ClientRequestPtr request;
  Board* board = nullptr;
  ActionObject* session = nullptr;
  // Hands back pointers to the empty board and session inside the request, so filling them below
  // fills the request itself. Both must be set before the send, and neither pointer is to be
  // deleted here.
  QVClientRequests::NewClientRequestWithEmptyBoardAndSession(request, reply.request(), SESSION_REQUEST_RECLAIM_HOST,
                                                             &board, &session);
  board->set_id(GetBoardId());
  session->set_session_key(m_MeetKey);
  return SendMeetRequest(request, "RECLAIM_HOST", reply);
}

// Only the current host may pass the role on. The entry names just the new host; nothing here
// clears the flag of the old one, neither in the message nor in the local roster.
long CQVMeet::HandleSetHostRequest(const JsonRequestParameters& params, QVReply& reply) {
  CQVMeetRosterPtr me = GetMyRoster();
  if (!me) return reply.Fail(kInvalid, "current user is not in a meet");
  if (!me->GetRoster().is_host()) return reply.Fail(kPermission, "only host can assign host");
  CQVMeetRosterPtr target = RosterOfItem(DataString(params, "roster_id"));
  // An unknown or missing target is answered with the permission code, here and in
  // HandleSetPresenterRequest, while the mute handlers use kInvalid. Callers that branch on the
  // code depend on this.
  if (!target) return reply.Fail(kPermission, "assign host to nobody");
  ActionObject session = NewSession();
  ActionUserRoster* entry = session.add_user_roster();
  entry->set_id(target->GetRoster().id());
  entry->set_is_host(true);
  return SendSessionRequest(SESSION_REQUEST_SET_HOST, session, "SET_HOST", reply);
}

// The caller has to be in the meeting but may name any participant, including themselves. Whether
// the role can be taken is left to the server's answer.
long CQVMeet::HandleSetPresenterRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string roster_id = DataString(params, "roster_id");
  const bool grab_on_idle = QVJsonUtility::GetBool(params.data, "GRAB_ON_IDLE");
  if (!GetMyRoster()) return reply.Fail(kInvalid, "current user is not in a meet");
  CQVMeetRosterPtr target = RosterOfItem(roster_id);
  if (!target) return reply.Fail(kPermission, "assign presenter to nobody");
  ActionObject session = NewSession();
  ActionUserRoster* entry = session.add_user_roster();
  entry->set_id(target->GetRoster().id());
  entry->set_is_presenter(true);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithSession(request, reply.request(), SESSION_REQUEST_SET_PRESENTER, session);
  // Added as a parameter with a name only, so its presence is the condition and false must mean no
  // parameter at all.
  if (grab_on_idle) request->add_params()->set_name(GRAB_PRESENTER_WHEN_NOT_SHARING);
  return SendMeetRequest(request, "SET_PRESENTER", reply);
}

// Finds the participant who wrote a comment and replies with that participant's item id, the kind
// of id the other handlers accept as "roster_id". It sends no server request and leaves nothing
// pending.
long CQVMeet::HandleGetCommentRosterRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!QVJsonUtility::HasMember(params.data, "comment_id") || (*params.data)["comment_id"].isNull()) {
    return reply.Fail(kInvalid, "comment id is required.");
  }
  // The id may belong to an item of another kind; the cast then gives null, and the reply is the
  // same as for an unknown comment.
  auto comment = std::dynamic_pointer_cast<CQVComment>(GetItemObject(DataString(params, "comment_id")));
  const BoardComment* record = comment ? dynamic_cast<const BoardComment*>(comment->GetRecord()) : nullptr;
  if (!record) return reply.Fail(kInvalid, "comment is not found");
  // The comment's record holds a roster id, which is the map's key, so this is a direct lookup
  // rather than a call to RosterOfItem, which expects an item id.
  auto author = m_RosterMap.find(record->roster().id());
  if (author == m_RosterMap.end() || !author->second) {
    return reply.Fail(RESPONSE_ERROR_NOT_FOUND, "comment roster is not found");
  }
  const std::string roster_item_id = author->second->GetId();
  // Captures a local string by reference, so it must run before this method returns; keeping it
  // for later would need a copy.
  return reply.Answer([&roster_item_id](const JsonValuePtr& request, const JsonValuePtr& out) {
    QVJsonUtility::SetSuccessResponse(request, out);
    (*out)["data"]["roster_id"] = roster_item_id;
  });
}

// Publishes the play state of the video on a page, with the caller's timestamp passed on
// unchecked. The page is looked up before the status is tested, so an unknown page is reported
// first when both are wrong.
long CQVMeet::HandleVideoUpdateStatusRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string page_id = DataString(params, "page_id");
  if (page_id.empty()) return reply.Fail(kInvalid, "page_id is reqired");
  const uint64_t status = DataNumber(params, "status");
  const uint64_t timestamp = DataNumber(params, "timestamp");
  CQVPagePtr page = PageOfItem(page_id);
  if (!page) return reply.Fail(kInvalid, "page not found");
  if (status > INT32_MAX || !VideoStatus_IsValid(static_cast<int>(status))) {
    return reply.Fail(kInvalid, "illegal state");
  }
  ActionObject session = NewSession();
  ActionVideoState* state = session.add_video_state();
  state->set_page_sequence(page->GetSequence());
  state->set_action_timestamp(timestamp);
  state->set_status(static_cast<VideoStatus>(status));
  const std::string state_id = CCacheUtil::NewUUIDString();
  auto tag = std::make_shared<CQVResponseTag>();
  tag->SetVariantList("VIDEO_STATE", {CQVVariant(state_id)});
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithSession(request, reply.request(), BOARD_PUBLISH_ACTION, session);
  const long result = SendMeetRequest(request, "SET_VIDEO_STATE", reply, tag);
  // As with the laser pointer, the id put into the tag becomes the pending one only if the send is
  // pending, and a newer request replaces an older one.
  if (result == QV_RESULT_PENDING) m_PendingVideoStateId = state_id;
  return result;
}

long CQVMeet::HandleCreateWaitingUserRequest(const JsonRequestParameters& params, QVReply& reply) {
  const std::string name = DataString(params, "name");
  Board board;
  // A name is optional: without one the board carries no waiting user entry, rather than one with
  // an empty name.
  if (!name.empty()) board.add_waiting_users()->mutable_user()->set_name(name);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoardAndSession(request, reply.request(), BOARD_REQUEST_CREATE_WAITING_USER,
                                                        board, NewSession());
  return SendMeetRequest(request, "CREATE_WAITING_USER", reply);
}

long CQVMeet::HandleDeleteWaitingUserRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!params.data) return reply.Fail(kBad, "data not found");
  const std::string waiting_id = DataString(params, "waiting_users");
  if (waiting_id.empty()) return reply.Fail(kBad, "waiting user id not found");
  CQVMeetRosterPtr waiting = RosterOfItem(waiting_id);
  if (!waiting) return reply.Fail(kBad, "roster not found");
  Board board;
  // The waiting user is looked up like any participant but named to the server by sequence, where
  // HandleRemoveRosterRequest uses the roster id.
  board.add_waiting_users()->set_sequence(waiting->GetSequence());
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoardAndSession(request, reply.request(), BOARD_REQUEST_DELETE_WAITING_USER,
                                                        board, NewSession());
  return SendMeetRequest(request, "DELETE_WAITING_USER", reply);
}

// Lock and unlock differ only in request type and tag; the session holds nothing beyond what
// NewSession puts there.
long CQVMeet::HandleMeetLockRequest(const JsonRequestParameters& /*params*/, QVReply& reply) {
  return SendSessionRequest(SESSION_REQUEST_LOCK, NewSession(), "MEET_LOCK", reply);
}

long CQVMeet::HandleMeetUnlockRequest(const JsonRequestParameters& /*params*/, QVReply& reply) {
  return SendSessionRequest(SESSION_REQUEST_UNLOCK, NewSession(), "MEET_UNLOCK", reply);
}

// Translates the caller's item id into the roster id the server is given. The local roster is not
// changed here, so the participant stays in m_RosterMap when this returns.
long CQVMeet::HandleRemoveRosterRequest(const JsonRequestParameters& params, QVReply& reply) {
  if (!params.data) return reply.Fail(kBad, "data not found");
  const std::string roster_id = DataString(params, "roster_id");
  if (roster_id.empty()) return reply.Fail(kBad, "roster id not found");
  CQVMeetRosterPtr target = RosterOfItem(roster_id);
  if (!target) return reply.Fail(kBad, "roster not found");
  ActionObject session = NewSession();
  session.add_user_roster()->set_id(target->GetRoster().id());
  return SendSessionRequest(SESSION_REQUEST_REMOVE_ROSTER, session, "REMOVE_ROSTER", reply);
}

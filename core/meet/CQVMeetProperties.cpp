// The read side of a meeting: its 46 properties, its "rosters" and
// "waiting_users" lists, the upload callbacks, and the two end notices that do
// not come from a server update.
#include <functional>
#include <unordered_map>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/meet/CQVMeet.h"
#include "core/meet/IQVMeetHost.h"
#include "core/object/CQVObjectUtility.h"
#include "core/object/QVListTable.h"
#include "core/object/QVPropertyTable.h"
#include "core/page/CQVPage.h"
#include "core/request/QVDetailCodes.h"

namespace {

using MeetGetter = std::function<CQVVariant(CQVMeet& meet, const ActionObject& session)>;

// A missing roster gives an empty variant and not an empty string. GetMeetProperty relies on that
// to leave its output alone.
CQVVariant ItemIdOf(const CQVMeetRosterPtr& roster) { return roster ? CQVVariant(roster->GetId()) : CQVVariant(); }

int64_t Signed(uint64_t value) { return static_cast<int64_t>(value); }

// At least one of address and URL must be set: a URL with an empty address is enough. Taking conf
// before the presence test is fine, because protobuf returns a default instance for an unset
// message.
bool IsAudioConfInProgress(const ActionObject& session) {
  const AudioConf& conf = session.audio_conf();
  return session.has_audio_conf() && !conf.is_deleted() && (!conf.server_addr().empty() || !conf.server_url().empty());
}

}  // namespace

// The getters of the 46 meeting properties, over the meeting and its session.
struct CQVMeetPropertyReader {
  static const std::unordered_map<std::string, MeetGetter>& Getters();
};

// One map serves all meetings, so a getter must take what it needs from its two arguments and hold
// nothing that belongs to one meeting. GetMeetProperty and IsMeetProperty search this same map, so
// a new entry is readable and takes precedence over the board at once.
const std::unordered_map<std::string, MeetGetter>& CQVMeetPropertyReader::Getters() {
  // The video conference runs on the audio conference's server.
  static const std::unordered_map<std::string, MeetGetter> getters = {
      {"meet_key", [](CQVMeet& m, const ActionObject&) -> CQVVariant { return m.m_MeetKey; }},
      {"is_host", [](CQVMeet& m, const ActionObject&) -> CQVVariant { return m.IsHost(); }},
      {"is_presenter", [](CQVMeet& m, const ActionObject&) -> CQVVariant { return m.IsPresenter(); }},
      {"myself_roster", [](CQVMeet& m, const ActionObject&) { return ItemIdOf(m.GetMyRoster()); }},
      {"host_roster", [](CQVMeet& m, const ActionObject&) { return ItemIdOf(m.GetHostRoster()); }},
      {"presenter_roster", [](CQVMeet& m, const ActionObject&) { return ItemIdOf(m.GetPresenterRoster()); }},
      {"is_audio_conf_in_progress", [](CQVMeet&, const ActionObject& s) -> CQVVariant {
         return IsAudioConfInProgress(s);
       }},
      {"audio_conf_id", [](CQVMeet&, const ActionObject& s) -> CQVVariant { return s.audio_conf().conf_id(); }},
      {"audio_conf_token", [](CQVMeet&, const ActionObject& s) -> CQVVariant { return s.audio_conf().token(); }},
      {"audio_conf_address",
       [](CQVMeet&, const ActionObject& s) -> CQVVariant { return s.audio_conf().server_addr(); }},
      {"audio_conf_server_name",
       [](CQVMeet&, const ActionObject& s) -> CQVVariant { return s.audio_conf().server_name(); }},
      {"audio_conf_server_url",
       [](CQVMeet&, const ActionObject& s) -> CQVVariant { return s.audio_conf().server_url(); }},
      {"audio_tcp_port", [](CQVMeet&, const ActionObject& s) -> CQVVariant { return Signed(s.audio_conf().tcp_port()); }},
      {"audio_udp_port", [](CQVMeet&, const ActionObject& s) -> CQVVariant { return Signed(s.audio_conf().port()); }},
      {"is_video_conf_in_progress", [](CQVMeet&, const ActionObject& s) -> CQVVariant {
         return IsAudioConfInProgress(s);
       }},
      {"video_conf_id", [](CQVMeet&, const ActionObject& s) -> CQVVariant { return s.audio_conf().conf_id(); }},
      {"video_conf_address",
       [](CQVMeet&, const ActionObject& s) -> CQVVariant { return s.audio_conf().server_addr(); }},
      {"video_conf_server_name",
       [](CQVMeet&, const ActionObject& s) -> CQVVariant { return s.audio_conf().server_name(); }},
      {"video_conf_server_url",
       [](CQVMeet&, const ActionObject& s) -> CQVVariant { return s.audio_conf().server_url(); }},
      {"video_conf_token", [](CQVMeet&, const ActionObject& s) -> CQVVariant { return s.audio_conf().token(); }},
      {"video_udp_port", [](CQVMeet&, const ActionObject& s) -> CQVVariant { return Signed(s.audio_conf().port()); }},
      {"video_tcp_port", [](CQVMeet&, const ActionObject& s) -> CQVVariant { return Signed(s.audio_conf().tcp_port()); }},
      {"desktop_share_conf_id", [](CQVMeet&, const ActionObject& s) -> CQVVariant { return s.ds_conf().conf_id(); }},
      {"desktop_share_conf_address",
       [](CQVMeet&, const ActionObject& s) -> CQVVariant { return s.ds_conf().server_addr(); }},
      {"desktop_share_conf_url",
       [](CQVMeet&, const ActionObject& s) -> CQVVariant { return s.ds_conf().server_url(); }},
      {"desktop_share_conf_ip", [](CQVMeet&, const ActionObject& s) -> CQVVariant { return s.ds_conf().server_ip(); }},
      {"desktop_share_conf_token", [](CQVMeet&, const ActionObject& s) -> CQVVariant { return s.ds_conf().token(); }},
      {"desktop_share_conf_port", [](CQVMeet&, const ActionObject& s) -> CQVVariant { return Signed(s.ds_conf().port()); }},
      {"rosters_count", [](CQVMeet& m, const ActionObject&) -> CQVVariant {
         return static_cast<int64_t>(m.GetRosterCount());
       }},
      {"page_share_is_started", [](CQVMeet& m, const ActionObject&) -> CQVVariant { return m.IsPageSharingStarted(); }},
      {"page_share_sharing_page", [](CQVMeet& m, const ActionObject&) -> CQVVariant {
         // Without sharing, or when no page is found, the answer is an empty string.
         CQVPagePtr page = m.IsPageSharingStarted() ? m.GetPageSharingPage() : nullptr;
         return page ? page->GetId() : std::string();
       }},
      {"desktop_share_id", [](CQVMeet& m, const ActionObject&) -> CQVVariant { return m.GetDesktopShareId(); }},
      {"desktop_share_is_in_progress", [](CQVMeet& m, const ActionObject&) -> CQVVariant {
         const DesktopShareState* state = m.SharedPageDesktopShareState();
         return state && !state->is_deleted() && state->status() != 0;
       }},
      {"desktop_share_status", [](CQVMeet& m, const ActionObject&) -> CQVVariant {
         // Unlike desktop_share_is_in_progress, this does not look at is_deleted: a deleted state
         // with status 1 gives 1 here and false there.
         const DesktopShareState* state = m.SharedPageDesktopShareState();
         return static_cast<int32_t>(state ? state->status() : 0);
       }},
      {"telephone_numbers", [](CQVMeet& m, const ActionObject&) -> CQVVariant { return m.GetTelephoneNumbersJson(); }},
      {"audio_edge_servers", [](CQVMeet& m, const ActionObject&) -> CQVVariant { return m.GetAudioEdgeServersJson(); }},
      {"recording_status", [](CQVMeet&, const ActionObject& s) -> CQVVariant {
         // The last entry decides: of three entries it is index 2. Testing the count keeps the
         // index from becoming -1 on an empty list, which gives 0.
         const int count = s.recording_state_size();
         return static_cast<int32_t>(count ? s.recording_state(count - 1).status() : 0);
       }},
      {"is_flexible", [](CQVMeet& m, const ActionObject&) -> CQVVariant { return m.GetContent().is_flexible(); }},
      {"is_jbh", [](CQVMeet& m, const ActionObject&) -> CQVVariant { return m.IsJoinBeforeHost(); }},
      {"rrule", [](CQVMeet&, const ActionObject& s) -> CQVVariant { return s.rrule(); }},
      {"dtstart", [](CQVMeet&, const ActionObject& s) -> CQVVariant { return Signed(s.dtstart()); }},
      {"user_zone", [](CQVMeet&, const ActionObject&) -> CQVVariant {
         IQVMeetHost* host = IQVMeetHost::Get();
         return host ? host->GetZone() : std::string("us");
       }},
      {"start_time", [](CQVMeet&, const ActionObject& s) -> CQVVariant { return Signed(s.start_time()); }},
      {"is_locked", [](CQVMeet&, const ActionObject& s) -> CQVVariant { return s.is_locked(); }},
      {"topic", [](CQVMeet&, const ActionObject& s) -> CQVVariant { return s.topic(); }},
      {"session_video_status", [](CQVMeet&, const ActionObject& s) -> CQVVariant {
         // Taken from the last entry like recording_status, but returned as a 64-bit number where
         // that one is 32-bit.
         const int count = s.session_video_state_size();
         return static_cast<int64_t>(count ? s.session_video_state(count - 1).status() : 0);
       }},
  };
  return getters;
}

// An unknown name fails and leaves out untouched. A known name counts as answered even when there
// is no value to hand over, so a caller that must notice a missing roster has to look at out and
// not at the result.
long CQVMeet::GetMeetProperty(const std::string& name, CQVVariant& out) {
  auto getter = CQVMeetPropertyReader::Getters().find(name);
  if (getter == CQVMeetPropertyReader::Getters().end()) return QV_RESULT_FAILED;
  // m_MeetContent is the session handed to the getters, so it must be set before a property is
  // read.
  CQVVariant value = getter->second(*this, *m_MeetContent);
  // A roster property without a roster leaves the value as it came.
  if (value.m_nType != VARIANT_TYPE_EMPTY) out = std::move(value);
  return QV_RESULT_ANSWERED;
}

bool CQVMeet::IsMeetProperty(const std::string& name) { return CQVMeetPropertyReader::Getters().count(name) != 0; }

// Looks in three places in order: the item, the meeting's own properties, then the board. A
// meeting property therefore hides a board property of the same name, and an item id that is not
// found ends the search with an empty value.
CQVVariant CQVMeet::GetProperty(const std::string& request_id, const std::string& object_id,
                                const std::string& item_id, const std::string& name, long& result) {
  if (!item_id.empty()) {
    if (QVItemObjectPtr item = GetItemObject(item_id)) {
      return item->GetProperty(request_id, object_id, item_id, name, result);
    }
    QV_LOG_ERROR("item object not found, item_id=[%s]", item_id.c_str());
    return CQVVariant();
  }
  if (IsMeetProperty(name)) {
    CQVVariant value;
    // The name is known at this point, so the result is QV_RESULT_ANSWERED. Without a host,
    // "host_roster" returns value as it was constructed.
    result = GetMeetProperty(name, value);
    return value;
  }
  return CQVBoard::GetProperty(request_id, object_id, item_id, name, result);
}

// ---- Property computations ----

CQVPagePtr CQVMeet::LocalSwitchPage() {
  // Finds the page of a switch that is still waiting for its answer. This concerns the presenter
  // alone; for others it is null and the callers fall back on what the meeting content says.
  if (!IsPresenter()) return nullptr;
  // A pending client uuid is tried first, with sequence 0 because the uuid identifies the page. If
  // that page is not live, the switch id gets its turn.
  if (!m_PendingPageClientUuid.empty()) {
    if (CQVPagePtr page = GetLivePage(0, m_PendingPageClientUuid)) return page;
  }
  if (m_PendingPageSwitchId.empty()) return nullptr;
  // The sequence stands before the first underscore: "42_ab" gives "42". Without an underscore,
  // find returns npos and substr keeps the whole text, so "42" works too. "_ab" gives an empty
  // text and no page.
  const std::string text = m_PendingPageSwitchId.substr(0, m_PendingPageSwitchId.find('_'));
  if (text.empty()) return nullptr;
  // strtoull does not reset errno on success, so a value left by an earlier call would look like a
  // failure below.
  errno = 0;
  char* end = nullptr;
  const uint64_t sequence = std::strtoull(text.c_str(), &end, 0);
  // The zero test also covers text with no leading number, for which strtoull returns 0. errno
  // covers a number too large for the type.
  if (errno != 0 || sequence == 0) return nullptr;
  return GetLivePage(sequence, std::string());
}

// A pending local switch wins over GetSharingPage, so the presenter gets the new page without
// waiting for the server's answer.
CQVPagePtr CQVMeet::GetPageSharingPage() {
  if (CQVPagePtr page = LocalSwitchPage()) return page;
  return GetSharingPage();
}

// A pending local switch already counts as sharing. Otherwise the content needs a page switch with
// a non-zero sequence whose page is live, so a sequence that GetLivePage cannot resolve counts as
// not started.
bool CQVMeet::IsPageSharingStarted() {
  if (LocalSwitchPage()) return true;
  const uint64_t sequence = m_MeetContent->page_switch().page_sequence();
  return m_MeetContent->has_page_switch() && sequence != 0 && GetLivePage(sequence, std::string());
}

// Gates GetDesktopShareId and SharedPageDesktopShareState: without a live conference the share id
// is empty and the reported status is 0.
bool CQVMeet::IsDesktopShareConfLive() {
  const DesktopShareConf& conf = m_MeetContent->ds_conf();
  return m_MeetContent->has_ds_conf() && !conf.is_deleted() &&
         (!conf.server_addr().empty() || !conf.server_url().empty());
}

// The id is the sharing page's sequence as decimal text, so sequence 42 gives "42". A page with
// sequence 0 yields an empty id.
std::string CQVMeet::GetDesktopShareId() {
  if (!IsDesktopShareConfLive()) return std::string();
  CQVPagePtr page = GetSharingPage();
  return page && page->GetSequence() != 0 ? std::to_string(page->GetSequence()) : std::string();
}

// The state belongs to m_DesktopShareStateMap, so the pointer is for immediate use and must not be
// kept across changes to that map. Null stands for no live conference, no page with a sequence, or
// no entry.
const DesktopShareState* CQVMeet::SharedPageDesktopShareState() {
  if (!IsDesktopShareConfLive()) return nullptr;
  CQVPagePtr page = GetSharingPage();
  if (!page || page->GetSequence() == 0) return nullptr;
  // Unlike operator[], find adds no entry, so reading a property leaves the map unchanged.
  auto it = m_DesktopShareStateMap.find(page->GetSequence());
  return it == m_DesktopShareStateMap.end() ? nullptr : it->second.get();
}

// Without servers the answer is an empty string and not "[]", so a reader has to test for that
// before parsing it as JSON.
std::string CQVMeet::GetAudioEdgeServersJson() {
  if (!m_MeetContent->has_audio_conf() || m_MeetContent->audio_conf().edge_servers_size() == 0) return std::string();
  Json::Value servers(Json::arrayValue);
  for (const AudioEdgeServer& server : m_MeetContent->audio_conf().edge_servers()) {
    Json::Value entry(Json::objectValue);
    entry["availability_Zone"] = server.availability_zone();
    // The member keeps its name although it carries the server's name.
    entry["server_addr"] = server.server_name();
    entry["port"] = Json::UInt64(server.port());
    entry["tcp_port"] = Json::UInt64(server.tcp_port());
    servers.append(entry);
  }
  return QVJsonUtility::WriteJson(servers);
}

// Numbers and locations are matched by position: N1 in L1 and N2 in L2 give
// [["N1","N2"],["L1","L2"]]. A missing or deleted telephony conference gives an empty string
// instead.
std::string CQVMeet::GetTelephoneNumbersJson() {
  if (!m_MeetContent->has_telephony_conf() || m_MeetContent->telephony_conf().is_deleted()) return std::string();
  Json::Value numbers(Json::arrayValue);
  Json::Value locations(Json::arrayValue);
  for (const TelephoneNumber& number : m_MeetContent->telephony_conf().numbers()) {
    numbers.append(number.number());
    locations.append(number.location());
  }
  // Keeps the shape for a conference without numbers: the result is [[""],[""]], so the first
  // element of either array can be read without a length test.
  if (numbers.empty()) {
    numbers.append("");
    locations.append("");
  }
  Json::Value result(Json::arrayValue);
  result.append(numbers);
  result.append(locations);
  return QVJsonUtility::WriteJson(result);
}

// Reads the first session of the board content and not m_MeetContent. The field must be present
// and non-zero: 300000 gives true, while 0 or an unset field gives false.
bool CQVMeet::IsJoinBeforeHost() {
  const Board& content = GetContent();
  if (content.sessions_size() == 0) return false;
  const ActionObject& session = content.sessions(0).session();
  return session.has_milliseconds_allowed_to_join_before_start() &&
         session.milliseconds_allowed_to_join_before_start() != 0;
}

// ---- Lists ----

long CQVMeet::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                              JsonValuePtr& response) {
  // This entry is given no reply, so it makes one and then joins the path that RETRIEVE_LIST takes
  // from the request table.
  QVReply reply(request, response, QVCoreServices::Poster());
  return HandleRetrieveList(params, reply);
}

long CQVMeet::HandleRetrieveList(const JsonRequestParameters& params, QVReply& reply) {
  QV_LOG_INFO("");
  // Tested before the list name, so a request that ends a subscription needs no valid name.
  if (qvkit::EndsSubscription(params)) {
    // Ends the subscription to either list.
    QVObject::RemoveJsonRequest(m_RosterSubscribers, params.request_id);
    QVObject::RemoveJsonRequest(m_WaitingUserSubscribers, params.request_id);
    return reply.Succeed();
  }
  const std::string list = qvkit::ListName(params);
  if (list.empty()) return reply.Fail(QVDetailCode::kInvalidProperty, "invalid property");
  if (list == "rosters") return HandleRosterList(params, reply);
  if (list == "waiting_users") return HandleWaitingUserList(params, reply);
  // A name other than the meeting's two lists is not an error here; HandleListRequest decides
  // about it.
  return HandleListRequest(params, reply);
}

long CQVMeet::HandleRosterList(const JsonRequestParameters& params, QVReply& reply) {
  JsonValuePtr request = reply.request();
  if (qvkit::WantsSubscription(params)) {
    // The subscription gets a response object of its own, apart from the one that this reply
    // fills.
    JsonValuePtr response = std::make_shared<Json::Value>();
    QVObject::AddJsonRequest(m_RosterSubscribers, request, response);
  }
  std::list<std::string> filters;
  QVJsonUtility::GetFilters(request, filters);
  const bool deleted_only = std::find(filters.begin(), filters.end(), "is_deleted") != filters.end();
  std::list<std::string> ids;
  for (const auto& [id, roster] : m_RosterMap) {
    // The filter picks one side: without it the live rosters are listed, and with "is_deleted" the
    // deleted ones without the live ones.
    if (roster && roster->GetRoster().is_deleted() == deleted_only) ids.push_back(roster->GetId());
  }
  // Invitees appear in the live list, after the rosters, and have no part in the deleted one.
  if (!deleted_only) {
    for (const Invitee& invitee : m_InviteeRosters) {
      if (invitee.roster) ids.push_back(invitee.roster->GetId());
    }
  }
  // The lambda reads ids by reference, so Answer has to run it before this function returns.
  return reply.Answer([&ids](const JsonValuePtr& in, const JsonValuePtr& out) {
    QVJsonUtility::SetIdListResponse(in, out, "rosters", "RESPONSE_SUCCESS", ids);
  });
}

// There are three ways in: the meeting is the user's personal room, the session id is the host's,
// or it is the waiting user's own. With host "5", session "5" sees all who wait, while session "9"
// outside its own room sees just entry "9".
bool CQVMeet::IsWaitingUserAdmitted(const ActionUserRoster& waiting, const std::string& session_id) {
  IQVMeetHost* host = IQVMeetHost::Get();
  const std::string room_key = host ? host->GetPersonalRoomSessionKey() : std::string();
  CQVMeetRosterPtr host_roster = GetHostRoster();
  const std::string host_id = host_roster ? host_roster->GetRoster().id() : std::string();
  // The emptiness tests keep one unknown from matching another: without a host object and a host
  // roster, session_id and host_id are both empty, and a plain comparison would admit everyone.
  return (!room_key.empty() && room_key == m_MeetKey) || (!session_id.empty() && session_id == host_id) ||
         (!session_id.empty() && session_id == waiting.id());
}

long CQVMeet::HandleWaitingUserList(const JsonRequestParameters& params, QVReply& reply) {
  JsonValuePtr request = reply.request();
  if (qvkit::WantsSubscription(params)) {
    JsonValuePtr response = std::make_shared<Json::Value>();
    QVObject::AddJsonRequest(m_WaitingUserSubscribers, request, response);
  }
  std::list<std::string> ids;
  IQVMeetHost* host = IQVMeetHost::Get();
  const std::string session_id = host ? host->GetSessionId() : std::string();
  for (const ActionUserRoster& waiting : GetContent().waiting_users()) {
    if (waiting.is_deleted() || !IsWaitingUserAdmitted(waiting, session_id)) continue;
    // For a new sequence operator[] adds an empty slot, and because roster is a reference the
    // assignment below fills the map. A user already known from UpdateWaitingRosters keeps the
    // same roster and so the same id.
    CQVMeetRosterPtr& roster = m_WaitingRosterMap[waiting.sequence()];
    if (!roster) {
      roster = NewRoster(waiting);
      AddItemObject(roster);
    }
    if (!roster->GetRoster().is_deleted()) ids.push_back(roster->GetId());
  }
  return reply.Answer([&ids](const JsonValuePtr& in, const JsonValuePtr& out) {
    QVJsonUtility::SetIdListResponse(in, out, "waiting_users", "RESPONSE_SUCCESS", ids);
  });
}

// ---- Upload callbacks ----

namespace {
// An upload without a tag or tagged MEET_LOG stops at the meeting: the three callbacks below then
// tell the board nothing of its progress, completion or failure. An upload with another tag type
// goes to the board.
bool IsBoardUpload(const CQVResponseTagPtr& tag) { return tag && tag->request_type != "MEET_LOG"; }
}  // namespace

void CQVMeet::OnResourceUploadProgress(const std::string& uuid, long current, long total, ClientRequestPtr request,
                                       ClientResponsePtr response, CQVResponseTagPtr tag) {
  if (IsBoardUpload(tag)) CQVBoard::OnResourceUploadProgress(uuid, current, total, request, response, tag);
}

void CQVMeet::OnResourceUploadReady(const std::string& uuid, const std::string& file_path, ClientRequestPtr request,
                                    ClientResponsePtr response, CQVResponseTagPtr tag) {
  if (IsBoardUpload(tag)) CQVBoard::OnResourceUploadReady(uuid, file_path, request, response, tag);
}

void CQVMeet::OnResourceUploadError(const std::string& uuid, int error, uint32_t code_type, const std::string& body,
                                    ClientRequestPtr request, ClientResponsePtr response, CQVResponseTagPtr tag) {
  if (IsBoardUpload(tag)) CQVBoard::OnResourceUploadError(uuid, error, code_type, body, request, response, tag);
}

// ---- End notices ----

void CQVMeet::NotifyMeetEndedIfDeleted(const ActionObject& session) {
  // Unlike ForceCallbackMeetEnd, this sends the event without marking the content deleted or
  // calling OnMeetLeave, so leaving the meeting is up to the caller.
  if (!session.is_deleted()) return;
  EventList events;
  CQVObjectUtility::AddObjectEvent("MEET_ENDED", nullptr, events);
  ResponseList responses;
  PostEvents(events, responses);
}

void CQVMeet::ForceCallbackMeetEnd() {
  MeetLog("ForceCallbackMeetEnd", __LINE__, "meet has been deleted cause logout, sending MEET_ENDED event");
  // The content is marked deleted before the event goes out, so a property read in response finds
  // the meeting ended. OnMeetLeave comes last, after the event has been handed to PostEvents.
  m_MeetContent->set_is_deleted(true);
  EventList events;
  CQVObjectUtility::AddObjectEvent("MEET_ENDED", nullptr, events);
  ResponseList responses;
  PostEvents(events, responses);
  OnMeetLeave();
}

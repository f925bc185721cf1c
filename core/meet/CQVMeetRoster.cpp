/*
 * Keeps a private copy of one participant's server record and answers property reads and requests
 * from it. HandleSdkRequest routes a request through a static table to a handler, which answers at
 * once, sends a server call, or reads a property through GetProperty and its own table. Server
 * calls come back in OnClientResponse, and picture reads that need a download come back in the two
 * OnResourceDownload callbacks; both find the open reply in m_PendingRequests by request id.
 * Names, teams and pictures missing from the record are looked up in the meeting, the signed-in
 * user and the loaded groups. The asynchronous paths pass weak_from_this(), so the object must
 * already be owned by a shared_ptr.
 */
#include "core/meet/CQVMeetRoster.h"

#include <fmt/format.h>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/group/CQVGroup.h"
#include "core/group/IQVGroupLookup.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/meet/CQVMeet.h"
#include "core/meet/IQVMeetHost.h"
#include "core/meet/QVMeetPersonIndex.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/QVPropertyTable.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/request/QVFailurePolicy.h"
#include "core/request/QVRequestTable.h"
#include "core/request/QVServerCall.h"
#include "core/user/CQVUser.h"
#include "core/user/IQVUserHost.h"
#include "core/user/IQVUserLookup.h"
#include "core/useritems/CQVUserContact.h"
#include "core/useritems/CQVUserGroup.h"
#include "core/util/CCacheUtil.h"

namespace {

// Two empty texts do not count as equal, so two participants without an email are not matched by
// that lack.
bool SameText(const std::string& a, const std::string& b) { return !a.empty() && a == b; }

}  // namespace

// Later changes to the caller's message do not reach this object; SetRoster and MergeRoster are
// the ways to bring them in.
CQVMeetRoster::CQVMeetRoster(const std::shared_ptr<CQVMeet>& meet, const ActionUserRoster& roster,
                             const std::string& board_id, const std::string& meet_key)
    : m_meet(meet), m_roster(std::make_unique<ActionUserRoster>(roster)), m_boardId(board_id), m_meetKey(meet_key) {}

// Defined here rather than in the header because the unique_ptr member can delete ActionUserRoster
// only where that type is complete.
CQVMeetRoster::~CQVMeetRoster() {
  // The signed-in user keeps referenced teams for its whole life, so that every
  // holder of a team's item id keeps reaching it: nothing to hand back here.
}

// Invite response, update types and waiting downloads stay as they are; only the record and the
// two keys are replaced. The roster passed in must not be this object's own record, since Clear
// would empty it before the merge reads it.
void CQVMeetRoster::SetRoster(const ActionUserRoster& roster, const std::string& board_id,
                              const std::string& meet_key) {
  // Clearing and merging reuses the same message object, so the pointer from GetRecord stays valid
  // while its contents change.
  m_roster->Clear();
  m_roster->MergeFrom(roster);
  m_boardId = board_id;
  m_meetKey = meet_key;
}

// Protobuf merge rules apply: fields set in the update overwrite, unset ones keep their old value,
// and repeated fields such as the user's groups are appended rather than replaced.
void CQVMeetRoster::MergeRoster(const ActionUserRoster& roster) { m_roster->MergeFrom(roster); }

const google::protobuf::Message* CQVMeetRoster::GetRecord() { return m_roster.get(); }

// The reference points into the record, so copy the id if it has to outlive a SetRoster or
// MergeRoster call.
const std::string& CQVMeetRoster::GetClientUuid() { return m_roster->id(); }

std::string CQVMeetRoster::GetUserId() const { return m_roster->user().id(); }
std::string CQVMeetRoster::GetEmail() const { return m_roster->user().email(); }
std::string CQVMeetRoster::GetUniqueId() const { return m_roster->user().unique_id(); }
// An unset group reads as protobuf's default instance with an empty id, so no has_group() check is
// needed.
bool CQVMeetRoster::IsTeam() const { return !m_roster->group().id().empty(); }

// Takes the first match in list order: with a team T, then organisations A and B, the result is
// A's id. Without an organisation the result is empty.
std::string CQVMeetRoster::GetOrgId() const {
  for (const UserGroup& membership : m_roster->user().groups()) {
    if (membership.group().type() == GROUP_TYPE_ORG) return membership.group().id();
  }
  return std::string();
}

bool CQVMeetRoster::IsMyself() const {
  IQVMeetHost* host = IQVMeetHost::Get();
  // Without a host the comparison is with an empty text, so a roster that has an id is then not
  // taken for the own one.
  return m_roster->id() == (host ? host->GetSessionId() : std::string());
}

// The session flag decides, not the value: a telephone session whose ssrc is still 0 yields 0 and
// does not fall back to audio.
uint64_t CQVMeetRoster::GetMediaSsrc() const {
  return m_roster->telephone_status().is_in_session() ? m_roster->telephone_status().ssrc()
                                                      : m_roster->audio_status().ssrc();
}

// Tries the resolved team's name, then the user's name parts, name and email, then a board member
// of the same group, and last the record's own group name. Not const because GetTeam may create
// and register a team.
std::string CQVMeetRoster::GetDisplayName() {
  if (IsTeam()) {
    std::shared_ptr<CQVUserGroup> team = GetTeam();
    if (team && !team->GetName().empty()) return team->GetName();
  }
  if (m_roster->has_user()) {
    const User& user = m_roster->user();
    if (!user.first_name().empty()) return user.first_name() + " " + user.last_name();
    if (!user.last_name().empty()) return user.last_name();
    if (!user.name().empty()) return user.name();
    if (!user.email().empty()) return user.email();
    // Reached only when the user part holds neither a name nor an email. A board member with the
    // same group id may still carry the group's name; if the meeting is already gone this step is
    // skipped.
    std::shared_ptr<CQVMeet> meet = m_meet.lock();
    if (m_roster->has_group() && !m_roster->group().id().empty() && meet) {
      for (const BoardUser& member : meet->GetContent().users()) {
        if (member.has_group() && member.group().id() == m_roster->group().id() && member.group().has_name()) {
          return member.group().name();
        }
      }
    }
    // The name was found empty above, so this returns an empty text.
    return user.name();
  }
  // Used only when the record has no user part at all.
  if (m_roster->has_group()) return m_roster->group().name();
  return std::string();
}

// Looks among the signed-in user's own teams, then the teams already referenced, and builds a new
// one from a loaded group only if both fail. Despite being a getter it can therefore change the
// user's state.
std::shared_ptr<CQVUserGroup> CQVMeetRoster::GetTeam() {
  const std::string team_id = m_roster->group().id();
  if (team_id.empty()) return nullptr;
  std::shared_ptr<CQVUser> user = IQVUserLookup::SignedInUser();
  if (!user) {
    QV_LOG_WARN("user not logged in.");
    return nullptr;
  }
  // Existing objects come first so that one team keeps one item id across rosters and repeated
  // reads.
  if (CQVUserGroupPtr team = user->GetUserGroup(team_id)) return team;
  if (CQVUserGroupPtr team = user->GetReferencedTeam(team_id)) return team;
  std::shared_ptr<CQVGroup> group = IQVGroupLookup::LoadedGroup(team_id);
  if (!group) return nullptr;
  // The new team gets its own copy of the group data, so it does not follow later changes of the
  // loaded group by itself.
  auto record = std::make_unique<UserGroup>();
  *record->mutable_group() = group->GetCacheObject().group();
  auto team = std::make_shared<CQVUserGroup>(std::move(record));
  // This item id is generated locally and differs from the server's group id. GetTeamProperty
  // hands it out, so the team must also be registered with the user below for holders of the id to
  // reach it.
  team->SetId(CCacheUtil::NewUUIDString());
  m_teams.push_back(team);
  user->AddReferencedTeam(team);
  return team;
}

bool CQVMeetRoster::IsSameUser(const std::shared_ptr<CQVBoardUser>& member) {
  if (!member) return false;
  // Teams are the same team only by their group ids: a team that cannot be
  // resolved is not every team of the board.
  return QVMeetPersonIndex::Same(QVMeetPersonIndex::Of(*m_roster), QVMeetPersonIndex::Of(*member));
}

// ---- Requests ----

long CQVMeetRoster::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  // Built on the first call and shared by all instances; the entries are member pointers, which is
  // why Dispatch is given *this. A new request type needs an entry here and a handler of the same
  // signature.
  static const QVRequestTable<CQVMeetRoster> table("unsupported request, type = [%s]", {
      {"RETRIEVE_LIST", &CQVMeetRoster::HandleRetrieveList},
      {"RETRIEVE_PROPERTY", &CQVMeetRoster::HandleRetrieveProperty},
      {"ROSTER_SET_TAG", &CQVMeetRoster::HandleRosterSetTagRequest},
      {"MATCH_ROSTER", &CQVMeetRoster::HandleMatchRosterRequest},
      {"UPDATE_WAITING_USER", &CQVMeetRoster::HandleUpdateWaitingUserRequest},
  });
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

// A second way in for list requests; it wraps the raw request and response in a reply and ends in
// the same handler as "RETRIEVE_LIST".
long CQVMeetRoster::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                                    JsonValuePtr& response) {
  QVReply reply(request, response, QVCoreServices::Poster());
  return HandleRetrieveList(params, reply);
}

long CQVMeetRoster::HandleRetrieveList(const JsonRequestParameters& params, QVReply& reply) {
  return qvkit::AnswerUnsupported("unsupported request, type = [%s]", params.type, reply);
}

long CQVMeetRoster::HandleRetrieveProperty(const JsonRequestParameters& params, QVReply& reply) {
  // m_PendingRequests goes along because a picture read may not be answerable yet: DownloadAvatar
  // notes the request id, and the download callbacks later take the reply from there.
  return qvkit::AnswerPropertyRequest(*this, params, reply, m_PendingRequests);
}

// Publishes an action holding just this roster's id and the new tag. The local record is not
// touched here, so "roster_tag" keeps reading the old value until an update arrives through
// SetRoster or MergeRoster.
long CQVMeetRoster::HandleRosterSetTagRequest(const JsonRequestParameters& params, QVReply& reply) {
  ActionObject session;
  session.set_session_key(m_meetKey);
  ActionUserRoster* entry = session.add_user_roster();
  entry->set_id(m_roster->id());
  entry->set_roster_tag(QVJsonUtility::GetString(params.data, "tag"));
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithSession(request, reply.request(), BOARD_PUBLISH_ACTION, session);
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = "ROSTER_SET_TAG";
  return qvkit::SendDirect(QVCoreServices::Sender(), weak_from_this(), request, tag, reply,
                           m_PendingRequests);
}

// Compares this roster with another item of the same meeting, by user id, then email, then team. A
// meeting that is gone, an empty or unknown id and an item that is not a roster all end in the
// same "no roster match" failure.
long CQVMeetRoster::HandleMatchRosterRequest(const JsonRequestParameters& params, QVReply& reply) {
  std::shared_ptr<CQVMeet> meet = m_meet.lock();
  const std::string other_id = QVJsonUtility::GetString(params.data, "roster_id");
  auto other = meet && !other_id.empty() ? std::dynamic_pointer_cast<CQVMeetRoster>(meet->GetItemObject(other_id))
                                         : nullptr;
  bool match = false;
  if (other) {
    match = SameText(GetUserId(), other->GetUserId()) || SameText(GetEmail(), other->GetEmail());
    // Teams are compared last because GetTeam may create and register objects. Both sides must
    // resolve: if either team is null there is no match, even when the two records carry the same
    // group id.
    if (!match && IsTeam() && other->IsTeam()) {
      CQVUserGroupPtr mine = GetTeam();
      CQVUserGroupPtr theirs = other->GetTeam();
      match = mine && theirs && SameText(mine->GetGroupId(), theirs->GetGroupId());
    }
  }
  if (!match) return reply.Fail(QVDetailCode::kNotFound, "no roster match");
  return reply.Succeed();
}

long CQVMeetRoster::HandleUpdateWaitingUserRequest(const JsonRequestParameters& params, QVReply& reply) {
  static const std::map<std::string, BoardWaitingRoomStatus> statuses = {
      {"none", BOARD_WAITING_ROOM_STATUS_NONE},
      {"pending", BOARD_WAITING_ROOM_STATUS_PENDING},
      {"approved", BOARD_WAITING_ROOM_STATUS_APPROVED},
      {"denied", BOARD_WAITING_ROOM_STATUS_DENIED},
  };
  // The status is checked before anything is registered or sent.
  auto status = statuses.find(QVJsonUtility::GetString(params.data, "waiting_user_status"));
  // The find is exact and case-sensitive, so "Approved" is refused while "approved" passes.
  if (status == statuses.end()) return reply.Fail(0, "parameter error : invalid status");
  ActionObject session;
  session.set_session_key(m_meetKey);
  Board board;
  ActionUserRoster* waiting = board.add_waiting_users();
  // The waiting user is named by its sequence within the board, not by the roster id that the tag
  // request uses.
  waiting->set_sequence(GetSequence());
  waiting->set_waiting_room_status(status->second);
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithBoardAndSession(request, reply.request(), BOARD_REQUEST_UPDATE_WAITING_USER,
                                                        board, session);
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = "UPDATE_WAITING_USER";
  return qvkit::SendDirect(QVCoreServices::Sender(), weak_from_this(), request, tag, reply,
                           m_PendingRequests);
}

void CQVMeetRoster::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& /*request*/,
                                     CQVResponseTagPtr& tag) {
  // The tag carries the request id; without it the waiting reply cannot be found.
  if (!tag) return;
  if (!response) {
    // Take hands over the reply and may come back empty, in which case there is nobody left to
    // answer.
    if (std::optional<QVReply> reply = m_PendingRequests.Take(tag->request_id)) {
      reply->Fail(QVDetailCode::kNotFound, "response is null");
    }
    return;
  }
  // A success needs no data from the response, hence the callback that merely succeeds; the policy
  // picks the code reported for a failure.
  qvkit::AnswerDirect(m_PendingRequests, *tag, *response, QVFailurePolicy::kDetailElseCode,
                      [](QVReply& reply, const ClientResponse&) { reply.Succeed(); });
}

// ---- Properties ----

CQVVariant CQVMeetRoster::GetProperty(const std::string& request_id, const std::string& /*object_id*/,
                                      const std::string& /*item_id*/, const std::string& name, long& result) {
  using R = CQVMeetRoster;
  static const QVPropertyTable<CQVMeetRoster> table({
      {"update_types", &R::GetUpdateTypesProperty},
      {"invite_response", &R::GetInviteResponseProperty},
      {"is_myself", &R::GetIsMyselfProperty},
      {"name", &R::GetNameProperty},
      {"is_in_voip_session", &R::GetInVoipProperty},
      {"is_in_video_session", &R::GetInVideoProperty},
      {"is_in_telephony_Session", &R::GetInTelephonyProperty},
      {"is_pure_telephony_roster", &R::GetPureTelephonyProperty},
      {"is_broadcast", &R::GetBroadcastProperty},
      {"is_voip_muted", &R::GetVoipMutedProperty},
      {"is_telephone_muted", &R::GetTelephoneMutedProperty},
      {"ssrc", &R::GetSsrcProperty},
      {"isonline", &R::GetIsOnlineProperty},
      {"is_team", &R::GetIsTeamProperty},
      {"team", &R::GetTeamProperty},
      {"picture", &R::GetPictureProperty},
      {"picture2x", &R::GetPicture2xProperty},
      {"picture4x", &R::GetPicture4xProperty},
      {"roster_tag", &R::GetRosterTagProperty},
      {"email", &R::GetEmailProperty},
      {"unique_id", &R::GetUniqueIdProperty},
      {"user_id", &R::GetUserIdProperty},
      {"first_name", &R::GetFirstNameProperty},
      {"last_name", &R::GetLastNameProperty},
      {"is_deleted", &R::GetIsDeletedProperty},
      {"org_id", &R::GetOrgIdProperty},
  });
  QVPropertyRead read{request_id, result};
  // Must come before Get: the picture getters may then replace this result with failed or pending
  // through read.result, which a later assignment would overwrite.
  if (table.IsReserved(name)) result = QV_RESULT_ANSWERED;
  return table.Get(*this, name, GetRecord(), read);
}

// The codes are single bits, so repeats do no harm: 1, 4 and 1 again give 5, where a sum would
// give 6.
CQVVariant CQVMeetRoster::GetUpdateTypesProperty() {
  int32_t types = 0;
  for (int32_t type : m_updateTypes) types |= type;
  return types;
}

CQVVariant CQVMeetRoster::GetInviteResponseProperty() { return m_inviteResponse; }
CQVVariant CQVMeetRoster::GetIsMyselfProperty() { return IsMyself(); }
CQVVariant CQVMeetRoster::GetNameProperty() { return GetDisplayName(); }
CQVVariant CQVMeetRoster::GetInVoipProperty() { return m_roster->audio_status().is_in_session(); }
CQVVariant CQVMeetRoster::GetInVideoProperty() { return m_roster->video_status().is_in_session(); }
CQVVariant CQVMeetRoster::GetInTelephonyProperty() { return m_roster->telephone_status().is_in_session(); }
CQVVariant CQVMeetRoster::GetPureTelephonyProperty() {
  return m_roster->telephone_status().is_pure_telephone_user();
}
// The broadcast flag counts only during a video session; a flag left over in the record after the
// session reads as false.
CQVVariant CQVMeetRoster::GetBroadcastProperty() {
  return m_roster->video_status().is_in_session() && m_roster->video_status().is_broadcast();
}
CQVVariant CQVMeetRoster::GetVoipMutedProperty() { return m_roster->audio_status().is_mute(); }
CQVVariant CQVMeetRoster::GetTelephoneMutedProperty() { return m_roster->telephone_status().is_mute(); }
CQVVariant CQVMeetRoster::GetSsrcProperty() { return static_cast<int64_t>(GetMediaSsrc()); }
// Invited (0), no answer (1) and left (3) all read as offline, and so does a participant whose
// record is marked deleted.
CQVVariant CQVMeetRoster::GetIsOnlineProperty() {
  return m_inviteResponse == kParticipant && !m_roster->is_deleted();
}
CQVVariant CQVMeetRoster::GetIsTeamProperty() { return IsTeam(); }
// Gives the team's item id, not the server's group id, and an empty variant if the team cannot be
// resolved. Reading it can register a new team, see GetTeam.
CQVVariant CQVMeetRoster::GetTeamProperty() {
  CQVUserGroupPtr team = GetTeam();
  return team ? CQVVariant(team->GetId()) : CQVVariant();
}
CQVVariant CQVMeetRoster::GetRosterTagProperty() { return m_roster->roster_tag(); }
CQVVariant CQVMeetRoster::GetEmailProperty() { return GetEmail(); }
CQVVariant CQVMeetRoster::GetUniqueIdProperty() { return GetUniqueId(); }
CQVVariant CQVMeetRoster::GetUserIdProperty() { return GetUserId(); }
CQVVariant CQVMeetRoster::GetFirstNameProperty() { return m_roster->user().first_name(); }
CQVVariant CQVMeetRoster::GetLastNameProperty() { return m_roster->user().last_name(); }
CQVVariant CQVMeetRoster::GetIsDeletedProperty() { return m_roster->is_deleted(); }
CQVVariant CQVMeetRoster::GetOrgIdProperty() { return GetOrgId(); }
// The size index and the name belong together: 0, 1 and 2 select the row in PickPicture, and the
// name labels the late answer after a download.
CQVVariant CQVMeetRoster::GetPictureProperty(QVPropertyRead& read) { return GetPicture(0, "picture", read); }
CQVVariant CQVMeetRoster::GetPicture2xProperty(QVPropertyRead& read) { return GetPicture(1, "picture2x", read); }
CQVVariant CQVMeetRoster::GetPicture4xProperty(QVPropertyRead& read) { return GetPicture(2, "picture4x", read); }

// ---- Avatars ----

namespace {

// The picture sequence of the size: the first set one in the size's order.
uint64_t PickPicture(const User& user, int size) {
  // Each row starts with the wanted size, and the larger sizes prefer each other to the plain
  // picture. With picture 11, picture2x 0 and picture4x 13, size 0 gives 11 while sizes 1 and 2
  // give 13. The index is not checked, so size must be 0, 1 or 2.
  const uint64_t order[3][3] = {{user.picture(), user.picture2x(), user.picture4x()},
                                {user.picture2x(), user.picture4x(), user.picture()},
                                {user.picture4x(), user.picture2x(), user.picture()}};
  for (uint64_t sequence : order[size]) {
    if (sequence != 0) return sequence;
  }
  return 0;
}

// The result points into the given user and is good only while that message is unchanged.
const UserResource* FindResource(const User& user, uint64_t sequence) {
  // Zero means no picture; without this check it would match a resource whose sequence was not
  // set.
  if (sequence == 0) return nullptr;
  for (const UserResource& resource : user.resources()) {
    if (resource.sequence() == sequence) return &resource;
  }
  return nullptr;
}

}  // namespace

// Tries three sources in turn: the roster's own user resources, the signed-in user's data if this
// is the own roster, and otherwise a matching contact. Each source has its own download path, and
// the cache key is built from the resource and a user id. If none has a picture, the result is
// failed with an empty variant.
CQVVariant CQVMeetRoster::GetPicture(int size, const char* name, QVPropertyRead& read) {
  const User& user = m_roster->user();
  if (const UserResource* resource = FindResource(user, PickPicture(user, size))) {
    // For board B1, user U1, resource 42 and meeting key K this gives "/board/B1/U1/42?key=K".
    const std::string url = fmt::format("/board/{}/{}/{}?key={}", m_boardId, user.id(), resource->sequence(), m_meetKey);
    return DownloadAvatar(CQVBoardUser::PictureCacheName(*resource, user.id()), url, name, read);
  }
  // Asked only now, so a picture in the roster's own record can be served without a signed-in
  // user.
  std::shared_ptr<CQVUser> me = IQVUserLookup::SignedInUser();
  if (!me) {
    read.result = QV_RESULT_FAILED;
    return CQVVariant();
  }
  if (IsMyself()) {
    const User& my_user = me->GetCacheObject().user();
    // A path already known for the own user is returned directly, with no download and the result
    // left as answered.
    if (my_user.has_picture_path()) return my_user.picture_path();
    const UserResource* resource = FindResource(my_user, PickPicture(my_user, size));
    if (!resource) {
      read.result = QV_RESULT_FAILED;
      return CQVVariant();
    }
    return DownloadAvatar(CQVBoardUser::PictureCacheName(*resource, my_user.id()), fmt::format("/user/{}", resource->sequence()), name,
                          read);
  }
  // With neither user id nor email there is nothing to search by, so the lookup is skipped.
  CQVUserContactPtr contact = GetUserId().empty() && GetEmail().empty() ? nullptr : me->FindContact(GetUserId(), GetEmail());
  const auto* record = contact ? dynamic_cast<const UserContact*>(contact->GetRecord()) : nullptr;
  // A missing contact, a record of another type and a contact without a picture all leave this
  // null. When it is not null, record is not null either, which the use of record->sequence()
  // below relies on.
  const UserResource* resource = record ? FindResource(record->user(), PickPicture(record->user(), size)) : nullptr;
  if (!resource) {
    read.result = QV_RESULT_FAILED;
    return CQVVariant();
  }
  return DownloadAvatar(CQVBoardUser::PictureCacheName(*resource, GetUserId()),
                        fmt::format("/user/contact/{}/{}", record->sequence(), resource->sequence()), name, read);
}

// Has three outcomes: failed when there is no host or the download is refused, the path when the
// host supplies it at once, and otherwise pending with an empty text. The weak pointer lets the
// roster go away while a download runs.
CQVVariant CQVMeetRoster::DownloadAvatar(const std::string& key, const std::string& url, const char* name,
                                         QVPropertyRead& read) {
  IQVUserHost* host = IQVUserHost::Current();
  std::string path;
  if (!host || host->DownloadResource(key, url, path, weak_from_this()) == QV_RESULT_FAILED) {
    read.result = QV_RESULT_FAILED;
    return CQVVariant();
  }
  if (!path.empty()) return path;
  // Several requests may wait for one key, and a single callback answers them all. A read without
  // a request id has no reply to complete, so it is not noted, but it still reports pending.
  if (!read.request_id.empty()) m_pendingDownloads[key].emplace(read.request_id, name);
  read.result = QV_RESULT_PENDING;
  return std::string();
}

void CQVMeetRoster::OnResourceDownloadReady(const std::string& key, const std::string& file_path,
                                            const std::string&) {
  auto waiting = m_pendingDownloads.find(key);
  if (waiting == m_pendingDownloads.end()) return;
  // The waiting reads are moved out and the entry erased before anyone is answered, so a new read
  // of the same picture made during an answer starts a fresh entry and does not disturb this loop.
  const auto requests = std::move(waiting->second);
  m_pendingDownloads.erase(waiting);
  for (const auto& [request_id, property] : requests) {
    // A request that is no longer pending is passed over, and the others still get their answer.
    if (std::optional<QVReply> reply = m_PendingRequests.Take(request_id)) {
      reply->Answer([&](const JsonValuePtr& request, const JsonValuePtr& response) {
        // The property name stored with the request is used here, since a plain and a 2x read can
        // fall back to the same resource and so wait under the same key.
        QVJsonUtility::SetPropertyValueResponse(request, response, "RESPONSE_SUCCESS", property.c_str(), file_path);
      });
    }
  }
}

// Each waiting request fails with the same download error. As the key is forgotten first, a later
// read of the picture goes to the host again.
void CQVMeetRoster::OnResourceDownloadError(const std::string& key, int error, uint32_t, const std::string&,
                                            const std::string&) {
  auto waiting = m_pendingDownloads.find(key);
  if (waiting == m_pendingDownloads.end()) return;
  const auto requests = std::move(waiting->second);
  m_pendingDownloads.erase(waiting);
  for (const auto& [request_id, property] : requests) {
    if (std::optional<QVReply> reply = m_PendingRequests.Take(request_id)) reply->Fail(error, "download failed");
  }
}

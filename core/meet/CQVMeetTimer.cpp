// The meeting's one-second timer: invitee rosters, the page switch that waits
// for its page, the keep-alive; and the meeting's start, end and connection
// loss for this client.
#include <fmt/format.h>

#include <algorithm>
#include <optional>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/interfaces/IQVRequestSender.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/meet/CQVMeet.h"
#include "core/meet/IQVMeetHost.h"
#include "core/meet/QVMeetLogMgr.h"
#include "core/member/CQVBoardUser.h"
#include "core/object/CQVObjectUtility.h"
#include "core/object/PBObject.h"
#include "core/object/Singleton.h"
#include "core/page/CQVPage.h"
#include "core/request/QVClientRequests.h"
#include "core/request/QVDetailCodes.h"
#include "core/util/CCacheUtil.h"

namespace {
constexpr int kTickMilliseconds = 1000;
constexpr uint64_t kTicksBetweenKeepAlives = 30;  // a keep-alive on every 31st counted tick
constexpr int64_t kInviteAnswerMilliseconds = 30000;
}  // namespace

void CQVMeet::OnMeetStarted() {
  MeetLog("OnMeetStarted", __LINE__, "OnMeetStarted, start main meet timer");
  if (m_MeetTimer) m_MeetTimer->Cancel();
  m_MeetTimer = new quorvel::CUIThreadTimer;
  m_MeetTimer->Schedule(this, kTickMilliseconds);
}

void CQVMeet::OnMeetLeave() {
  MeetLog("OnMeetLeave", __LINE__, "OnMeetLeave, stop main meet timer");
  if (QVMeetLogMgr* logs = quorvel::Singleton<QVMeetLogMgr>::Instance()) logs->FlushCachedLogs();
  if (m_MeetTimer) {
    m_MeetTimer->Cancel();
    m_MeetTimer = nullptr;
  }
  DropPendingSwitch("meet is over");
}

void CQVMeet::OnMeetDisconnected() {
  if (m_IsDisconnected) return;
  MeetLog("OnMeetDisconnected", __LINE__, "sending MEET_DISCONNECTED event");
  QV_LOG_ERROR("network disconnected, sending MEET_DISCONNECTED event");
  m_IsDisconnected = true;
  EventList events;
  CQVObjectUtility::AddObjectEvent("MEET_DISCONNECTED", nullptr, events);
  ResponseList responses;
  PostEvents(events, responses);
}

void CQVMeet::OnTimer(quorvel::CUIThreadTimer* /*timer*/) {
  IQVMeetHost* host = IQVMeetHost::Get();
  if (!m_JoinStatusSubscribers.empty() || !host || !host->IsNetworkConnected() || m_MeetContent->is_deleted() ||
      !m_IsInitialized) {
    return;
  }
  SyncInviteeRosters();
  if (!m_PendingPageClientUuid.empty()) {
    CQVPagePtr page = GetPage(0, m_PendingPageClientUuid);
    if (page && page->GetSequence() != 0) {
      QV_LOG_INFO("redo pending page switch, sequence=%llu uuid=%s",
                  static_cast<unsigned long long>(page->GetSequence()), m_PendingPageClientUuid.c_str());
      m_PendingPageClientUuid.clear();
      MeetLog("OnTimer", __LINE__,
              "pending local page [sequence = %llu, client_uuid = %s] switch found, sending switch to page to server",
              static_cast<unsigned long long>(page->GetSequence()), page->GetClientUuid().c_str());
      // The kept request is answered by the switch it now becomes, or by its
      // failure, which the reply posts.
      QVReply reply = m_PendingSwitchReply ? std::move(*m_PendingSwitchReply) : QVReply();
      m_PendingSwitchReply.reset();
      SwitchToPage(page, reply);
    }
  }
  ++m_KeepAliveTicks;
  if (m_KeepAliveTicks > kTicksBetweenKeepAlives || m_IsDisconnected) {
    SendKeepAlive();
    m_KeepAliveTicks = 0;
  }
}

CQVMeet::InviteeBasis CQVMeet::CurrentInviteeBasis() {
  BuildMembers();
  const PBObjectPtr& cached = GetPBObject();
  return {m_membersGeneration, &GetContent(), cached ? cached->GetGeneration() : 0};
}

void CQVMeet::SyncInviteeRosters() {
  const InviteeBasis basis = CurrentInviteeBasis();
  const int64_t now = static_cast<int64_t>(CCacheUtil::GetCurrentTimeMillis());
  if (m_inviteeBasis == basis && now < m_firstInviteTimeout) return;
  m_firstInviteTimeout = INT64_MAX;
  // In the invitees' order, so that one walk meets each member's invitee.
  std::vector<OutsideMember> outside = std::move(m_tickOutside);
  outside.clear();
  // Participants who left, by user id and e-mail: their members read "left".
  IndexParticipants();
  const QVMeetPersonIndex& left = m_left;
  AppendOutsideMembers(outside);
  // Nobody left, as a rule: then no invitee's record is read for it.
  auto has_left = [&](const CQVMeetRosterPtr& invitee) {
    const ActionUserRoster& record = invitee->GetRoster();
    return !left.empty() && left.Matches({record.user().id(), record.user().email(), {}, {}});
  };
  // An invitee still waiting reads "no answer" once this is past.
  auto keep_waiting = [&](const OutsideMember& entry) {
    const uint64_t base = std::max(entry.member->GetCreatedTime(entry.record), m_MeetContent->created_time());
    const int64_t timeout = static_cast<int64_t>(base) + m_ServerTimeOffset + kInviteAnswerMilliseconds;
    if (timeout <= now) return false;
    m_firstInviteTimeout = std::min(m_firstInviteTimeout, timeout);
    return true;
  };
  // An invitee stays while its member is still outside the meeting: as a
  // rule its own member, of its sequence, is that one; only for an invitee
  // whose own member is not are all outside members indexed.
  std::optional<QVMeetPersonIndex> still_outside;
  auto stays_outside = [&](const QVMeetPersonIndex::Keys& keys) {
    if (!still_outside) {
      still_outside.emplace();
      still_outside->Reserve(outside.size());
      for (const OutsideMember& entry : outside) still_outside->Add(QVMeetPersonIndex::Of(entry.record));
    }
    return still_outside->Matches(keys);
  };
  RosterUpdate update;
  // One walk of the outside members and the invitees, both in sequence
  // order, into the invitee list as it becomes: a member without invitee is
  // invited, an invitee's answer is kept current, and an invitee whose
  // member is no longer outside goes.
  InviteeList invitees = std::move(m_tickInvitees);
  invitees.clear();
  invitees.reserve(outside.size());
  auto member = outside.begin();
  auto invitee = m_InviteeRosters.begin();
  while (member != outside.end() || invitee != m_InviteeRosters.end()) {
    const bool invited_now =
        member != outside.end() && (invitee == m_InviteeRosters.end() || member->sequence < invitee->sequence);
    const bool own_outside = invited_now || (member != outside.end() && member->sequence == invitee->sequence);
    Invitee entry;
    if (invited_now) {
      entry = {member->sequence, NewInviteeRoster(member->member->shared_from_this(), CQVMeetRoster::kInvited,
                                                    InviteeNaming::kOnTick)};
      if (has_left(entry.roster)) {
        entry.roster->SetInviteResponse(CQVMeetRoster::kLeft);
        entry.settled = true;
      } else if (!keep_waiting(*member)) {
        // Read "no answer" from the next tick on.
        m_firstInviteTimeout = now;
      }
      update.newItems.push_back(entry.roster);
    } else {
      entry = std::move(*invitee++);
      // A settled answer changes only when somebody left.
      if (own_outside && !(entry.settled && left.empty())) {
        const CQVMeetRosterPtr& roster = entry.roster;
        if (roster->GetInviteResponse() == CQVMeetRoster::kLeft) {
          entry.settled = true;
        } else if (has_left(roster)) {
          roster->SetInviteResponse(CQVMeetRoster::kLeft);
          update.updatedItems.push_back(roster);
          entry.settled = true;
        } else if (roster->GetInviteResponse() == CQVMeetRoster::kNoAnswer) {
          entry.settled = true;
        } else if (!keep_waiting(*member)) {
          roster->SetInviteResponse(CQVMeetRoster::kNoAnswer);
          update.updatedItems.push_back(roster);
          entry.settled = true;
        }
      }
    }
    const CQVMeetRosterPtr& roster = entry.roster;
    // Found before, with the members unchanged since (and the roster, which
    // never changes): the same person still, without reading either record.
    bool stays = own_outside && entry.confirmed != 0 && entry.confirmed == m_keyedGeneration;
    if (!stays && roster && !roster->GetRoster().is_deleted()) {
      const QVMeetPersonIndex::Keys keys = QVMeetPersonIndex::Of(roster->GetRoster());
      if (own_outside && QVMeetPersonIndex::Same(keys, QVMeetPersonIndex::Of(member->record))) {
        entry.confirmed = m_keyedGeneration;
        stays = true;
      } else {
        stays = stays_outside(keys);
      }
    }
    if (own_outside) ++member;
    if (stays) {
      invitees.push_back(std::move(entry));
      continue;
    }
    // A member of its sequence still outside is someone else now: invited
    // anew on the next tick.
    if (own_outside) m_firstInviteTimeout = now;
    update.deletedItems.push_back(roster);
  }
  m_InviteeRosters.swap(invitees);
  invitees.clear();
  m_tickInvitees = std::move(invitees);
  outside.clear();
  m_tickOutside = std::move(outside);
  m_inviteeBasis = basis;
  ResponseList responses;
  ReportRosters("rosters", update, m_RosterSubscribers, responses);
  PostResponses(responses);
}

ActionObject CQVMeet::NewSession() {
  ActionObject session;
  session.set_board_id(GetBoardId());
  session.set_session_key(m_MeetKey);
  return session;
}

void CQVMeet::SendInternal(ClientRequestPtr request, const CQVResponseTagPtr& tag) {
  IQVRequestSender* sender = QVCoreServices::Sender();
  if (!sender) return;
  CQVResponseTagPtr sent_tag = tag;
  sender->SendInternalClientRequest(request, GetMeetPtr(), sent_tag);
}

long CQVMeet::SwitchToPage(const CQVPagePtr& page, QVReply& reply) {
  QV_LOG_INFO("");
  if (!page) {
    QV_LOG_ERROR("swtich to no page");
    return reply.IsOpen() ? reply.Fail(QVDetailCode::kInvalidProperty, "swtich to no page") : QV_RESULT_FAILED;
  }
  CQVMeetRosterPtr me = GetMyRoster();
  if (!me || !me->GetRoster().is_presenter()) {
    QV_LOG_ERROR("no-presenter user, send switch page to server is not allowed");
    return reply.IsOpen() ? reply.Fail(403, "only presenter can switch page") : QV_RESULT_FAILED;
  }
  const uint64_t sequence = page->GetSequence();
  const std::string client_uuid = page->GetClientUuid();
  if (sequence != 0) {
    ActionObject session = NewSession();
    session.mutable_page_switch()->set_page_sequence(sequence);
    const std::string switch_id = fmt::format("{}_{}", sequence, CCacheUtil::GetCurrentTimeMillis());
    auto tag = std::make_shared<CQVResponseTag>();
    tag->SetVariantList("page_id", {CQVVariant(switch_id)});
    // A switch that waited for its page gives way to this one.
    if (!m_PendingPageClientUuid.empty()) {
      m_PendingPageClientUuid.clear();
      DropPendingSwitch("another page switch was sent");
    }
    m_PendingPageSwitchId = switch_id;
    ClientRequestPtr request;
    QVClientRequests::NewClientRequestWithSession(request, reply.request(), SESSION_REQUEST_SWITCH_PAGE, session);
    if (!reply.IsOpen()) {
      tag->request_type = "SWITCH_PAGE";
      SendInternal(request, tag);
      return QV_RESULT_PENDING;
    }
    return SendMeetRequest(request, "SWITCH_PAGE", reply, tag);
  }
  if (!client_uuid.empty()) {
    DropPendingSwitch("another page switch waits");
    m_PendingPageClientUuid = client_uuid;
    QV_LOG_ERROR("pending page switch, uuid=%s", client_uuid.c_str());
    if (reply.IsOpen()) {
      reply.Pending();
      m_PendingSwitchReply = std::move(reply);
    }
    return QV_RESULT_PENDING;
  }
  QV_LOG_ERROR("invalid page, not sequence & client uuid");
  return reply.IsOpen() ? reply.Fail(QVDetailCode::kInvalidProperty, "invalid page, not sequence & client uuid")
                        : QV_RESULT_FAILED;
}

void CQVMeet::DropPendingSwitch(const char* why) {
  if (!m_PendingSwitchReply) return;
  QV_LOG_INFO("pending page switch dropped: %s", why);
  std::optional<QVReply> reply = std::move(m_PendingSwitchReply);
  m_PendingSwitchReply.reset();
  if (reply->IsOpen()) reply->Fail(QVDetailCode::kInternal, why);
}

void CQVMeet::SendKeepAlive() {
  QV_LOG_INFO("");
  MeetLog("SendKeepAlive", __LINE__, "sending keep alive");
  ClientRequestPtr request;
  QVClientRequests::NewClientRequestWithSession(request, nullptr, SESSION_REQUEST_KEEP_ALIVE, NewSession());
  auto tag = std::make_shared<CQVResponseTag>();
  tag->request_type = "KEEP_ALIVE";
  SendInternal(request, tag);
}

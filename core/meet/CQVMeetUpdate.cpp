// The merge of the server's session updates into the meeting, and the events
// and "rosters" changes it reports.
#include <unordered_map>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/meet/CQVMeet.h"
#include "core/meet/IQVMeetHost.h"
#include "core/object/CQVObjectUtility.h"
#include "core/page/CQVPage.h"
#include "core/util/CCacheUtil.h"

namespace {

using ULL = unsigned long long;

}  // namespace

// The entries of the session copy by the key that an update entry changes:
// its sequence, whatever the order of arrival; an entry without sequence by
// its id. Built once per update; entries are only ever appended.
class CQVMeet::SessionRosterIndex {
 public:
  // The index holds a reference to the session, so it must not outlive it. When two entries share
  // a key, the one nearest the front is kept, since emplace leaves an existing key alone.
  explicit SessionRosterIndex(ActionObject& session) : session_(session) {
    for (int i = 0; i < session.user_roster_size(); ++i) Keep(session.user_roster(i), i);
  }
  // An entry with a sequence is looked up by that alone: if the sequence is unknown the result is
  // null, even when a kept entry has the same id. The id counts only for an entry whose sequence
  // is 0. Null tells the caller to append.
  ActionUserRoster* Find(const ActionUserRoster& entry) {
    auto found = entry.sequence() != 0 ? by_sequence_.find(entry.sequence()) : by_sequence_.end();
    if (found != by_sequence_.end()) return session_.mutable_user_roster(found->second);
    if (entry.sequence() != 0 || entry.id().empty()) return nullptr;
    auto by_id = by_id_.find(entry.id());
    return by_id == by_id_.end() ? nullptr : session_.mutable_user_roster(by_id->second);
  }
  // The new position is indexed at once, so a second entry with the same key later in the same
  // update is merged into this one instead of being added twice.
  void Append(const ActionUserRoster& entry) {
    *session_.add_user_roster() = entry;
    Keep(entry, session_.user_roster_size() - 1);
  }

 private:
  // An entry goes into one map at most; with neither sequence nor id it is in neither, and Find
  // will not return it.
  void Keep(const ActionUserRoster& entry, int index) {
    if (entry.sequence() != 0) {
      by_sequence_.emplace(entry.sequence(), index);
    } else if (!entry.id().empty()) {
      by_id_.emplace(entry.id(), index);
    }
  }
  ActionObject& session_;
  std::unordered_map<uint64_t, int> by_sequence_;
  std::unordered_map<std::string, int> by_id_;
};

// A macro, so that __LINE__ is the line of the call; in a helper function it would be the same
// line for each message.
#define MEET_UPDATE_LOG(...) MeetLog("OnMeetUpdate", __LINE__, __VA_ARGS__)

// Merges one server update into m_MeetContent. The merge steps only queue events and roster
// changes; the tail turns them into responses and posts them together. A deleted or expired
// meeting, or a missing roster of our own, posts what is queued so far and skips the rest of the
// update, so the order of the steps decides what such an update still changes.
void CQVMeet::OnMeetUpdate(const ActionObject& update) {
  // This and the next mark come before the returns below, so the join-status path and the paths
  // that end early pass through them too.
  InviteesMayChange();
  if (update.user_roster_size() > 0) ParticipantsMayChange();
  // While somebody subscribes to the join status, updates take this shorter path and the steps
  // below do not run. OnTimer also stands still for as long as there are such subscribers.
  if (!m_JoinStatusSubscribers.empty()) {
    OnMeetJoinStatusUpdate(update);
    return;
  }
  // Deletion is final on this path: a later update changes nothing more.
  if (m_MeetContent->is_deleted()) return;
  EventList events;
  ResponseList responses;
  RosterUpdate rosters;
  if (update.has_previous_revision()) {
    if (update.previous_revision() == 0) {
      QV_LOG_INFO("got full update, key=%s, existing revision=%llu, new revision base=%llu, new revision=%llu",
                  m_MeetKey.c_str(), static_cast<ULL>(m_MeetContent->revision()), 0ULL,
                  static_cast<ULL>(update.revision()));
    }
    // A base that differs from the kept revision is only logged; the merge goes on either way.
    if (update.previous_revision() != m_MeetContent->revision()) {
      QV_LOG_INFO("got in update, key=%s, existing revision=%llu, new revision base=%llu, new revision=%llu",
                  m_MeetKey.c_str(), static_cast<ULL>(m_MeetContent->revision()),
                  static_cast<ULL>(update.previous_revision()), static_cast<ULL>(update.revision()));
    }
  }
  m_MeetContent->set_revision(update.revision());
  // A field absent from the update would read as 0, so the has_ checks keep the known times from
  // being wiped by a partial update.
  if (update.has_created_time()) m_MeetContent->set_created_time(update.created_time());
  if (update.has_start_time()) m_MeetContent->set_start_time(update.start_time());
  if (update.has_updated_time()) m_MeetContent->set_updated_time(update.updated_time());
  if (update.has_timestamp()) {
    m_MeetContent->set_timestamp(update.timestamp());
    // Local clock minus server clock: local 10000 and server 9400 give 600, which
    // SyncInviteeRosters adds to a server creation time before comparing it with the local clock.
    // The casts come before the subtraction, so a local clock that is behind gives a negative
    // offset instead of wrapping around.
    m_ServerTimeOffset =
        static_cast<int64_t>(CCacheUtil::GetCurrentTimeMillis()) - static_cast<int64_t>(update.timestamp());
    // Both values are server times, so the local clock does not matter: timestamp 90000 and start
    // 60000 give 30000. The start time was merged above, so an update that brings both counts from
    // its own start. A start of 0 means there is nothing to count from.
    if (m_MeetContent->start_time() != 0) {
      NotifyElapsedTime(static_cast<int64_t>(update.timestamp()) - static_cast<int64_t>(m_MeetContent->start_time()));
    }
  }
  // The event follows the presence of the field, not a change of its value; the topic below is
  // compared first.
  if (update.has_is_locked()) {
    MEET_UPDATE_LOG("sending MEET_LOCK_STATUS_CHANGED event");
    m_MeetContent->set_is_locked(update.is_locked());
    CQVObjectUtility::AddObjectEvent("MEET_LOCK_STATUS_CHANGED", nullptr, events);
  }
  // The flag is set before anything is posted, so the check at the top already holds for later
  // updates. The events are posted here because the tail is not reached; OnMeetLeave then stops
  // the timer and fails a page switch request that is still waiting.
  if (update.is_deleted()) {
    MEET_UPDATE_LOG("meet has been deleted, sending MEET_ENDED event");
    m_MeetContent->set_is_deleted(true);
    CQVObjectUtility::AddObjectEvent("MEET_ENDED", nullptr, events);
    PostEvents(events, responses);
    OnMeetLeave();
    return;
  }
  if (update.has_topic() && update.topic() != m_MeetContent->topic()) {
    MEET_UPDATE_LOG("sending MEET_UPDATED event");
    m_MeetContent->set_topic(update.topic());
    CQVObjectUtility::AddObjectEvent("MEET_UPDATED", nullptr, events);
  }
  // Ends the merge like a deletion, but without OnMeetLeave, so the timer is not stopped here.
  if (update.is_expired()) {
    MEET_UPDATE_LOG("sending MEET_EXPIRED event");
    m_MeetContent->set_is_expired(true);
    CQVObjectUtility::AddObjectEvent("MEET_EXPIRED", nullptr, events);
    PostEvents(events, responses);
    return;
  }
  if (update.has_session_status()) m_MeetContent->set_session_status(update.session_status());
  MergePageSwitch(update, events);
  MergeLaserPointer(update, events);
  // The size test matters: MergeRosters also checks that we are still in the meeting, and that is
  // not asked for an update without rosters. On kEnded the roster changes gathered so far are not
  // reported.
  if (update.user_roster_size() > 0 && MergeRosters(update, events, rosters) == MergeEnd::kEnded) {
    PostEvents(events, responses);
    OnMeetLeave();
    return;
  }
  MergeVideoStates(update, events);
  if (update.has_telephony_conf()) {
    *m_MeetContent->mutable_telephony_conf() = update.telephony_conf();
    MEET_UPDATE_LOG("sending MEET_TELEPHONY_CONF_READY event");
    CQVObjectUtility::AddObjectEvent("MEET_TELEPHONY_CONF_READY", nullptr, events);
  }
  MergeAudioConf(update, events);
  MergeDesktopShareConf(update, events);
  MergeDesktopShareStates(update, events);
  // Only the last state of the update is kept and reported: states 1, 0, 1 in one update give a
  // single event with status 1.
  if (update.session_video_state_size() > 0) {
    const SessionVideoState& last = update.session_video_state(update.session_video_state_size() - 1);
    *m_MeetContent->add_session_video_state() = last;
    MEET_UPDATE_LOG("sending QV_EVENT_TYPE_MEET_SESSION_VIDEO_STATUS_UPDATED event, video status: [%llu]",
                    static_cast<ULL>(last.status()));
    PropertyMap properties{{"status", CQVVariant(static_cast<int64_t>(last.status()))}};
    CQVObjectUtility::AddObjectEvent("MEET_SESSION_VIDEO_STATUS_UPDATED", &properties, events);
    QV_LOG_INFO("VIDEO STATUS CHANGED TO [%llu]", static_cast<ULL>(last.status()));
  }
  MergeRecordingStates(update, events);
  // Events enter the responses ahead of the roster changes.
  if (!events.empty()) CQVObjectUtility::BuildEventResponses(BoardSubscribers(), events, responses);
  ReportRosters("rosters", rosters, m_RosterSubscribers, responses);
  PostResponses(responses);
  // Cleared after posting, so the types that MergeRosterEntry set are still on the rosters while
  // the responses are built and posted.
  for (const CQVMeetRosterPtr& roster : rosters.updatedItems) roster->ClearUpdateTypes();
}

void CQVMeet::MergePageSwitch(const ActionObject& update, EventList& events) {
  if (!update.has_page_switch()) return;
  // The server's switch replaces a local one that waits for its page.
  if (!m_PendingPageClientUuid.empty()) {
    // Clearing the uuid keeps OnTimer from sending the old switch once its page arrives;
    // DropPendingSwitch then fails the kept request, if there is one.
    m_PendingPageClientUuid.clear();
    DropPendingSwitch("the page was switched by another presenter");
  }
  const uint64_t sequence = update.page_switch().page_sequence();
  // SwitchToPage set this id when it sent a switch of our own. The server's page is noted before
  // the comparison below, so it is recorded even when the page is the one already shared.
  if (!m_PendingPageSwitchId.empty()) {
    m_ServerSwitchedPageSequence = sequence;
    MEET_UPDATE_LOG("local switch action detected, page id = [%s], server switched page sequence = [%llu]",
                    m_PendingPageSwitchId.c_str(), static_cast<ULL>(sequence));
  }
  // A repeat of the current page gives no event. With no switch kept yet the sequence reads 0, so
  // a stop that arrives then is silent too.
  if (sequence == m_MeetContent->page_switch().page_sequence()) return;
  *m_MeetContent->mutable_page_switch() = update.page_switch();
  if (sequence == 0) {
    MEET_UPDATE_LOG("sending MEET_PAGE_SHARING_STOPPED event");
    CQVObjectUtility::AddObjectEvent("MEET_PAGE_SHARING_STOPPED", nullptr, events);
    return;
  }
  CQVPagePtr page = GetSharingPage();
  // The switch is kept even without a page object; there is just no page id to report.
  if (!page) return;
  MEET_UPDATE_LOG("sending MEET_PAGE_SHARING_SWITCHED event, page sequence = [%llu], client uuid = [%s]",
                  static_cast<ULL>(page->GetSequence()), page->GetClientUuid().c_str());
  PropertyMap properties{{"page_id", CQVVariant(page->GetId())}};
  CQVObjectUtility::AddObjectEvent("MEET_PAGE_SHARING_SWITCHED", &properties, events);
}

void CQVMeet::MergeLaserPointer(const ActionObject& update, EventList& events) {
  if (!update.has_laser_pointer()) return;
  // A copy, not a reference: the kept pointer is overwritten before the comparison, and a
  // reference would then compare the new position with itself.
  const ActionLaserPointer old = m_MeetContent->laser_pointer();
  const ActionLaserPointer& laser = update.laser_pointer();
  *m_MeetContent->mutable_laser_pointer() = laser;
  if (laser.is_deleted()) {
    CQVObjectUtility::AddObjectEvent("MEET_LASER_POINT_CLEARED", nullptr, events);
    return;
  }
  // Deletion was handled above, so it is reported even when the position is the same.
  if (laser.page_sequence() == old.page_sequence() && laser.px() == old.px() && laser.py() == old.py()) return;
  CQVPagePtr page = GetPage(laser.page_sequence(), std::string());
  if (!page) return;
  // Position 0,0 stands for a cleared pointer. A move from 10,20 to 0,0 sends the cleared event;
  // another 0,0 on the same page already ended at the comparison above.
  if (laser.px() == 0 && laser.py() == 0) {
    CQVObjectUtility::AddObjectEvent("MEET_LASER_POINT_CLEARED", nullptr, events);
    return;
  }
  PropertyMap properties{{"page_id", CQVVariant(page->GetId())},
                         {"laser_px", CQVVariant(static_cast<int64_t>(laser.px()))},
                         {"laser_py", CQVVariant(static_cast<int64_t>(laser.py()))}};
  CQVObjectUtility::AddObjectEvent("MEET_LASER_POINT_MOVED", &properties, events);
}

// Merges the entries one by one, then looks at the result as a whole. The two flags gather over
// the loop, so several role changes in one update still give one event per role.
CQVMeet::MergeEnd CQVMeet::MergeRosters(const ActionObject& update, EventList& events, RosterUpdate& rosters) {
  bool presenter_changed = false;
  bool host_changed = false;
  SessionRosterIndex session_rosters(*m_MeetContent);
  const std::string my_id = IQVMeetHost::CurrentSessionId();
  for (const ActionUserRoster& entry : update.user_roster()) {
    MergeRosterEntry(entry, session_rosters, my_id, events, rosters, presenter_changed, host_changed);
  }
  // The indexes of the participants view the records just replaced.
  ParticipantsMayChange();
  // Asked after the whole list is merged, not per entry, so the order of entries in the update
  // does not matter.
  if (!GetMyRoster()) {
    QV_LOG_INFO("I am not in roster list, count=%d", GetRosterCount());
    MEET_UPDATE_LOG("can't find self roster in roster list, it might be kicked by server");
    // OnMeetUpdate returns earlier for a deleted meeting, so when called from there m_IsLeaving
    // decides: a leave of our own reads as ended, a removal by the server as a timeout.
    if (m_MeetContent->is_deleted() || m_IsLeaving) {
      MEET_UPDATE_LOG("sending MEET_ENDED event");
      CQVObjectUtility::AddObjectEvent("MEET_ENDED", nullptr, events);
    } else {
      MEET_UPDATE_LOG("sending MEET_TIMEOUT event");
      CQVObjectUtility::AddObjectEvent("MEET_TIMEOUT", nullptr, events);
    }
    return MergeEnd::kEnded;
  }
  QV_LOG_INFO("roster count=%d", GetRosterCount());
  if (presenter_changed) {
    MEET_UPDATE_LOG("sending MEET_PRESENTER_CHANGED event");
    CQVObjectUtility::AddObjectEvent("MEET_PRESENTER_CHANGED", nullptr, events);
  }
  if (host_changed) {
    MEET_UPDATE_LOG("sending MEET_HOST_CHANGED event");
    CQVObjectUtility::AddObjectEvent("MEET_HOST_CHANGED", nullptr, events);
  }
  return MergeEnd::kGoOn;
}

// Brings one entry into two places: the session copy, found by sequence or id through the index,
// and the roster object, found by id in m_RosterMap. The object's changes are worked out by
// comparing the entry with its old record, then the record is set and the roster is sorted into
// new, updated or deleted.
void CQVMeet::MergeRosterEntry(const ActionUserRoster& entry, SessionRosterIndex& session_rosters,
                               const std::string& my_id, EventList& events, RosterUpdate& rosters,
                               bool& presenter_changed, bool& host_changed) {
  if (ActionUserRoster* kept = session_rosters.Find(entry)) {
    QV_LOG_INFO("roster upadte, id = [%s], merged into m_MeetContent", entry.id().c_str());
    // MergeFrom overwrites only the fields the entry carries, so a partial update leaves the
    // others as they were.
    kept->MergeFrom(entry);
  } else {
    QV_LOG_INFO("new roster, id = [%s], insert into m_MeetContent", entry.id().c_str());
    session_rosters.Append(entry);
  }
  QV_LOG_INFO("update roster id=%s, name=%s, isHost=%d, isDeleted=%d", entry.id().c_str(),
              entry.user().name().c_str(), entry.is_host(), entry.is_deleted());
  // Only an entry that gains a role moves it; one that loses it leaves the remembered id until the
  // next holder's entry comes. The flags are only ever raised, so a later entry cannot undo a
  // change seen earlier in the update.
  auto follow_roles = [&]() {
    if (entry.has_is_presenter() && entry.is_presenter()) {
      presenter_changed = presenter_changed || entry.id() != m_PresenterRosterId;
      m_PresenterRosterId = entry.id();
    }
    if (entry.has_is_host() && entry.is_host()) {
      host_changed = host_changed || entry.id() != m_HostRosterId;
      m_HostRosterId = entry.id();
    }
  };
  auto known = m_RosterMap.find(entry.id());
  // An empty slot counts as unknown and is filled. A new roster gets no update types, as there is
  // no earlier record to compare with.
  if (known == m_RosterMap.end() || !known->second) {
    CQVMeetRosterPtr roster = NewRoster(entry);
    m_RosterMap[entry.id()] = roster;
    AddItemObject(roster);
    rosters.newItems.push_back(roster);
    follow_roles();
    return;
  }
  const CQVMeetRosterPtr& roster = known->second;
  // With revision 5 kept, an entry of revision 5 or 4 stops here and 6 goes on; an entry without
  // revision passes. The return comes before follow_roles, so an outdated entry cannot move the
  // presenter or host back.
  if (entry.has_revision() && roster->GetRevision() >= entry.revision()) return;
  // The roster stays in m_RosterMap with its deleted record, which is how a participant who comes
  // back is recognised below.
  if (entry.is_deleted()) {
    roster->SetRoster(entry, GetBoardId(), m_MeetKey);
    rosters.deletedItems.push_back(roster);
    return;
  }
  roster->ClearUpdateTypes();
  // Refers to the roster's own record, so the comparisons have to be done before SetRoster.
  const ActionUserRoster& before = roster->GetRoster();
  // An absent status would read as its defaults and look like a change, hence the has_ test here
  // and for the other statuses.
  if (entry.has_telephone_status()) {
    const TelephoneStatus& status = entry.telephone_status();
    if (status.is_mute() != before.telephone_status().is_mute() ||
        status.is_in_session() != before.telephone_status().is_in_session()) {
      roster->AddUpdateType(CQVMeetRoster::kTelephoneChanged);
    }
  }
  if (entry.has_audio_status()) {
    const AudioStatus& audio = entry.audio_status();
    QV_LOG_INFO("update roster id=%s, name=%s, isHost=%d, ssrc=%llu", entry.id().c_str(),
                entry.user().name().c_str(), entry.is_host(), static_cast<ULL>(audio.ssrc()));
    // Reported only when the entry is our own, the mute is set explicitly and somebody else asked
    // for it; an empty requestor id counts as somebody else. The previous state is not compared,
    // so a repeated mute is reported again.
    if (entry.requestor_id() != my_id && audio.has_is_mute() && audio.is_mute() && !my_id.empty() &&
        entry.id() == my_id) {
      MEET_UPDATE_LOG("sending MEET_AUDIO_MUTED_BY_HOST event, requestor id=%s", entry.requestor_id().c_str());
      QV_LOG_WARN("i'm muted by peers, requestor id=%s", entry.requestor_id().c_str());
      CQVObjectUtility::AddObjectEvent("MEET_AUDIO_MUTED_BY_HOST", nullptr, events);
    }
    if (audio.is_mute() != before.audio_status().is_mute() ||
        audio.is_in_session() != before.audio_status().is_in_session() || audio.ssrc() != roster->GetMediaSsrc()) {
      QV_LOG_WARN("roster audio status has been changed, ssrc=%llu, ismuted=%d, is in audio session=%d",
                  static_cast<ULL>(audio.ssrc()), audio.is_mute(), audio.is_in_session());
      MEET_UPDATE_LOG("roster's audio status has been changed, roster_id=%s, ssrc=%llu, ismuted=%d, is in audio "
                      "session=%d",
                      before.id().c_str(), static_cast<ULL>(audio.ssrc()), audio.is_mute(), audio.is_in_session());
      roster->AddUpdateType(CQVMeetRoster::kAudioChanged);
    }
  }
  if (entry.has_video_status()) {
    const RosterVideoStatus& video = entry.video_status();
    const RosterVideoStatus& old = before.video_status();
    // Outside the session an old broadcast flag does not count: out with broadcast on to out with
    // broadcast off is no change. In the session any difference in the flag is one, and so is
    // entering or leaving.
    const bool changed = video.is_in_session() != old.is_in_session() ||
                         (old.is_in_session() ? video.is_broadcast() != old.is_broadcast() : video.is_broadcast());
    if (changed) roster->AddUpdateType(CQVMeetRoster::kVideoChanged);
  }
  follow_roles();
  if (entry.has_roster_tag() && entry.roster_tag() != before.roster_tag()) {
    roster->AddUpdateType(CQVMeetRoster::kTagChanged);
  }
  // Taken before SetRoster replaces the record. A roster that was deleted and is updated now is
  // reported as new, not as updated.
  const bool was_deleted = before.is_deleted();
  roster->SetRoster(entry, GetBoardId(), m_MeetKey);
  (was_deleted ? rosters.newItems : rosters.updatedItems).push_back(roster);
}

// States are matched by position, not by page: with two kept and three in the update, the first
// two are overwritten and the third is appended.
void CQVMeet::MergeVideoStates(const ActionObject& update, EventList& events) {
  for (int i = 0; i < update.video_state_size(); ++i) {
    const ActionVideoState& state = update.video_state(i);
    if (i < m_MeetContent->video_state_size()) {
      *m_MeetContent->mutable_video_state(i) = state;
    } else {
      *m_MeetContent->add_video_state() = state;
    }
    // While a change of our own waits for its answer, the state is still kept above but not
    // reported, and this goes for the states of other pages too.
    if (!m_PendingVideoStateId.empty()) {
      QV_LOG_INFO("ignore video status change while waiting for my last change id=%s", m_PendingVideoStateId.c_str());
      continue;
    }
    CQVPagePtr page = GetPage(state.page_sequence(), std::string());
    if (!page) continue;
    MEET_UPDATE_LOG("sending MEET_VIDEO_STATUS_UPDATE event, status = [%llu], timestamp=[%llu]",
                    static_cast<ULL>(state.status()), static_cast<ULL>(state.action_timestamp()));
    PropertyMap properties{{"page_id", CQVVariant(page->GetId())},
                           {"status", CQVVariant(static_cast<int64_t>(state.status()))},
                           {"timestamp", CQVVariant(static_cast<int64_t>(state.action_timestamp()))}};
    CQVObjectUtility::AddObjectEvent("MEET_VIDEO_STATUS_UPDATE", &properties, events);
  }
}

// The audio and video events come in pairs from this one configuration. The kept one is
// overwritten last, because the tests for start, change and end read it.
void CQVMeet::MergeAudioConf(const ActionObject& update, EventList& events) {
  if (!update.has_audio_conf()) return;
  const AudioConf& conf = update.audio_conf();
  const AudioConf& kept = m_MeetContent->audio_conf();
  // A deleted configuration stays stored, so its presence alone does not mean a running
  // conference; a new one after it counts as a start, not an update.
  const bool active = m_MeetContent->has_audio_conf() && !kept.is_deleted();
  if (conf.is_deleted()) {
    if (active) {
      MEET_UPDATE_LOG("sending MEET_AUDIO_CONF_ENDED or MEET_VIDEO_CONF_ENDED event");
      CQVObjectUtility::AddObjectEvent("MEET_AUDIO_CONF_ENDED", nullptr, events);
      CQVObjectUtility::AddObjectEvent("MEET_VIDEO_CONF_ENDED", nullptr, events);
    }
    *m_MeetContent->mutable_audio_conf() = conf;
    return;
  }
  PropertyMap properties{{"conf_id", CQVVariant(conf.conf_id())},
                         {"server_address", CQVVariant(conf.server_addr())},
                         {"server_url", CQVVariant(conf.server_url())},
                         {"port", CQVVariant(static_cast<int64_t>(conf.port()))},
                         {"token", CQVVariant(conf.token())}};
  if (!active) {
    MEET_UPDATE_LOG("sending MEET_AUDIO_CONF_STARTED or MEET_VIDEO_CONF_STARTED event");
    CQVObjectUtility::AddObjectEvent("MEET_AUDIO_CONF_STARTED", &properties, events);
    // The token and addresses go out in the event properties; the log lines here name only the
    // events.
    CQVObjectUtility::AddObjectEvent("MEET_VIDEO_CONF_STARTED", &properties, events);
  } else if (conf.conf_id() != kept.conf_id() || conf.server_addr() != kept.server_addr() ||
             conf.server_url() != kept.server_url() || conf.port() != kept.port() || conf.token() != kept.token()) {
    MEET_UPDATE_LOG("sending MEET_AUDIO_CONF_UPDATED or MEET_VIDEO_CONF_UPDATED event");
    CQVObjectUtility::AddObjectEvent("MEET_AUDIO_CONF_UPDATED", &properties, events);
    CQVObjectUtility::AddObjectEvent("MEET_VIDEO_CONF_UPDATED", &properties, events);
  }
  *m_MeetContent->mutable_audio_conf() = conf;
}

void CQVMeet::MergeDesktopShareConf(const ActionObject& update, EventList& events) {
  if (!update.has_ds_conf()) return;
  const DesktopShareConf& conf = update.ds_conf();
  const DesktopShareConf& kept = m_MeetContent->ds_conf();
  const bool active = m_MeetContent->has_ds_conf() && !kept.is_deleted();
  // The conference token is a credential: it reaches the model layer in the
  // event, never a log.
  PropertyMap properties{{"conf_id", CQVVariant(conf.conf_id())},
                         {"server_address", CQVVariant(conf.server_addr())},
                         {"server_ip", CQVVariant(conf.server_ip())},
                         {"server_url", CQVVariant(conf.server_url())},
                         {"port", CQVVariant(static_cast<int64_t>(conf.port()))},
                         {"token", CQVVariant(conf.token())}};
  // Stays null when there is nothing to start or update: the same configuration again, or an end,
  // which is queued directly and carries no properties.
  const char* event = nullptr;
  if (conf.is_deleted()) {
    if (active) {
      MEET_UPDATE_LOG("sending MEET_DS_CONF_ENDED event");
      CQVObjectUtility::AddObjectEvent("MEET_DS_CONF_ENDED", nullptr, events);
    }
  } else if (!active) {
    event = "MEET_DS_CONF_STARTED";
  } else if (conf.conf_id() != kept.conf_id() || conf.server_addr() != kept.server_addr() ||
             conf.server_ip() != kept.server_ip() || conf.server_url() != kept.server_url() ||
             conf.port() != kept.port() || conf.token() != kept.token()) {
    event = "MEET_DS_CONF_UPDATED";
  }
  if (event) {
    MEET_UPDATE_LOG("sending %s event, confid=[%s], serveraddr=[%s], serverip=[%s], serverurl=[%s], serverport=[%llu]",
                    event, conf.conf_id().c_str(), conf.server_addr().c_str(), conf.server_ip().c_str(),
                    conf.server_url().c_str(), static_cast<ULL>(conf.port()));
    CQVObjectUtility::AddObjectEvent(event, &properties, events);
  }
  *m_MeetContent->mutable_ds_conf() = conf;
}

// Keeps the newest state per page and tells whether this one was newer. A page seen for the first
// time gets an empty slot, so its state is taken; with revision 3 kept, another 3 is refused and 4
// replaces it.
bool CQVMeet::KeepDesktopShareState(const DesktopShareState& state) {
  std::unique_ptr<DesktopShareState>& kept = m_DesktopShareStateMap[state.page_sequence()];
  if (kept && kept->revision() >= state.revision()) return false;
  kept = std::make_unique<DesktopShareState>(state);
  return true;
}

void CQVMeet::MergeDesktopShareStates(const ActionObject& update, EventList& events) {
  const int count = update.ds_state_size();
  for (int i = 0; i < count; ++i) {
    const DesktopShareState& state = update.ds_state(i);
    QV_LOG_INFO("update ds status, id=%s, page_sequence=%llu, status=%d, isDeleted=%d", state.id().c_str(),
                static_cast<ULL>(state.page_sequence()), state.status(), state.is_deleted());
    // Sequence 0 names no page; skipping it here also keeps it from taking a slot in the map.
    if (state.page_sequence() == 0) continue;
    if (!KeepDesktopShareState(state)) {
      QV_LOG_WARN("ignore this ds state");
      continue;
    }
    CQVPagePtr page = GetPage(state.page_sequence(), std::string());
    // A page that is not here yet is still reported, under an id built from its sequence, whereas
    // MergeVideoStates drops the event in that case.
    const std::string page_id = page ? page->GetId() : CCacheUtil::MakeSequenceObjectId(state.page_sequence(), 0);
    MEET_UPDATE_LOG("ds status has changed to [%llu], page sequence [%llu]", static_cast<ULL>(state.status()),
                    static_cast<ULL>(state.page_sequence()));
    PropertyMap properties{{"page_id", CQVVariant(page_id)},
                           {"status", CQVVariant(static_cast<int64_t>(state.status()))}};
    CQVObjectUtility::AddObjectEvent("MEET_DS_STATUS_UPDATED", &properties, events);
    QV_LOG_INFO("DSSTATUS: DS STATE CHANGED TO [%llu]", static_cast<ULL>(state.status()));
    // Follows the status event and only when the field is present; it carries no page id.
    if (state.has_is_annotation_enabled()) {
      CQVObjectUtility::AddObjectEvent(state.is_annotation_enabled() ? "MEET_ANNOTATION_ENABLED"
                                                                      : "MEET_ANNOTATION_DISABLED",
                                       nullptr, events);
    }
  }
}

// Compares the last state before the update with the last one after it. With status 1 kept, an
// update of 0 then 1 stores both and sends nothing.
void CQVMeet::MergeRecordingStates(const ActionObject& update, EventList& events) {
  std::optional<SessionRecordingState> before;
  if (m_MeetContent->recording_state_size() > 0) {
    // Copied out, since the states appended below change which one is last.
    before = m_MeetContent->recording_state(m_MeetContent->recording_state_size() - 1);
  }
  for (const SessionRecordingState& state : update.recording_state()) *m_MeetContent->add_recording_state() = state;
  // Without new states this stays equal to the previous one, so the status comparison ends the
  // method; with none at all there is nothing to report. The very first state has no predecessor
  // and is always sent.
  std::optional<SessionRecordingState> current = before;
  if (update.recording_state_size() > 0) current = update.recording_state(update.recording_state_size() - 1);
  if (!current) return;
  QV_LOG_INFO("update recording status, id=%s, rev=%llu, status=%d", current->id().c_str(),
              static_cast<ULL>(current->revision()), current->status());
  if (before && before->status() == current->status()) return;
  MEET_UPDATE_LOG("sending MEET_RECORDING_UPDATE event, status=[%lld]", static_cast<long long>(current->status()));
  PropertyMap properties{{"status", CQVVariant(static_cast<int64_t>(current->status()))}};
  CQVObjectUtility::AddObjectEvent("MEET_RECORDING_UPDATE", &properties, events);
}

// The path for clients that only ask whether the user is in the meeting. The update is merged in
// one step, without events for its parts, and the answers go to the join-status subscribers, not
// to those of the board or the rosters.
void CQVMeet::OnMeetJoinStatusUpdate(const ActionObject& update) {
  m_MeetContent->MergeFrom(update);
  EventList events;
  ResponseList responses;
  if (update.is_deleted() || update.is_expired()) {
    CQVObjectUtility::AddObjectEvent("MEET_ENDED", nullptr, events);
    CQVObjectUtility::BuildEventResponses(m_JoinStatusSubscribers, events, responses);
    PostResponses(responses);
    return;
  }
  IQVMeetHost* host = IQVMeetHost::Get();
  const std::string user_id = host ? host->GetCurrentUserId() : std::string();
  RosterUpdate rosters;
  bool joined = false;
  for (const ActionUserRoster& entry : update.user_roster()) {
    // Without a host user_id is empty; the test for an empty id keeps entries without a user from
    // matching it.
    if (entry.user().id().empty() || entry.user().id() != user_id) continue;
    // A reference into the map: an unknown id creates an empty slot, which the lines below fill.
    CQVMeetRosterPtr& roster = m_RosterMap[entry.id()];
    if (!roster) {
      roster = NewRoster(entry);
      AddItemObject(roster);
    }
    if (entry.is_deleted()) {
      rosters.deletedItems.push_back(roster);
    } else {
      rosters.newItems.push_back(roster);
      joined = true;
    }
  }
  ParticipantsMayChange();
  // The joined or not-joined answer is given once, on the first update that gets here; later ones
  // report only roster changes. Setting m_IsInitialized also lifts one of the conditions that hold
  // OnTimer back.
  if (!m_IsInitialized) {
    CQVObjectUtility::AddObjectEvent(joined ? "MEET_STATUS_USER_DID_JOINED" : "MEET_STATUS_USER_NOT_JOINED", nullptr,
                                     events);
    CQVObjectUtility::BuildEventResponses(m_JoinStatusSubscribers, events, responses);
    m_IsInitialized = true;
  }
  ReportRosters("rosters", rosters, m_JoinStatusSubscribers, responses);
  PostResponses(responses);
}

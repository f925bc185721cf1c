// What a login answer, a rejected token and a log-out do to the object
// manager: the signed-in user installed from the answer, the last-user record,
// the reset, and the log-out made offline that the server hears of over HTTP
// at the next connection.
#include "core/meet/CQVMeet.h"
#include "core/meet/QVMeetLogMgr.h"
#include "core/objects/QVObjectMgr.h"

#include <fmt/format.h>

#include "base/QvTracerClient.h"
#include "core/cache/PBObjectMgr.h"
#include "core/interfaces/IQVHttpRequests.h"
#include "core/object/CQVObjectUtility.h"
#include "core/object/Singleton.h"
#include "core/objects/IQVCoreHost.h"
#include "core/settings/CoreSettings.h"
#include "core/user/CQVUser.h"
#include "core/util/UrlEscape.h"
#include "transport/api/QvTransportRecords.h"

namespace {

// The request id of the HTTP log-out; its completion removes the record.
constexpr char kHttpLogoutId[] = "HttpLastLogout";

}  // namespace

void QVObjectMgr::OnUserLoggedIn(CacheObject&& object) {
  const std::string user_id = object.user().id();
  if (user_id.empty()) return;
  // The answer as the cache holds it once taken.
  const CacheObject* answer = &object;
  if (m_pUser && m_userId == user_id) {
    m_pPBObjectMgr->PartialObjectUpdate(user_id, object);
    if (PBObjectPtr holder = m_pPBObjectMgr->GetPBObjectByKey(user_id)) {
      m_pPBObjectMgr->InitUserFolder(holder->GetObject());
      if (object.user().tokens_size() > 0) holder->SetUserToken(object.user().tokens(0));
      // The set-aside boards are stored as filter entries: the next load
      // skips them, and look-ups still find them.
      const std::set<int>& set_aside = m_pUser->GetSetAsideBoardIndexes();
      if (!set_aside.empty()) m_pPBObjectMgr->SaveObjectToDiskInSlices(user_id, set_aside);
    }
  } else {
    m_userId = user_id;
    // The folder first: a switch saves and drops the previous user's holders,
    // which would take the new user's along.
    m_pPBObjectMgr->SetUserFolder(user_id);
    m_pPBObjectMgr->FullObjectUpdate(user_id, std::move(object));
    PBObjectPtr holder = m_pPBObjectMgr->GetPBObjectByKey(user_id);
    m_pUser = std::make_shared<CQVUser>(holder, m_pCore);
    m_pUser->Initialize();
    if (holder) {
      answer = &holder->GetObject();
      m_pPBObjectMgr->InitUserFolder(holder->GetObject());
      // Thousands of boards take long to encode: written over later turns,
      // the set-aside ones as filter entries (see above).
      m_pPBObjectMgr->SaveObjectToDiskInSlices(user_id, m_pUser->GetSetAsideBoardIndexes());
    }
    AddObject(user_id, m_pUser);
  }
  SaveLastUser();
  AfterUserInstalled();
  MergeLoginGroup(*answer, true);
  InitGroups(true);
  if (QVMeetLogMgr* meet_logs = quorvel::Singleton<QVMeetLogMgr>::Instance()) meet_logs->FlushCachedLogs();
}

void QVObjectMgr::OnUserLoggedInWithBasicOutput(const CacheObject& object) {
  const User& answered = object.user();
  const std::string user_id = answered.id();
  if (user_id.empty()) return;
  m_userId = user_id;
  m_pPBObjectMgr->SetUserFolder(user_id);
  PBObjectPtr holder = m_pPBObjectMgr->GetPBObjectByKey(user_id);
  if (holder) {
    if (answered.tokens_size() > 0) holder->SetUserToken(answered.tokens(0));
  } else {
    CacheObject stub;
    stub.mutable_user()->set_id(user_id);
    m_pPBObjectMgr->FullObjectUpdate(user_id, stub);
    m_pPBObjectMgr->InitUserFolder(stub);
    m_pPBObjectMgr->SaveObjectToDisk(user_id, stub, false);
    holder = m_pPBObjectMgr->GetPBObjectByKey(user_id);
    if (!holder) {
      QV_LOG_ERROR("localUserPbObj is NULL");
      return;
    }
  }
  m_pUser = std::make_shared<CQVUser>(holder, m_pCore);
  m_pUser->Initialize();
  AddObject(user_id, m_pUser);
  User record;
  record.set_email(answered.email());
  record.set_id(user_id);
  if (answered.tokens_size() > 0) record.add_tokens(answered.tokens(0));
  m_pPBObjectMgr->SaveLastUserOnceCached(record);
  AfterUserInstalled();
  MergeLoginGroup(object, false);
  InitGroups(true);
}

void QVObjectMgr::OnUserLoggedInWithVerifyToken(const CacheObject& object) {
  const std::string& user_id = object.user().id();
  if (!user_id.empty() && !m_pUser) {
    OnUserLoggedInWithBasicOutput(object);
    return;
  }
  if (user_id.empty() || user_id != m_userId || !m_pUser || !m_pLastUser) return;
  const User& last = m_pLastUser->GetCacheObject().user();
  PBObjectPtr holder = m_pPBObjectMgr->GetPBObjectByKey(user_id);
  if (holder && last.tokens_size() > 0) holder->SetUserToken(last.tokens(0));
  m_pUser->SendNextRequestFromQueue();
  MergeLoginGroup(object, false);
  InitGroups(true);
}

void QVObjectMgr::UpdateLoggedInUser(const CacheObject& object) {
  // The login result merged the answer into the cache: the user reads it
  // anew and tells its subscribers what changed.
  if (m_pUser) m_pUser->OnObjectUpdate(object);
}

bool QVObjectMgr::SaveLastUser() {
  if (!m_pUser) {
    QV_LOG_ERROR("save user login data failed.");
    return false;
  }
  const User& cached = m_pUser->GetCacheObject().user();
  User record;
  record.set_id(cached.id());
  if (cached.has_type()) record.set_type(cached.type());
  if (cached.has_unique_id()) record.set_unique_id(cached.unique_id());
  if (cached.has_email()) record.set_email(cached.email());
  *record.mutable_tokens() = cached.tokens();
  *record.mutable_user_tokens() = cached.user_tokens();
  record.set_isdk_version(kIsdkVersion);
  // A new user's object may still be on its way to the disk in slices: named
  // as the last user before it is there, a crash would leave an offline start
  // an account without its binders.
  return m_pPBObjectMgr->SaveLastUserOnceCached(record);
}

void QVObjectMgr::AfterUserInstalled() {
  if (PBObjectPtr last = m_pPBObjectMgr->GetLastUser()) m_pLastUser = std::make_shared<CQVUser>(last, m_pCore);
  UpdateResourceCookie();
  if (m_pUser) m_pUser->SendNextRequestFromQueue();
}

void QVObjectMgr::MergeLoginGroup(const CacheObject& object, bool from_full_login) {
  if (!object.has_group() || object.group().id().empty()) return;
  const std::string group_id = object.group().id();
  CacheObject change;
  *change.mutable_group() = object.group();
  if (from_full_login) change.set_revision(object.group().revision());
  if (!m_pPBObjectMgr->GetPBObjectByKey(group_id)) {
    m_pPBObjectMgr->FullObjectUpdate(group_id, change);
    m_pPBObjectMgr->SaveObjectToDisk(group_id, change, false);
    return;
  }
  m_pPBObjectMgr->PartialObjectUpdate(group_id, change);
  const Group& group = object.group();
  if (!from_full_login || (!group.has_name() && group.tags_size() == 0)) return;
  QVJsonRequestMap subscribers;
  GetSubscribers(m_groupSubscribers, subscribers, group_id);
  CQVObjectUtility::EventList events;
  CQVObjectUtility::AddObjectEvent("GROUP_UPDATED", nullptr, events);
  CQVObjectUtility::ResponseList responses;
  CQVObjectUtility::BuildEventResponses(subscribers, events, responses);
  PostSdkResponses(responses);
}

void QVObjectMgr::ResetForLogout(bool keep_login_requests, bool keep_objects) {
  // The live meeting is the meet map's entry of the session key: the object
  // loaded under the meeting's board id may be another (or none).
  const std::string& meet_key = m_currentMeetSession->session_key();
  if (std::shared_ptr<CQVMeet> meet = meet_key.empty() ? nullptr : GetMeet(meet_key))
    meet->ForceCallbackMeetEnd();
  UnsubscribeAllGroups();
  // The user leaves after Clear, which answers what waits in it.
  const std::string user_id = m_userId;
  Clear(keep_login_requests, keep_objects);
  if (!user_id.empty()) {
    m_objects.erase(user_id);
    m_pPBObjectMgr->UnloadObject(user_id);
  }
}

bool QVObjectMgr::ClearLastUser() { return m_pPBObjectMgr->ClearLastUser(); }

bool QVObjectMgr::ClearLastLogout() { return m_pPBObjectMgr->ClearLastLogout(); }

void QVObjectMgr::SavePendingLogout() {
  if (!m_pUser) return;
  User record = m_pUser->GetCacheObject().user();
  record.clear_boards();
  record.clear_categories();
  record.clear_contacts();
  record.clear_groups();
  record.clear_partners();
  record.clear_agents();
  record.clear_feeds();
  record.clear_favorites();
  record.clear_mentionmes();
  record.clear_resources();
  m_pPBObjectMgr->SaveLastLogoutToDisk(record);
}

bool QVObjectMgr::SendPendingLogout() {
  User record;
  if (!m_pPBObjectMgr->LoadLastLogoutFromDisk(record)) return false;
  const std::string token = TokenOf(record);
  if (record.id().empty() || token.empty()) {
    // Nobody can end that session: kept, it would hold back every later
    // re-subscription for nothing.
    QV_LOG_WARN("pending logout without user id or token: removed");
    m_pPBObjectMgr->ClearLastLogout();
    return false;
  }
  HttpLogout(record.id(), token);
  return true;
}

void QVObjectMgr::HttpLogout(const std::string& user_id, const std::string& token) {
  if (user_id.empty() || token.empty()) return;
  IQVHttpRequests* http = IQVHttpRequests::Current();
  if (!http) return;
  QV_TPHTTPCONFIG record{};
  QvSetRecordText(record.wszUuid, kHttpLogoutId);
  QvSetRecordText(record.wszUrl, fmt::format("{}/user/logout?c_user={}&token={}", g_strDomainUrl,
                                             UrlEscape(user_id), UrlEscape(token)));
  QvSetRecordText(record.wszUserAgent, fmt::format("{}/{}", g_strAppName, m_userId));
  QvSetRecordText(record.headers[0].wszName, "Accept");
  QvSetRecordText(record.headers[0].wszValue, "application/x-protobuf");
  // The URL carries the token: only the user is logged.
  QV_LOG_INFO("HttpLogout, user id=%s", user_id.c_str());
  http->HttpGet(&record, g_pNetworkProxy, weak_from_this(), kHttpLogoutId);
}

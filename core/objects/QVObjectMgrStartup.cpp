// Start-up of the object manager: the cache version, the last user back from
// the disk cache, the user's groups, the reset of the user state, the replay
// of offline requests after a login and the cookie of HTTP requests.
#include "core/meet/QVMeetLogMgr.h"
#include "core/objects/QVObjectMgr.h"

#include <fmt/format.h>

#include <list>

#include "base/QvTracerClient.h"
#include "core/agent/QVAgentServeMgr.h"
#include "core/board/CQVInnerBoard.h"
#include "core/cache/PBObjectMgr.h"
#include "core/group/CQVGroup.h"
#include "core/interfaces/IQVResourceFiles.h"
#include "core/json/QVJsonUtility.h"
#include "core/meet/CQVMeet.h"
#include "core/object/Singleton.h"
#include "core/objects/CQVEmptyContainerObject.h"
#include "core/objects/IQVCoreHost.h"
#include "core/request/QVDetailCodes.h"
#include "core/user/CQVUser.h"

std::string QVObjectMgr::TokenOf(const User& user) { return CQVUser::TokenOf(user); }

void QVObjectMgr::CheckVersion() {
  std::string stored;
  if (!m_pPBObjectMgr->GetIsdkVersion(stored)) stored.clear();
  QV_LOG_WARN("====previous isdk version: %s, current isdk version: %s", stored.c_str(), kIsdkVersion);
  if (stored.empty()) m_pPBObjectMgr->ClearAllCacheData();
  UpdateISDKVersion();
  m_bUpgrading = stored.empty();
}

void QVObjectMgr::UpdateISDKVersion() {
  if (m_pPBObjectMgr && !m_pPBObjectMgr->SetIsdkVersion(kIsdkVersion)) QV_LOG_WARN("SetIsdkVersion failed");
}

bool QVObjectMgr::InitWithOfflineUser() {
  PBObjectPtr last = m_pPBObjectMgr->GetLastUser();
  if (!last) {
    QV_LOG_INFO("last user not found");
    QV_LOG_WARN("Invalid lastUserPtr");
    return false;
  }
  m_pLastUser = std::make_shared<CQVUser>(last, m_pCore);
  const std::string user_id = m_pLastUser->GetUserId();
  if (user_id.empty()) return false;
  m_userId = user_id;
  m_pPBObjectMgr->SetUserFolder(user_id);
  PBObjectPtr holder = m_pPBObjectMgr->GetPBObjectByKey(user_id);
  if (!holder) {
    // The version check cleared the cache, or the user never had a full one.
    CacheObject stub;
    stub.mutable_user()->set_id(user_id);
    m_pPBObjectMgr->SaveObjectToDisk(user_id, stub, false);
    holder = m_pPBObjectMgr->GetPBObjectByKey(user_id);
  }
  if (!holder) {
    QV_LOG_INFO("user object load failed or not exist");
    QV_LOG_ERROR("load last user pb data failed");
    return true;
  }
  QV_LOG_INFO("user object loaded");
  m_pPBObjectMgr->InitUserFolder(holder->GetObject());
  m_pUser = std::make_shared<CQVUser>(holder, m_pCore);
  m_pUser->Initialize();
  AddObject(user_id, m_pUser);
  UpdateResourceCookie();
  m_pUser->InitOfflineData();
  InitGroups(false);
  return true;
}

void QVObjectMgr::InitGroups(bool subscribe_server) {
  QV_LOG_INFO("subscribeServer=%d", subscribe_server ? 1 : 0);
  m_subscribedGroups.clear();
  if (!m_pUser) return;
  for (const UserGroup& entry : m_pUser->GetCacheObject().user().groups()) {
    if (entry.is_deleted()) continue;
    const Group& group = entry.group();
    const bool org = group.type() == GROUP_TYPE_ORG;
    if (entry.has_group() && org && entry.has_status() && entry.status() == GROUP_INVITED) {
      if (m_pCore) m_pCore->OnOrgInvited(group.id(), group.name());
      continue;
    }
    if (entry.has_status() && entry.status() != GROUP_MEMBER) continue;
    if (org) {
      m_orgGroupId = group.id();
      if (!subscribe_server) break;
      m_bOrgGroupSubscribed = false;
    } else if (!subscribe_server) {
      continue;
    }
    SubscribeGroup(group.id(), "", "");
  }
  if (m_orgGroupId.empty() || m_pOrgGroup) return;
  if (PBObjectPtr holder = m_pPBObjectMgr->GetPBObjectByKey(m_orgGroupId)) {
    m_pOrgGroup = std::make_shared<CQVGroup>(holder);
    AddObject(m_orgGroupId, m_pOrgGroup);
  }
}

void QVObjectMgr::Clear(bool keep_login_requests, bool keep_objects) {
  // Nothing that waits is dropped unanswered: each hears the connection is
  // gone, from the object that holds it while that object is still here.
  FailSdkRequests(keep_login_requests);
  FailObjectRequests(!keep_objects);
  m_userId.clear();
  m_orgGroupId.clear();
  m_orgMemberAlias.clear();
  m_orgGroupSequence = 0;
  m_pUser.reset();
  m_pLastUser.reset();
  m_pOrgGroup.reset();
  m_innerBoards.clear();
  m_subscribedGroups.clear();
  m_personalRoomSubscriptions.clear();
  if (!keep_login_requests) m_loginRequestSet.clear();
  // Token logins that wait stay with the login requests: the connection's
  // outcome still answers them.
  if (!keep_objects && !keep_login_requests) m_pendingLoginRequests.clear();
  if (!keep_objects) {
    m_boardSubscribers.clear();
    m_boardSubscriptionCounts.clear();
    m_subscribedBoards.clear();
    m_subscribingBoards.clear();
    m_objects.clear();
    m_replacedObjects.clear();
    m_keptForQueue.clear();
    m_meets.clear();
    *m_currentMeetSession = ActionObject();
    QVMeetLogMgr* meet_logs = quorvel::Singleton<QVMeetLogMgr>::Instance();
    if (meet_logs && !m_bDestroying) meet_logs->Reset();
  }
  m_startMeetBoards.clear();
  m_cancelledStartMeets.clear();
  FailAppResourceReads(QVDetailCode::kNoConnection, "network disconnected");
}

void QVObjectMgr::FailSdkRequests(bool keep_login_requests) {
  std::vector<JsonValuePtr> dropped;
  for (auto it = m_sdkRequests.begin(); it != m_sdkRequests.end();) {
    if (keep_login_requests && m_loginRequestSet.count(it->first)) {
      QV_LOG_INFO("has find in loginrequestset, request_id=%s", it->first.c_str());
      ++it;
      continue;
    }
    QV_LOG_INFO("not find in loginrequestset, request_id=%s", it->first.c_str());
    dropped.push_back(it->second);
    it = m_sdkRequests.erase(it);
  }
  for (const JsonValuePtr& request : dropped) {
    // A subscription was answered by its states: nothing waits on it.
    const std::string type = QVJsonUtility::GetRequestType(request);
    if (type == "SUBSCRIBE_BOARD" || type == "SUBSCRIBE_MEET_JOIN_STATUS") continue;
    PostFailedResponse(request, nullptr, QVDetailCode::kNoConnection, "network disconnected");
  }
}

void QVObjectMgr::FailObjectRequests(bool loaded_objects) {
  std::vector<QVObjectPtr> objects;
  for (const auto& [id, board] : m_innerBoards) objects.push_back(board);
  if (loaded_objects) {
    for (const auto& [id, object] : m_objects) objects.push_back(object);
    for (const auto& [key, meet] : m_meets) objects.push_back(meet);
    for (const auto& [key, container] : m_emptyContainers) objects.push_back(container);
    for (const auto& [id, replaced] : m_replacedObjects) objects.push_back(replaced);
  }
  for (const QVObjectPtr& object : objects) {
    if (object) object->FailWaitingRequests(QVDetailCode::kNoConnection, "network disconnected");
  }
}

void QVObjectMgr::AnswerWaitingRequests() {
  QV_LOG_INFO("");
  FailSdkRequests(false);
  FailAppResourceReads(QVDetailCode::kNoConnection, "network disconnected");
  FailObjectRequests(true);
  if (QVObjectPtr anonymous = GetAnonymousUser()) {
    anonymous->FailWaitingRequests(QVDetailCode::kNoConnection, "network disconnected");
  }
  if (QVAgentServeMgr* agents = quorvel::Singleton<QVAgentServeMgr>::Instance()) {
    agents->FailWaitingRequests(QVDetailCode::kNoConnection, "network disconnected");
  }
}

void QVObjectMgr::SendOfflineObjectRequests() {
  ResumeClosedBoards();
  // The offline request files are read next. The signed-in user's object, of
  // thousands of boards, may be on its way to the disk in slices: written
  // whole here, it would stall the sign-in.
  m_pPBObjectMgr->SaveAllChangedObjectsToDisk(PBObjectMgr::SlicedWrites::kLeave);
  std::list<std::string> keys;
  m_pPBObjectMgr->GetOfflinePBObjects(keys);
  for (const std::string& key : keys) {
    // A loaded object replays its own queue: a placeholder beside it would
    // send the same requests again and empty the file under it.
    if (GetObjectById(key) || IsBoardSubscribed(key)) continue;
    // A placeholder still at work knows what is answered, in flight or
    // waiting: a new one would send its file again, in-flight requests too.
    if (auto working = m_emptyContainers.find(key); working != m_emptyContainers.end()) {
      // A copy: the last answer may release it.
      std::shared_ptr<CQVEmptyContainerObject> placeholder = working->second;
      placeholder->ResumeSending();
      continue;
    }
    CacheObject offline;
    if (!m_pPBObjectMgr->LoadObjectFromDisk(key, offline, true) || offline.local_requests_size() == 0) continue;
    std::weak_ptr<QVObjectMgr> self = weak_from_this();
    auto container = std::make_shared<CQVEmptyContainerObject>(key, m_pPBObjectMgr, [self](const std::string& id) {
      if (auto manager = self.lock()) manager->ReleaseEmptyContainer(id, CacheObject());
    });
    m_emptyContainers[key] = container;
    container->SendOfflineRequests(offline);
  }
}

void QVObjectMgr::ResumeClosedBoards() {
  // Copies: an answer made inside a send may unload an object.
  std::vector<QVContainerObjectPtr> closed;
  for (const auto& [id, object] : m_objects) {
    if (object && object->IsBoard() && !IsBoardSubscribed(id) && !object->GetRequestQueue().empty()) {
      closed.push_back(object);
    }
  }
  for (const QVContainerObjectPtr& board : closed) {
    QV_LOG_INFO("closed board sends what it kept, board=%s, queued=%d", board->GetObjectId().c_str(),
                static_cast<int>(board->GetRequestQueue().size()));
    // No subscription of it is on its way to clear this.
    board->SetSubscribing(false);
    board->SendNextRequestFromQueue();
  }
}

std::string QVObjectMgr::GetHttpCookie() const {
  std::string user_id;
  std::string token;
  if (m_pLastUser) {
    user_id = m_pLastUser->GetUserId();
    token = m_pLastUser->GetToken();
  }
  if (m_pUser && (user_id.empty() || token.empty())) {
    user_id = m_pUser->GetUserId();
    token = m_pUser->GetToken();
  }
  const uint64_t user_revision = m_pUser ? m_pUser->GetCacheObject().user().revision() : 0;
  const uint64_t group_revision = m_pOrgGroup ? m_pOrgGroup->GetRevision() : 0;
  if (!user_id.empty() && !token.empty()) {
    if (m_sessionId.empty()) {
      return fmt::format("c_user={}; token={}; user.revision={}; group.revision={}; group.nomember=1;", user_id,
                         token, user_revision, group_revision);
    }
    return fmt::format("c_user={}; token={}; user.revision={}; sessionid={}; group.revision={}; group.nomember=1;",
                       user_id, token, user_revision, m_sessionId, group_revision);
  }
  if (m_sessionId.empty()) return std::string();
  return fmt::format("sessionid={}; group.revision={}; group.nomember=1;", m_sessionId, group_revision);
}

std::string QVObjectMgr::GetLastUserToken() const {
  return m_pLastUser ? m_pLastUser->GetToken() : std::string();
}

void QVObjectMgr::NotifyUserUpgrading() {
  QV_LOG_WARN("NotifyUserUpgrading");
  NotifyUserSubscribers("USER_UPGRADING", nullptr);
}

void QVObjectMgr::NotifyUserUpgradeComplete() {
  QV_LOG_WARN("NotifyUserUpgradeComplete");
  NotifyUserSubscribers("USER_UPGRADE_COMPLETE", nullptr);
}

void QVObjectMgr::UpdateResourceCookie() {
  IQVResourceFiles* resources = IQVResourceFiles::Current();
  if (!resources) return;
  resources->SetUserId(m_userId);
  resources->SetCookie(GetHttpCookie());
  resources->SetAWSELBCookie(m_loadBalancerCookie);
}

/*
 * Keeps the loaded objects, inner boards, meetings and pending SDK requests in maps and answers
 * look-ups over them. Construction installs the manager in the shared service slots and as the
 * user's host; destruction clears its state, stops the cache and withdraws only what still points
 * to it. SDK requests wait under their request id until they are removed, and answers leave as
 * JSON through the core. Unloading takes two steps when a closed board still has queued requests:
 * the board is marked as kept, and a task posted once its queue empties tries again.
 */
#include "core/objects/QVObjectMgr.h"

#include <cstdarg>
#include <cstdio>
#include <utility>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/agent/QVAgentServeMgr.h"
#include "core/board/CQVBoardMaker.h"
#include "core/board/CQVInnerBoard.h"
#include "core/cache/PBObjectMgr.h"
#include "core/group/CQVGroup.h"
#include "core/interfaces/IQVResourceFiles.h"
#include "core/interfaces/QVCoreServices.h"
#include "core/json/QVJsonUtility.h"
#include "core/meet/CQVMeet.h"
#include "core/meet/QVMeetLogMgr.h"
#include "core/object/PBObject.h"
#include "core/object/Singleton.h"
#include "core/objects/CQVEmptyContainerObject.h"
#include "core/objects/CommonFunc.h"
#include "core/objects/IQVCoreHost.h"
#include "core/objects/QVMeetHost.h"
#include "core/request/QVDetailCodes.h"
#include "core/util/CCacheUtil.h"
#include "platform/MainLoop.h"

namespace {

// The core's manager, as each interface it is found through.
template <class Interface>
Interface* FindManager() {
  // The return converts the manager to the base asked for, which may adjust the address; a null
  // manager stays null.
  return quorvel::Singleton<QVObjectMgr>::Instance();
}

// The fold over the comma operator makes one InstallLookup call per interface, from left to right.
template <class... Interfaces>
void InstallManagerLookups() {
  (Interfaces::InstallLookup(&FindManager<Interfaces>), ...);
}

}  // namespace

// The session object is made here, so GetCurrentMeetKey and OnNetworkDisconnected read it without
// a null check.
QVObjectMgr::QVObjectMgr(const std::string& cache_path, IQVCoreHost* core)
    : m_cachePath(cache_path),
      m_pCore(core),
      m_pPBObjectMgr(new PBObjectMgr(cache_path, core)),
      m_currentMeetSession(std::make_unique<ActionObject>()) {
  QVCoreServices::Install(this, this);
  QVCoreServices::InstallDispatcher(this);
  IQVUserHost::Install(this);
  // It holds nothing: it stays installed when the manager goes.
  IQVBoardMaker::Install(&CQVBoardMaker::Instance());
  // These find the manager anew at each call: installing them with every
  // manager is enough.
  InstallManagerLookups<IQVObjectHost, IQVUserLookup, IQVGroupLookup, IQVBoardLookup>();
  // A function-local static: the first manager builds it, and later ones install the same host
  // again.
  static QVMeetHost meet_host;
  IQVMeetHost::InstallManagerHost(&meet_host);
}

QVObjectMgr::~QVObjectMgr() {
  QV_LOG_INFO("QVObjectMgr::~QVObjectMgr");
  // Set before Clear, so that objects which log to a meeting while they are torn down write
  // nothing (WriteMeetLog returns at once).
  m_bDestroying = true;
  Clear(false, false);
  if (m_pPBObjectMgr) {
    // The cache is stopped while the reference is still held, and only then is the constructor's
    // reference given up. Clear ran earlier, while the cache could still be used.
    m_pPBObjectMgr->Stop();
    m_pPBObjectMgr->Release();
    m_pPBObjectMgr = nullptr;
  }
  // The agent's server outlives this manager (a log-out replaces it), but its
  // waiting requests are answered through it: they hear now that the
  // connection is gone, not later through a manager that is no more.
  QVAgentServeMgr* agents = quorvel::Singleton<QVAgentServeMgr>::Instance();
  // Once a successor is the poster, the agent's waiting requests are left alone, since they can
  // still be answered through it.
  if (agents && QVCoreServices::Poster() == this) {
    agents->FailWaitingRequests(QVDetailCode::kNoConnection, "network disconnected");
  }
  // A successor may have installed itself before this manager goes.
  if (QVCoreServices::Poster() == this) QVCoreServices::Install(nullptr, nullptr);
  if (QVCoreServices::Dispatcher() == this) QVCoreServices::InstallDispatcher(nullptr);
  if (IQVUserHost::Current() == this) IQVUserHost::Install(nullptr);
}

long QVObjectMgr::Refuse(const JsonValuePtr& request, const JsonValuePtr& response, int detail_code,
                         const char* description, bool logged) {
  // The description is an argument, not the format, so a percent sign in it does no harm.
  if (logged) QV_LOG_ERROR("%s", description);
  QVJsonUtility::SetFailedResponse(request, response, detail_code, description);
  return QV_RESULT_FAILED;
}

// The response is dereferenced at once and must not be null. Without a core the text is built and
// then dropped.
void QVObjectMgr::PostSdkResponse(JsonValuePtr response) {
  const std::string text = QVJsonUtility::WriteJson(*response);
  const std::string request_id = QVJsonUtility::GetRequestId(response);
  if (m_pCore) m_pCore->PostSdkResponse(text, request_id);
}

// When the id is empty or nothing answers to it, result is not written, so the caller must give it
// a value beforehand.
CQVVariant QVObjectMgr::GetProperty(const std::string& request_id, const std::string& object_id,
                                    const std::string& item_id, const std::string& name, long& result) {
  if (object_id.empty()) return CQVVariant();
  // The core's anonymous user comes after the loaded objects, before the rest.
  QVObjectPtr object = GetObjectById(object_id);
  if (!object) {
    auto anonymous = std::dynamic_pointer_cast<QVContainerObject>(GetAnonymousUser());
    if (anonymous && anonymous->GetObjectId() == object_id) object = anonymous;
  }
  // Asks the loaded objects once more, in vain, and then the inner boards and the live meetings.
  if (!object) object = FindRoutingTarget(object_id);
  if (object) return object->GetProperty(request_id, object_id, item_id, name, result);
  QV_LOG_WARN("QVObject not found, id=%s", object_id.c_str());
  return CQVVariant();
}

// The order decides which object answers when an id occurs in several maps: a loaded object hides
// an inner board, and both hide a live meeting.
QVObjectPtr QVObjectMgr::FindRoutingTarget(const std::string& id) {
  if (id.empty()) return nullptr;
  if (QVContainerObjectPtr object = GetObjectById(id)) return object;
  if (CQVInnerBoardPtr inner = GetInnerBoard(id)) return inner;
  auto meet = FindLiveMeetByBoardId(id);
  return meet == m_meets.end() ? nullptr : meet->second;
}

QVContainerObjectPtr QVObjectMgr::GetObjectById(const std::string& id) {
  if (id.empty()) return nullptr;
  auto it = m_objects.find(id);
  return it == m_objects.end() ? nullptr : it->second;
}

// An id that is not loaded and an object of another type both give null; a caller that must tell
// them apart has to use GetObjectById.
std::shared_ptr<CQVBoard> QVObjectMgr::GetBoardById(const std::string& id) {
  return std::dynamic_pointer_cast<CQVBoard>(GetObjectById(id));
}

std::shared_ptr<CQVGroup> QVObjectMgr::GetGroupById(const std::string& id) {
  return std::dynamic_pointer_cast<CQVGroup>(GetObjectById(id));
}

// Nothing is merged: an object held in two maps, such as a live meeting also loaded under its
// board id, is listed once for each.
std::vector<std::pair<std::string, QVContainerObjectPtr>> QVObjectMgr::GetAllContainers() const {
  std::vector<std::pair<std::string, QVContainerObjectPtr>> all(m_objects.begin(), m_objects.end());
  for (const auto& [id, board] : m_innerBoards) all.emplace_back("inner " + id, board);
  for (const auto& [key, meet] : m_meets) all.emplace_back("meet " + key, meet);
  for (const auto& [key, placeholder] : m_emptyContainers) all.emplace_back("placeholder " + key, placeholder);
  for (const auto& [id, replaced] : m_replacedObjects) all.emplace_back("replaced " + id, replaced);
  return all;
}

// A holder already in the cache wins, and object is then ignored. It only fills a new holder,
// which joins the cache before the board is built, so that a later look-up of the id finds the
// same holder.
std::shared_ptr<CQVBoard> QVObjectMgr::CreateBoardObject(const std::string& board_id, const CacheObject& object) {
  PBObjectPtr holder = m_pPBObjectMgr->GetPBObjectByKey(board_id);
  if (!holder) {
    holder = std::make_shared<PBObject>(board_id, m_pPBObjectMgr);
    holder->SetObject(object, false);
    m_pPBObjectMgr->AddPBObject(board_id, holder);
  }
  auto board = std::make_shared<CQVBoard>(holder);
  board->InitOfflineData();
  return board;
}

void QVObjectMgr::AddObject(const std::string& id, const QVContainerObjectPtr& object) {
  if (id.empty() || !object) return;
  m_objects[id] = object;
}

size_t QVObjectMgr::RemoveObject(const std::string& id) { return id.empty() ? 0 : m_objects.erase(id); }

bool QVObjectMgr::IsHeld(const std::string& id, const QVContainerObjectPtr& object) const {
  if (!object) return false;
  // Objects that are no boards need no subscription to stay: groups and users are held, and
  // anything else may go.
  if (!object->IsBoard()) return object->IsGroup() || object->IsUser();
  // A live meeting hears its pushes as the object loaded under its binder's
  // id: it stays while it is live, whether or not its binder is open. The
  // personal room's object is its watch's.
  return IsBoardSubscribed(id) || IsLiveMeetOf(id, object) ||
         (!m_personalRoomSubscriptions.empty() && IsPersonalRoomBoard(id));
}

// Safe to call again for an object that stays: a held one is left as it is, and one with queued
// requests is just marked again.
void QVObjectMgr::UnloadObject(const std::string& id) {
  QVContainerObjectPtr object = GetObjectById(id);
  if (!object || IsHeld(id, object)) return;
  // Its queued requests still need the object to answer them; it goes when
  // they are answered.
  if (const size_t queued = object->GetRequestQueue().size()) {
    QV_LOG_INFO("pending request count=%d, board=%s", static_cast<int>(queued), id.c_str());
    // The mark is a weak pointer; what keeps the object alive is its entry in m_objects, which
    // stays.
    m_keptForQueue[id] = object;
    return;
  }
  QV_LOG_INFO("object id=%s", id.c_str());
  // The local pointer outlives both erases, so the object cannot be destroyed before the cache has
  // been told to unload the id.
  m_keptForQueue.erase(id);
  m_objects.erase(id);
  m_pPBObjectMgr->UnloadObject(id);
}

// Containers that were not kept for their queue leave at the first test. Without a main loop
// nothing is posted and the mark stays.
void QVObjectMgr::OnQueueEmptied(const std::string& object_id) {
  if (m_keptForQueue.count(object_id) == 0) return;
  std::shared_ptr<MainLoop> loop = MainLoop::Current();
  if (!loop) return;
  // Not inside the object's own answer handling, which unloading would end.
  loop->Post([self = weak_from_this(), object_id] {
    if (auto manager = self.lock()) manager->ReleaseKeptForQueue(object_id);
  });
}

void QVObjectMgr::ReleaseKeptForQueue(const std::string& board_id) {
  auto kept = m_keptForQueue.find(board_id);
  if (kept == m_keptForQueue.end()) return;
  const QVContainerObjectPtr object = kept->second.lock();
  // The mark goes before the retry, because UnloadObject sets it anew if requests were queued
  // between the post and this task.
  m_keptForQueue.erase(kept);
  // Whatever took the binder's place since (a meeting started on it, which
  // took over its queue) is not the binder kept: it stays.
  if (object && object == GetObjectById(board_id)) UnloadObject(board_id);
}

// An expired mark locks to null and would equal a null object, but the cast to CQVMeet then fails
// before object is dereferenced.
bool QVObjectMgr::IsEndedMeetKeptForQueue(const std::string& board_id, const QVContainerObjectPtr& object,
                                          const PBObjectPtr& holder) const {
  auto kept = m_keptForQueue.find(board_id);
  return holder && kept != m_keptForQueue.end() && kept->second.lock() == object &&
         std::dynamic_pointer_cast<CQVMeet>(object) && object->GetPBObject() == holder && !IsHeld(board_id, object);
}

// All three must be zero before an entry goes: callers waiting for answers, subscriptions and
// queued requests. The entries that remain keep their order, oldest first.
void QVObjectMgr::PruneReplacedObjects() {
  std::erase_if(m_replacedObjects, [](const auto& entry) {
    const QVContainerObjectPtr& replaced = entry.second;
    return !replaced || (replaced->WaitingRequestCount() == 0 && replaced->SubscriptionCount() == 0 &&
                         replaced->GetRequestQueue().empty());
  });
}

bool QVObjectMgr::IsBoardSubscribed(const std::string& board_id) const {
  auto it = m_boardSubscriptionCounts.find(board_id);
  // A count of 0 left in the map means the same as no entry: not subscribed.
  return it != m_boardSubscriptionCounts.end() && it->second != 0;
}

// The map holds watchers too, under a prefix: "K1" finds the live meeting, "MEETSTATUS_K1" the
// join-status watcher of the same session.
std::shared_ptr<CQVMeet> QVObjectMgr::GetMeet(const std::string& key) const {
  auto it = m_meets.find(key);
  return it == m_meets.end() ? nullptr : it->second;
}

std::shared_ptr<CQVInnerBoard> QVObjectMgr::GetInnerBoard(const std::string& id) const {
  if (id.empty()) return nullptr;
  auto it = m_innerBoards.find(id);
  return it == m_innerBoards.end() ? nullptr : it->second;
}

std::shared_ptr<IQVEntryBoard> QVObjectMgr::GetLoadedBoard(const std::string& id) { return GetBoardById(id); }

void QVObjectMgr::AddInnerBoard(const std::shared_ptr<IQVEntryBoard>& board) {
  // Null and a board of any other type both cast to null and are ignored.
  std::shared_ptr<CQVInnerBoard> inner = std::dynamic_pointer_cast<CQVInnerBoard>(board);
  if (inner) m_innerBoards[inner->GetObjectId()] = inner;
}

void QVObjectMgr::RemoveInnerBoard(const std::string& id) { m_innerBoards.erase(id); }

QVObjectPtr QVObjectMgr::GetAnonymousUser() const { return m_pCore ? m_pCore->GetAnonymousUser() : nullptr; }

void QVObjectMgr::SetAnonymousUser(QVObjectPtr user) {
  if (m_pCore) m_pCore->SetAnonymousUser(std::move(user));
}

bool QVObjectMgr::AddSdkRequest(JsonValuePtr request) {
  const std::string request_id = QVJsonUtility::GetRequestId(request);
  if (request_id.empty()) {
    QV_LOG_ERROR("empty request id");
    return false;
  }
  // The id was read beforehand because emplace may move request away even when the key is taken.
  // Only this function's own pointer is lost then, and the first request stays.
  if (!m_sdkRequests.emplace(request_id, std::move(request)).second) {
    QV_LOG_WARN("SdkRequest already exists, request_id=%s", request_id.c_str());
    return false;
  }
  return true;
}

JsonValuePtr QVObjectMgr::FindSdkRequestById(const std::string& request_id) const {
  // An empty id is a quiet miss, while an unknown one is logged.
  if (request_id.empty()) return nullptr;
  auto it = m_sdkRequests.find(request_id);
  if (it == m_sdkRequests.end()) {
    QV_LOG_WARN("SdkRequest not found, request_id=%s", request_id.c_str());
    return nullptr;
  }
  return it->second;
}

bool QVObjectMgr::RemoveSdkRequest(const std::string& request_id) {
  if (request_id.empty()) {
    QV_LOG_ERROR("empty request id");
    return false;
  }
  if (m_sdkRequests.erase(request_id) == 0) {
    QV_LOG_WARN("SdkRequest not found, request_id=%s", request_id.c_str());
    return false;
  }
  return true;
}

// A second subscription with the same request id replaces the first, so one request counts once
// per object. The id is read before request is moved into the map.
void QVObjectMgr::AddSubscriber(SubscriberMap& map, const std::string& object_id, JsonValuePtr request,
                                JsonValuePtr response) {
  const std::string request_id = QVJsonUtility::GetRequestId(request);
  map[object_id][request_id] = {std::move(request), std::move(response)};
}

void QVObjectMgr::RemoveSubscriber(SubscriberMap& map, const std::string& object_id, const JsonValuePtr& request) {
  auto it = map.find(object_id);
  if (it == map.end()) return;
  it->second.erase(QVJsonUtility::GetRequestId(request));
  if (it->second.empty()) map.erase(it);
}

// Merges into out: entries already there stay, except those with the same request id, which are
// overwritten.
void QVObjectMgr::GetSubscribers(const SubscriberMap& map, QVJsonRequestMap& out, std::string object_id) {
  auto it = map.find(object_id);
  if (it == map.end()) return;
  for (const auto& [request_id, pair] : it->second) out[request_id] = pair;
}

long QVObjectMgr::PostSdkResponses(const std::vector<JsonValuePtr>& responses) {
  for (const JsonValuePtr& response : responses) PostSdkResponse(response);
  return 0;
}

void QVObjectMgr::PostFailedResponse(JsonValuePtr request, JsonValuePtr response, int detail_code,
                                     const std::string& description) {
  // A caller without a response document gets a fresh one, since PostSdkResponse needs an object
  // to write.
  if (!response) response = std::make_shared<Json::Value>();
  QVJsonUtility::SetFailedResponse(request, response, detail_code, description);
  PostSdkResponse(response);
}

void QVObjectMgr::WriteMeetLog(const std::string& meet_key, const char* format, const char* function, int line, ...) {
  if (m_bDestroying) return;
  char text[1024];
  va_list args;
  // The variable arguments begin after line, the last named parameter, not after format.
  va_start(args, line);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  std::string entry = std::string(" ") + function + " [line# " + std::to_string(line) + "] :> " + text;
  if (entry.size() >= sizeof(text)) entry.resize(sizeof(text) - 1);
  QV_LOG_INFO("meet log, key=%s:%s", meet_key.c_str(), entry.c_str());
  if (QVMeetLogMgr* meet_logs = quorvel::Singleton<QVMeetLogMgr>::Instance()) {
    meet_logs->AppendLog(entry, "ISDK", meet_key, false);
  }
}

std::string QVObjectMgr::GetCurrentMeetKey() const { return m_currentMeetSession->session_key(); }

void QVObjectMgr::OnNetworkDisconnected() {
  const std::string& board_id = m_currentMeetSession->board_id();
  // An empty board id means that no meeting is current; a deleted session has nothing left to
  // tell.
  if (board_id.empty() || m_currentMeetSession->is_deleted()) return;
  // A plain binder loaded under the id fails the cast, so only a meeting object hears of the drop.
  auto meet = std::dynamic_pointer_cast<CQVMeet>(GetObjectById(board_id));
  if (meet && !meet->IsLeaving()) meet->OnMeetDisconnected();
}

void QVObjectMgr::ReleaseEmptyContainer(const std::string& key, const CacheObject& object) {
  // Saved before the erase, which may destroy the container and with it data that object refers
  // to.
  m_pPBObjectMgr->SaveOfflineRequests(key, object);
  m_emptyContainers.erase(key);
}

// The registry is keyed by name, so when a later manager registers, its functions replace those
// bound to this one.
void QVObjectMgr::RegisterCommonFunctions() {
  if (m_bCommonFuncRegistered) return;
  m_bCommonFuncRegistered = true;
  CommonFunc* functions = quorvel::Singleton<CommonFunc>::Instance();
  if (!functions) return;
  functions->RegisterFunction(
      "SUBSCRIBE_BOARD",
      [this](JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
        return SubscribeBoard(params, request, response);
      },
      [this](ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) {
        // The handler takes these by reference and so needs variables. Null in both tells it that
        // no SDK request waits for the answer.
        JsonValuePtr no_request;
        JsonValuePtr no_response;
        OnSubscribeBoardCallback(response, request, tag, no_request, no_response);
      },
      this);
}

bool QVObjectMgr::IsNetworkConnected() const {
  return m_pCore && m_pCore->IsConnectionUp();
}

bool QVObjectMgr::IsUserOnline() { return m_pCore && m_pCore->IsUserOnline(); }

uint64_t QVObjectMgr::GetServerTime() {
  // Without a core no clock offset is known, and the local time is used as it is.
  return m_pCore ? m_pCore->GetServerTime() : CCacheUtil::GetCurrentTimeMillis();
}

// This overload reads the user subscriptions only; boards and groups have getters of their own.
void QVObjectMgr::GetSubscribers(const std::string& object_id, QVJsonRequestMap& out) {
  GetSubscribers(m_userSubscribers, out, object_id);
}

long QVObjectMgr::DownloadResource(const std::string& key, const std::string& url, std::string& path,
                                   quorvel::internal_sdk_core::IResourcesManagerDelegateWeakPtr delegate) {
  IQVResourceFiles* resources = IQVResourceFiles::Current();
  // Here path is left as it was and the delegate hears nothing, so the caller must act on the
  // result.
  if (!resources) return QV_RESULT_FAILED;
  // Progress is asked for: each requester tells those of its reads that want it.
  return resources->DownloadResource(key, url, std::string(), path, 1, std::move(delegate));
}

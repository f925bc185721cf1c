/*
 * Adds the session state of a live meeting to the board it is built on. Requests, responses,
 * property reads and board content pass on to CQVBoard, while SetMeetContent replaces the session
 * copy as a whole. The own participant is found on each call through the object manager's session
 * id and is not stored.
 */
#include "meet/CQVMeet.h"

#include "QvTracerClient.h"
#include "base/Singleton.h"
#include "boarddef.pb.h"
#include "objects/QVObjectMgr.h"

CQVMeet::CQVMeet(PBObjectPtr cached) : CQVBoard(std::move(cached)), m_MeetContent(std::make_unique<ActionObject>()) {
  QV_LOG_INFO("create new CQVMeet instance");
}

void CQVMeet::OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) {
  CQVBoard::OnClientResponse(response, request, tag);
}

// The meeting is a timer sink, so a timer left running could still call into the destroyed object.
CQVMeet::~CQVMeet() {
  if (m_MeetTimer) m_MeetTimer->Cancel();
}

// Until the meeting serves requests of its own they fall back to the board,
// as those of a meeting that is not initialised do.
long CQVMeet::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  return CQVBoard::HandleSdkRequest(std::move(params), request, response);
}

long CQVMeet::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                              JsonValuePtr& response) {
  return CQVBoard::HandleRetrieveObjectListRequest(std::move(params), request, response);
}

CQVVariant CQVMeet::GetProperty(const std::string& request_id, const std::string& object_id,
                                const std::string& item_id, const std::string& name, long& result) {
  return CQVBoard::GetProperty(request_id, object_id, item_id, name, result);
}

void CQVMeet::SetContent(const Board* content) {
  QV_LOG_INFO("");
  CQVBoard::SetContent(content);
}

std::string CQVMeet::GetMyRosterId() {
  CQVMeetRosterPtr roster = GetMyRoster();
  return roster ? roster->GetRoster().id() : std::string();
}

// The session object is emptied in place and not released, because GetMeetContent dereferences it
// without a check.
void CQVMeet::Clear() {
  m_MeetContent->Clear();
  m_MeetKey.clear();
  m_PresenterRosterId.clear();
  m_HostRosterId.clear();
  m_DesktopShareStateMap.clear();
  m_RosterMap.clear();
  m_InviteeRosterMap.clear();
  m_IsInitialized = false;
  m_IsLeaving = false;
  CQVBoard::Clear();
}

int CQVMeet::GetMyAccessType() { return BOARD_READ_WRITE; }

void CQVMeet::OnResourceUploadProgress(const std::string& uuid, long current, long total, ClientRequestPtr,
                                       ClientResponsePtr, CQVResponseTagPtr) {
  QV_LOG_INFO("uuid=%s, %ld/%ld", uuid.c_str(), current, total);
}

void CQVMeet::OnResourceUploadReady(const std::string& uuid, const std::string&, ClientRequestPtr, ClientResponsePtr,
                                    CQVResponseTagPtr) {
  QV_LOG_INFO("uuid=%s", uuid.c_str());
}

void CQVMeet::OnResourceUploadError(const std::string& uuid, int error, uint32_t code_type, const std::string&,
                                    ClientRequestPtr, ClientResponsePtr, CQVResponseTagPtr) {
  QV_LOG_INFO("uuid=%s, error=%d, codeType=%u", uuid.c_str(), error, code_type);
}

void CQVMeet::OnTimer(quorvel::CUIThreadTimer* /*timer*/) {}

// Clear must come first, as MergeFrom appends to repeated fields: two sessions of two rosters each
// would add up to four. The argument must not be this meeting's own content, which Clear would
// empty before the copy. The meeting counts as not initialised afterwards.
void CQVMeet::SetMeetContent(const ActionObject& session) {
  Clear();
  m_MeetContent->MergeFrom(session);
}

// The cast of an empty pointer is null too, so a meeting without an owner needs no separate check.
std::shared_ptr<CQVMeet> CQVMeet::GetMeetPtr() { return std::dynamic_pointer_cast<CQVMeet>(weak_from_this().lock()); }

CQVMeetRosterPtr CQVMeet::GetMyRoster() {
  QVObjectMgr* manager = quorvel::Singleton<QVObjectMgr>::Instance();
  const std::string roster_id = manager ? manager->GetSessionId() : std::string();
  if (roster_id.empty()) {
    QV_LOG_ERROR("current user roster id is empty");
    return nullptr;
  }
  auto it = m_RosterMap.find(roster_id);
  // Deleted rosters stay in the map, so finding the id is not enough.
  if (it == m_RosterMap.end() || !it->second || it->second->GetRoster().is_deleted()) return nullptr;
  return it->second;
}

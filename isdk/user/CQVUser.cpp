/*
 * Maintains the signed-in user's current view of its record and finds its boards and categories.
 * SetServerObject and UpdateCurrentObject decide whether that view is the server's object itself
 * or a copy with the waiting offline changes merged in. Id and revision are read through
 * GetCacheObject, so they follow the same choice. The board lookups filter the user's maps and
 * append to the caller's vector without clearing it.
 */
#include "user/CQVUser.h"

#include "base/QVContentKit.h"
#include "base/QVCoreServices.h"
#include "base/QVRequestTable.h"
#include "boarddef.pb.h"
#include "cache/PBObject.h"
#include "group/CQVUserBoard.h"
#include "group/CQVUserBoardCategory.h"
#include "group/CQVUserCallLog.h"
#include "group/CQVUserContact.h"
#include "group/CQVUserGroup.h"
#include "group/CQVUserTag.h"
#include "group/IBoardCategory.h"
#include "meet/CQVPeriodicMeetHandler.h"

CQVUser::CQVUser() : m_MergedObject(std::make_unique<CacheObject>()) {}

// Delegating first makes m_MergedObject exist before SetServerObject computes the view. The holder
// is moved into the member before its object's address is taken, so the user itself keeps that
// object alive. A null holder leaves no current object, and reads then see an empty record.
CQVUser::CQVUser(PBObjectPtr holder, quorvel::internal_sdk_core::CQVSDKCore* core) : CQVUser() {
  m_pPBObject = std::move(holder);
  m_pSDKCore = core;
  if (m_pPBObject) SetServerObject(&m_pPBObject->GetObject());
  m_pPeriodicMeetHandler = std::make_unique<CQVPeriodicMeetHandler>(core);
}

// The timer deletes itself after Cancel, so deleting it here too would free it twice.
CQVUser::~CQVUser() {
  if (m_UISessionTimer) {
    m_UISessionTimer->Cancel();
    m_UISessionTimer = nullptr;
  }
}

void CQVUser::OnClientResponse(ClientResponsePtr&, ClientRequestPtr&, CQVResponseTagPtr&) {
  // The user has sent no server request of its own yet.
}

long CQVUser::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  static const QVRequestTable<CQVUser> table("Unsupported request type [%s] in User object", {});
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVUser::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                              JsonValuePtr& response) {
  return HandleSdkRequest(params, request, response);
}

CQVVariant CQVUser::GetProperty(const std::string&, const std::string&, const std::string&, const std::string&,
                                long& result) {
  result = QV_RESULT_FAILED;
  return CQVVariant();
}

void CQVUser::UpdateCurrentObject() {
  // Without waiting changes the view points straight at the server's object and nothing is copied.
  // It may be null here, which GetCacheObject covers.
  if (m_OfflineChanges.empty()) {
    m_pCurrentObject = m_pServerObject;
    return;
  }
  // An empty base lets waiting changes show up even when there is no server object.
  static const CacheObject kNoServerObject;
  qvkit::MergeOfflineChanges(m_pServerObject ? *m_pServerObject : kNoServerObject, m_OfflineChanges,
                             m_MergedObject.get());
  m_pCurrentObject = m_MergedObject.get();
}

void CQVUser::SetServerObject(const CacheObject* object) {
  m_pServerObject = object;
  UpdateCurrentObject();
}

uint64_t CQVUser::GetRevision() { return GetCacheObject().user().revision(); }

const std::string& CQVUser::GetObjectId() { return GetUserId(); }

// Falls back to protobuf's shared default instance, so callers get a usable reference and need no
// null check.
const CacheObject& CQVUser::GetCacheObject() const {
  return m_pCurrentObject ? *m_pCurrentObject : CacheObject::default_instance();
}

const std::string& CQVUser::GetUserId() const { return GetCacheObject().user().id(); }

CQVUserBoardCategoryPtr CQVUser::GetUserBoardCategory(uint64_t sequence) const {
  auto it = m_Categories.find(sequence);
  return it == m_Categories.end() ? nullptr : it->second;
}

void CQVUser::GetUserBoardsInCategory(IBoardCategory& category, std::vector<CQVUserBoardPtr>& boards) const {
  const uint64_t sequence = category.GetSequence();
  for (const auto& [key, board] : m_UserBoards) {
    if (!board->IsMeet() && board->GetCategory() == sequence) boards.push_back(board);
  }
}

// Uses find, so an unknown group id leaves the vector as it was and adds no empty entry to the
// map.
void CQVUser::GetUserGroupBoards(const std::string& group_id, std::vector<CQVUserBoardPtr>& boards) const {
  auto team = m_TeamBoards.find(group_id);
  if (team == m_TeamBoards.end()) return;
  for (const auto& [key, board] : team->second) {
    if (!board->IsMeet()) boards.push_back(board);
  }
}

// Transfers and the meet timer start with the requests that use them; until
// then nothing reaches these callbacks.
void CQVUser::OnTimer(quorvel::CUIThreadTimer*) {}

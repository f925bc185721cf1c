/*
 * Represents one group over the cached object its holder keeps. The constructor copies the id and
 * name once, while the id, revision and type getters read the cache on each call and so follow new
 * data. SDK requests, list requests included, take one path through a shared request table.
 */
#include "group/CQVGroup.h"

#include "base/QVCoreServices.h"
#include "base/QVRequestTable.h"
#include "base/Singleton.h"
#include "boarddef.pb.h"
#include "cache/PBObject.h"
#include "group/CQVGroupUnit.h"
#include "group/CQVGroupUser.h"
#include "group/CQVUserBoard.h"
#include "group/CQVUserGroup.h"
#include "objects/QVObjectMgr.h"

// Reads through m_pPBObject, which is already set when the body runs; a null holder leaves both
// strings empty.
CQVGroup::CQVGroup(PBObjectPtr holder) : m_pPBObject(std::move(holder)) {
  const Group& group = GetCacheObject().group();
  m_strId = group.id();
  m_strName = group.name();
}

CQVGroup::~CQVGroup() = default;

void CQVGroup::OnClientResponse(ClientResponsePtr&, ClientRequestPtr&, CQVResponseTagPtr&) {
  // The group has sent no server request of its own yet.
}

long CQVGroup::HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) {
  // Built on the first call and shared by all groups, so it must hold no state of one group; the
  // target is passed to Dispatch.
  static const QVRequestTable<CQVGroup> table("Unsupported request type [%s] in Group object", {});
  return table.Dispatch(*this, params, request, response, QVCoreServices::Poster());
}

long CQVGroup::HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                               JsonValuePtr& response) {
  return HandleSdkRequest(params, request, response);
}

CQVVariant CQVGroup::GetProperty(const std::string&, const std::string&, const std::string&, const std::string&,
                                 long& result) {
  result = QV_RESULT_FAILED;
  return CQVVariant();
}

uint64_t CQVGroup::GetRevision() { return GetCacheObject().group().revision(); }

const std::string& CQVGroup::GetObjectId() { return GetCacheObject().group().id(); }

const CacheObject& CQVGroup::GetCacheObject() const {
  // The shared default instance outlives the call, so the returned reference is valid without a
  // holder too.
  return m_pPBObject ? m_pPBObject->GetObject() : CacheObject::default_instance();
}

bool CQVGroup::IsOrganization() const { return GetCacheObject().group().type() == GROUP_TYPE_ORG; }

void CQVGroup::OnGroupSubscribed(const std::string& group_id) {
  // Without an object manager the notification is dropped.
  if (QVObjectMgr* manager = quorvel::Singleton<QVObjectMgr>::Instance()) {
    manager->NotifySubscribers(manager->m_groupSubscribers, group_id, "GROUP_SUBSCRIBED", nullptr);
  }
}

// Branding downloads start with the property reads that need them; until
// then nothing reaches these callbacks. The group uploads nothing.

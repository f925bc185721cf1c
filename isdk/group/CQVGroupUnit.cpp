/*
 * Finds a unit's record by climbing through its parents to the organisation's cached Group, then
 * searching one units list per level on the way down.
 */
#include "group/CQVGroupUnit.h"

#include "boarddef.pb.h"
#include "group/CQVGroup.h"

CQVGroupUnit::CQVGroupUnit(std::weak_ptr<CQVGroup> organization, std::weak_ptr<CQVGroupUnit> parent,
                           const GroupUnit& record)
    : CQVBoardRecordItem(record.sequence(), record.client_uuid()),
      m_pOrganization(std::move(organization)),
      m_pParent(std::move(parent)),
      m_bTopLevel(m_pParent.expired()) {}

const google::protobuf::Message* CQVGroupUnit::GetRecord() {
  // Fixed at construction, so a unit whose parent has since gone yields null instead of being
  // searched among the top-level units.
  if (m_bTopLevel) {
    CQVGroupPtr organization = m_pOrganization.lock();
    return organization ? FindRecord(organization->GetCacheObject().group().units()) : nullptr;
  }
  CQVGroupUnitPtr parent = m_pParent.lock();
  const auto* parent_record = parent ? static_cast<const GroupUnit*>(parent->GetRecord()) : nullptr;
  return parent_record ? FindRecord(parent_record->units()) : nullptr;
}

/*
 * Resolves a member or bot user to its GroupUser record and compares it with the signed-in user.
 * Both constructors try the lookup in the organisation's cached Group once; if it fails they keep
 * a copy, which GetRecord serves from then on. Otherwise each read searches the Group again by the
 * record's key.
 */
#include "group/CQVGroupUser.h"

#include "base/Singleton.h"
#include "boarddef.pb.h"
#include "group/CQVGroup.h"
#include "objects/QVObjectMgr.h"
#include "user/CQVUser.h"

namespace {

std::string OrganizationId(const std::weak_ptr<CQVGroup>& organization) {
  CQVGroupPtr group = organization.lock();
  return group ? group->GetObjectId() : std::string();
}

}  // namespace

CQVGroupUser::CQVGroupUser(std::weak_ptr<CQVGroup> organization, const GroupUser& record)
    : CQVBoardRecordItem(record.sequence(), record.client_uuid()),
      m_pOrganization(std::move(organization)),
      m_strOrganizationId(OrganizationId(m_pOrganization)) {
  // The key and m_pOrganization are set by now and m_pOwnRecord is still null, so GetRecord
  // searches the organisation.
  if (!GetRecord()) m_pOwnRecord = std::make_unique<GroupUser>(record);
}

CQVGroupUser::CQVGroupUser(std::weak_ptr<CQVGroup> organization, const GroupIntegration& integration)
    : CQVBoardRecordItem(integration.sequence(), integration.client_uuid()),
      m_pOrganization(std::move(organization)),
      m_strOrganizationId(OrganizationId(m_pOrganization)),
      m_bIntegration(true) {
  // m_bIntegration is already true here, so the search runs over the integrations.
  if (!GetRecord()) m_pOwnRecord = std::make_unique<GroupUser>(integration.user());
}

CQVGroupUser::~CQVGroupUser() = default;

uint64_t CQVGroupUser::GetSequence() {
  // A bot's record is the GroupUser inside the integration, so its sequence has to come from the
  // key, which was taken from the integration.
  return m_bIntegration ? GetRecordSequence() : CQVBoardRecordItem::GetSequence();
}

const google::protobuf::Message* CQVGroupUser::GetRecord() {
  if (m_pOwnRecord) return m_pOwnRecord.get();
  CQVGroupPtr organization = m_pOrganization.lock();
  if (!organization) return nullptr;
  const Group& group = organization->GetCacheObject().group();
  if (!m_bIntegration) return FindRecord(group.members());
  const GroupIntegration* integration = FindRecord(group.integrations());
  return integration ? &integration->user() : nullptr;
}

// Fields after the deciding one are ignored: a member with id "a" is not the user with id "b",
// even if their e-mails match.
bool CQVGroupUser::IsMyself() {
  QVObjectMgr* manager = quorvel::Singleton<QVObjectMgr>::Instance();
  const CQVUserPtr signed_in = manager ? manager->GetCurrentUser() : nullptr;
  if (!signed_in) return false;
  const User& me = signed_in->GetCacheObject().user();
  const auto* record = static_cast<const GroupUser*>(GetRecord());
  const User& member = record ? record->user() : User::default_instance();
  // The first of id, e-mail and facebook id that the member carries decides.
  if (!member.id().empty()) return member.id() == me.id();
  if (!member.email().empty()) return member.email() == me.email();
  if (!member.facebook_id().empty()) return member.facebook_id() == me.facebook_id();
  return false;
}

// One group: an organisation or a team, over the group's cached CacheObject
// (its `group` is the Group record). It turns the group's members, bot users,
// units, boards and public teams into item objects and offers member and unit
// look-ups to the rest of the core.
//
// The object manager keeps one per subscribed group under the group's id.
// Always held by shared pointer (it hands weak pointers to itself to its items
// and to its server requests). Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "base/QVContainerObject.h"
#include "base/QVListTable.h"
#include "net/CQVResourcesMgrDelegateBase.h"

class CacheObject;
class CQVGroupUnit;
class CQVGroupUser;
class CQVUserBoard;
class CQVUserGroup;
class Group;

class CQVGroup : public QVContainerObject,
                 public CQVResourcesMgrDelegateBase,
                 public std::enable_shared_from_this<CQVGroup> {
 public:
  // A group without cached object is an empty Group.
  explicit CQVGroup(PBObjectPtr holder);
  ~CQVGroup() override;

  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;
  void UpdateCurrentObject() override {}
  // Group.revision of the cached object.
  uint64_t GetRevision() override;
  void Reset() override {}
  // Group.id of the cached object.
  const std::string& GetObjectId() override;
  bool IsGroup() override { return true; }


  // The holder's cached object (an empty one without holder). Valid until
  // the holder takes new data.
  const CacheObject& GetCacheObject() const;
  // Group.type is GROUP_TYPE_ORG.
  bool IsOrganization() const;
  // "GROUP_SUBSCRIBED" to every subscription of the group id.
  void OnGroupSubscribed(const std::string& group_id);
  // Team group id -> sequence of the organisation's public teams built so far.
  std::map<std::string, uint64_t> GetTeamSequences() const { return m_TeamIndex; }

 private:
  std::string m_strId;
  std::string m_strName;
  // User.id of the member with owner access.
  std::string m_strOwnerUserId;
  PBObjectPtr m_pPBObject;
  // The unit whose member search ran last.
  std::shared_ptr<CQVGroupUnit> m_pUnitSearchScope;
  bool m_bMembersBuilt = false;
  std::map<uint64_t, std::shared_ptr<CQVGroupUser>> m_Members;
  // Units of every depth by GroupUnit.sequence.
  std::map<uint64_t, std::shared_ptr<CQVGroupUnit>> m_Units;
  // By GroupIntegration.sequence.
  std::map<uint64_t, std::shared_ptr<CQVGroupUser>> m_BotUsers;
  // By GroupBoard.sequence: integration boards and public boards.
  std::map<uint64_t, std::shared_ptr<CQVUserBoard>> m_Boards;
  // Board id -> GroupBoard.sequence.
  std::map<std::string, uint64_t> m_BoardIndex;
  // By UserGroup.sequence of Group.teams.
  std::map<uint64_t, std::shared_ptr<CQVUserGroup>> m_PublicTeams;
  // Team group id -> UserGroup.sequence.
  std::map<std::string, uint64_t> m_TeamIndex;
  // The subscriptions of the group's lists, by list name.
  QVListSubscribers m_ListSubscribers;
  bool m_bBotUsersBuilt = false;
  bool m_bIntegrationBoardsBuilt = false;
  bool m_bUnitTreeBuilt = false;
  bool m_bUnitNamesBuilt = false;
  bool m_bPublicBoardsBuilt = false;
  bool m_bPublicTeamsBuilt = false;
  // Unit client uuid -> unit name.
  std::map<std::string, std::string> m_UnitNames;
};

using CQVGroupPtr = std::shared_ptr<CQVGroup>;

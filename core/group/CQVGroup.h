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
#include <google/protobuf/repeated_ptr_field.h>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/group/CQVGroupDownloads.h"
#include "core/group/CQVGroupMemberIndex.h"
#include "core/group/IQVGroupHost.h"
#include "core/group/QVGroupSearch.h"
#include "core/interfaces/CQVResourcesMgrDelegateBase.h"
#include "core/object/CQVObjectUtility.h"
#include "core/object/QVContainerObject.h"
#include "core/object/QVListTable.h"

class CacheObject;
class CQVGroupUnit;
class CQVGroupUser;
class CQVUserBoard;
class CQVUserGroup;
class Group;
class GroupIntegration;
class GroupUnit;
class UserGroup;
struct QVPropertyRead;

namespace qvgroup {
// Whether the signed-in user, through that membership of the organisation,
// sees the board of an integration: an audience without members and units
// is everybody's; otherwise the membership's group sequence must be one of
// the audience's member sequences, or one of its units one of the
// audience's unit uuids. Nobody sees it without a membership.
bool IsIntegrationVisible(const GroupIntegration& integration, const UserGroup* membership);
}  // namespace qvgroup

class CQVGroup : public QVContainerObject,
                 public IQVGroupHost,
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

  void OnResourceDownloadReady(const std::string& key, const std::string& path, const std::string&) override;
  void OnResourceDownloadError(const std::string& key, int error, uint32_t code_type, const std::string&,
                               const std::string&) override;

  // The holder's cached object (an empty one without holder). Valid until
  // the holder takes new data.
  const CacheObject& GetCacheObject() const override;
  const Group& GetGroupRecord() const override;
  // Group.type is GROUP_TYPE_ORG.
  bool IsOrganization() const override;
  // The signed-in user is the group's owner member.
  bool IsOwner() const override;
  // The user is a member of the group: listed, not deleted, status
  // GROUP_MEMBER (an invited person is none yet).
  bool IsMember(const std::string& user_id) const override;

  // ---- Members and bot users (built on first use) ----
  void GetGroupUsers(std::vector<std::shared_ptr<CQVGroupUser>>& out) override;
  // The first member, in sequence order, whose user id is "user_id", else
  // whose e-mail is "email"; an empty argument matches nobody.
  std::shared_ptr<CQVGroupUser> GetGroupUser(const std::string& user_id, const std::string& email);
  std::shared_ptr<CQVGroupUser> GetGroupUserBySequence(uint64_t sequence) const;
  void AddGroupUser(uint64_t sequence, const std::shared_ptr<CQVGroupUser>& member);
  void GetGroupBotUsers(std::list<std::shared_ptr<CQVGroupUser>>& out) override;

  // ---- Units ----
  std::shared_ptr<CQVGroupUnit> GetGroupUnit(uint64_t sequence) const override;
  void AddGroupUnit(uint64_t sequence, const std::shared_ptr<CQVGroupUnit>& unit) override;
  void RemoveGroupUnit(uint64_t sequence) override;
  // The unit of the whole tree with that client uuid; the highest sequence
  // wins among equals.
  std::shared_ptr<CQVGroupUnit> GetGroupUnitByClientUuid(const std::string& client_uuid);
  void InitUnitNames() override;
  std::string GetUnitName(const std::string& client_uuid) const override;
  // The ids of the units below "parent" (the top when null) whose names hold
  // the lower-case keyword, whatever their case, depth first; deleted units
  // and what lies below them are skipped. Makes the unit objects missing.
  void SearchUnits(const google::protobuf::RepeatedPtrField<GroupUnit>& units,
                   const std::shared_ptr<CQVGroupUnit>& parent, const std::string& keyword,
                   std::list<std::string>& ids) override;
  // The answer of a member search: the member objects of the members the
  // response's group lists (made when missing), else 404.
  void AnswerMemberSearch(QVReply& reply, const ClientResponse& response) override;
  // The unit whose member search ran last.
  void SetCurrentUnit(const std::shared_ptr<CQVGroupUnit>& unit) override { m_pUnitSearchScope = unit; }
  const std::shared_ptr<CQVGroupUnit>& GetCurrentUnit() const override { return m_pUnitSearchScope; }

  // ---- Boards and teams ----
  // The board entry of that board id; null when absent.
  std::shared_ptr<CQVUserBoard> GetOrgPublicBoard(const std::string& board_id);
  // The organisation's board objects, public boards built first, in
  // sequence order.
  std::vector<std::shared_ptr<CQVUserBoard>> GetGroupBoards();
  // Changes of public boards that another object made (the user following
  // or leaving one), to the subscribers of "org_public_boards".
  void ReportPublicBoardChanges(const CQVObjectUpdateItem<std::shared_ptr<CQVUserBoard>>& change,
                                CQVObjectUtility::ResponseList& responses);
  // Team group id -> sequence of the organisation's public teams built so far.
  std::map<std::string, uint64_t> GetTeamSequences() const { return m_TeamIndex; }

  // ---- Server updates ----
  // The pushed CacheObject, after the holder merged it.
  void OnObjectUpdate(const CacheObject& update);
  // "GROUP_SUBSCRIBED" to every subscription of the group id.
  void OnGroupSubscribed(const std::string& group_id);

  // ---- Downloads ----
  // Asks for the file "key" at the server path; the property request waiting
  // under "request_id" is answered with the path once the file is there.
  // Its reply waits in "source", the group's own pending requests when empty.
  // QV_RESULT_ANSWERED with "path" filled when it is cached,
  // QV_RESULT_PENDING when the download runs, QV_RESULT_FAILED when it
  // cannot start. Only a running download keeps the request waiting.
  long DownloadGroupResource(const std::string& key, const std::string& server_path, const std::string& request_id,
                             const std::string& property, std::string& path, ReplySource source = {}) override;
  // Requests waiting for that key.
  size_t WaitingDownloads(const std::string& key) const;
  long GetBrandingRecordingWaterMarkPath(const std::string& request_id, std::string& path);
  long GetBrandingBinderCoverPath(const std::string& request_id, std::string& path);

 private:
  using ResponseList = CQVObjectUtility::ResponseList;

  void InitGroupUsers();
  void InitGroupBotUsers();
  void InitGroupUnits();
  void InitAllGroupUnits();
  void InitIntegrationBoards();
  void InitOrgPublicBoards();
  void InitOrgPublicTeams();
  void StoreBoard(const std::shared_ptr<CQVUserBoard>& entry, uint64_t sequence);
  // The subscribe state and group board sequence of an integration's entry.
  static void SetIntegrationState(CQVUserBoard& entry, const GroupIntegration& integration);
  void DropBoard(uint64_t sequence);
  std::shared_ptr<CQVUserGroup> MakePublicTeam(const UserGroup& record);
  void DropPublicTeam(uint64_t sequence);
  CQVVariant GetReservedProperty(const std::string& name, QVPropertyRead& read);

  // Requests.
  long HandleRetrieveListRow(const JsonRequestParameters& params, QVReply& reply);
  long HandleUnfollowOrgPublicBoardRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleRemoveGroupMemberRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleLeaveGroupRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleGroupInviteRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSearchOrgUnitRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSearchOrgMemberRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrievePropertyRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleUpdateGroupAliasRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleAddIntegrationRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleRemoveIntegrationRequest(const JsonRequestParameters& params, QVReply& reply);
  long SendIntegrationRequest(const JsonRequestParameters& params, QVReply& reply, int type, const char* tag_type);
  // Sends "group" as a request of that type on behalf of the reply.
  long SendGroupRequest(QVReply& reply, int type, const Group& group, const char* tag_type,
                        const QVClientParams& params = {});

  // Lists.
  long HandleUsersList(const JsonRequestParameters& params, QVReply& reply);
  long HandleBotUsersList(const JsonRequestParameters& params, QVReply& reply);
  long HandleUnitsList(const JsonRequestParameters& params, QVReply& reply);
  long HandleBoardsList(const JsonRequestParameters& params, QVReply& reply);
  long HandlePublicBoardsList(const JsonRequestParameters& params, QVReply& reply);
  long HandlePublicTeamsList(const JsonRequestParameters& params, QVReply& reply);

  // Merges of one update; each ends with one list change.
  void OnObjectUpdateGroupUsers(const Group& update, const QVJsonRequestMap& events, ResponseList& responses);
  void OnObjectUpdateBotUsers(const Group& update, ResponseList& responses);
  void OnObjectUpdateIntegrationBoards(const Group& update, ResponseList& responses);
  void OnObjectUpdateGroupBoards(const Group& update, const QVJsonRequestMap& events, ResponseList& responses);
  void OnObjectUpdateOrgPublicTeams(const Group& update, ResponseList& responses);
  void NotifyPublicTeamOfOrganization(const Group& update, ResponseList& responses);

  // Branding.
  long GetBrandingPath(const char* tag, const char* property, const std::string& request_id, std::string& path);

  std::string m_strId;
  std::string m_strName;
  // User.id of the member with owner access.
  std::string m_strOwnerUserId;
  PBObjectPtr m_pPBObject;
  // The unit whose member search ran last.
  std::shared_ptr<CQVGroupUnit> m_pUnitSearchScope;
  bool m_bMembersBuilt = false;
  std::map<uint64_t, std::shared_ptr<CQVGroupUser>> m_Members;
  // The members of m_Members by user id and e-mail.
  CQVGroupMemberIndex m_MemberIndex;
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
  CQVGroupDownloads m_Downloads;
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

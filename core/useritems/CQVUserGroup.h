// One team or organisation as the signed-in user sees it: a UserGroup record
// (the group, the member's status, access type, units and order number). It
// stands in the user's category list beside the board categories and lists
// the user's boards shared with the group.
//
// Its record is an entry of the user's User.groups or of an organisation's
// Group.teams (the holder kept weakly, the record's key kept), or a record of
// its own. Always held by shared pointer. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/object/CQVBoardRecordItem.h"
#include "core/object/QVListTable.h"
#include "core/useritems/IBoardCategory.h"

class CQVUserBoard;
class IQVGroupHost;
class IQVSignedInUser;
class UserGroup;

class CQVUserGroup : public CQVBoardRecordItem,
                     public IBoardCategory,
                     public std::enable_shared_from_this<CQVUserGroup> {
 public:
  // A membership of the user's User.groups.
  CQVUserGroup(std::weak_ptr<IQVSignedInUser> user, const UserGroup& record);
  // A public team of the organisation's Group.teams.
  CQVUserGroup(std::weak_ptr<IQVGroupHost> organization, const UserGroup& record);
  // A membership over a record of its own.
  explicit CQVUserGroup(std::unique_ptr<UserGroup> record);
  ~CQVUserGroup() override;

  const char* GetClassName() override { return "CQVUserGroup"; }
  const google::protobuf::Message* GetRecord() override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  // "id", "name", "members_count", "is_owner", "type", "category_type",
  // "boards_count" and "is_public_team"; other names are the record's fields.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;

  bool HasOrderNumber() override;
  float GetOrderNumber() override;
  uint64_t GetSequence() override { return CQVBoardRecordItem::GetSequence(); }
  // The name of the group in the record.
  std::string GetName() override;
  const std::string& GetId() const override { return m_strId; }
  // kOrganization for an organisation, else kTeam.
  int32_t GetCategoryType() override;
  void SetCategoryType(int32_t) override {}
  uint64_t GetCategorySequence() override { return GetSequence(); }
  uint64_t GetBoardCount() override;
  QVJsonRequestMap GetSubscribers() override;

  // Re-points a membership of the user's User.groups at that entry.
  void SetUserGroup(const UserGroup& record);
  // The id of the record's group, as it was when the record was set.
  const std::string& GetGroupId() const { return m_strGroupId; }
  // The unit ids of the membership: group_unit and the non-empty entries
  // of group_units.
  void GetGroupUnits(std::set<std::string>& units);
  // Set for the teams an organisation lists as public.
  bool IsPublicTeam() const { return m_bPublicTeam; }
  void SetPublicTeam(bool public_team) { m_bPublicTeam = public_team; }

 private:
  const UserGroup* GetUserGroup();
  // The group's object, when the object manager has it loaded.
  std::shared_ptr<IQVGroupHost> GetLoadedGroup() const;
  // The signed-in user's boards shared with the group, meetings left out, in list
  // order: by order number (0 when absent or no finite number), then by
  // sequence.
  bool GetBoards(std::vector<std::shared_ptr<CQVUserBoard>>& boards);
  long HandleRetrieveListRow(const JsonRequestParameters& params, QVReply& reply);
  long HandleBoardsList(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrievePropertyRow(const JsonRequestParameters& params, QVReply& reply);

  std::weak_ptr<IQVSignedInUser> m_pUser;
  std::weak_ptr<IQVGroupHost> m_pOrganization;
  std::unique_ptr<UserGroup> m_pOwnRecord;
  std::string m_strGroupId;
  QVListSubscribers m_Subscribers;
  bool m_bPublicTeam = false;
};

using CQVUserGroupPtr = std::shared_ptr<CQVUserGroup>;

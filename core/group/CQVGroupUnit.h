// One unit (department, office ...) of an organisation's unit tree
// (Group.units, each unit with its own units below it).
//
// Holds its organisation and its parent unit weakly and its record's key;
// its record is found anew below the parent's record (the organisation's for a
// top-level unit). Always held by shared pointer. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/object/CQVBoardRecordItem.h"

class IQVGroupHost;
class GroupUnit;
class QVReply;

class CQVGroupUnit;
using CQVGroupUnitPtr = std::shared_ptr<CQVGroupUnit>;

class CQVGroupUnit : public CQVBoardRecordItem, public std::enable_shared_from_this<CQVGroupUnit> {
 public:
  // "parent" is empty for a top-level unit.
  CQVGroupUnit(std::weak_ptr<IQVGroupHost> organization, std::weak_ptr<CQVGroupUnit> parent, const GroupUnit& record);

  const char* GetClassName() override { return "CQVGroupUnit"; }
  const google::protobuf::Message* GetRecord() override;
  long HandleSdkRequest(JsonRequestParameters params, JsonValuePtr& request, JsonValuePtr& response) override;
  long HandleRetrieveObjectListRequest(JsonRequestParameters params, JsonValuePtr& request,
                                       JsonValuePtr& response) override;
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr& request, CQVResponseTagPtr& tag) override;
  // "name", "id" (the client uuid), "org_units", "order_number", then the
  // record's fields.
  CQVVariant GetProperty(const std::string& request_id, const std::string& object_id, const std::string& item_id,
                         const std::string& name, long& result) override;

  // Makes the objects of the sub-units not yet known, and theirs, and adds
  // them to the organisation's units.
  void LoadChildUnits();

 private:
  long HandleRetrieveListRow(const JsonRequestParameters& params, QVReply& reply);
  long HandleSearchOrgUnitRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleSearchOrgMemberRequest(const JsonRequestParameters& params, QVReply& reply);
  long HandleRetrievePropertyRequest(const JsonRequestParameters& params, QVReply& reply);
  // The organisation when it is still there and an organisation.
  std::shared_ptr<IQVGroupHost> Organization() const;
  // The ids of the live sub-units' objects, after loading them.
  std::vector<std::string> ChildUnitIds();

  std::weak_ptr<IQVGroupHost> m_pOrganization;
  std::weak_ptr<CQVGroupUnit> m_pParent;
  bool m_bTopLevel;
};

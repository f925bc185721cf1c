// One unit (department, office ...) of an organisation's unit tree
// (Group.units, each unit with its own units below it).
//
// Holds its organisation and its parent unit weakly and its record's key;
// its record is found anew below the parent's record (the organisation's for a
// top-level unit). Always held by shared pointer. Main thread only.
#pragma once

#include <memory>

#include "board/CQVBoardRecordItem.h"

class CQVGroup;
class GroupUnit;

class CQVGroupUnit;
using CQVGroupUnitPtr = std::shared_ptr<CQVGroupUnit>;

class CQVGroupUnit : public CQVBoardRecordItem, public std::enable_shared_from_this<CQVGroupUnit> {
 public:
  // "parent" is empty for a top-level unit.
  CQVGroupUnit(std::weak_ptr<CQVGroup> organization, std::weak_ptr<CQVGroupUnit> parent, const GroupUnit& record);

  const char* GetClassName() override { return "CQVGroupUnit"; }
  const google::protobuf::Message* GetRecord() override;

 private:
  std::weak_ptr<CQVGroup> m_pOrganization;
  std::weak_ptr<CQVGroupUnit> m_pParent;
  bool m_bTopLevel;
};

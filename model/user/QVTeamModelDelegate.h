// What a team model's owner hears. Each method gets the calling model; member
// lists are non-empty and come, for one answer, in the order added, updated,
// removed. Every method defaults to doing nothing.
#pragma once

#include "model/entry/QVEntryBase.h"

class QVTeamMember;
class QVTeamModel;

class QVTeamModelDelegate {
 public:
  virtual ~QVTeamModelDelegate() = default;

  virtual void teamModelDidAddMembers(QVTeamModel& /*model*/, const QVEntityList<QVTeamMember>& /*members*/) {}
  virtual void teamModelDidUpdateMembers(QVTeamModel& /*model*/, const QVEntityList<QVTeamMember>& /*members*/) {}
  // Removed members have left the model already.
  virtual void teamModelDidRemoveMembers(QVTeamModel& /*model*/, const QVEntityList<QVTeamMember>& /*members*/) {}
  virtual void teamModelDidChangeOwner(QVTeamModel& /*model*/) {}
  // The team changed or its subscription (re)started.
  virtual void teamModelDidUpdate(QVTeamModel& /*model*/) {}
  // The team's subscription started; after teamModelDidUpdate.
  virtual void teamModelDidLoad(QVTeamModel& /*model*/) {}
};

// What a contact list model's owner hears. Each method gets the calling model
// and a non-empty list; for one answer of a list the three methods of that
// list come in the order created, updated, deleted. Every method defaults to
// doing nothing.
#pragma once

#include "model/entry/QVEntryBase.h"

class QVContact;
class QVContactListModel;
class QVTeam;
class QVTeamMember;

class QVContactListModelDelegate {
 public:
  virtual ~QVContactListModelDelegate() = default;

  virtual void contactListModelDidCreateContacts(QVContactListModel& /*model*/,
                                                 const QVEntityList<QVContact>& /*contacts*/) {}
  virtual void contactListModelDidUpdateContacts(QVContactListModel& /*model*/,
                                                 const QVEntityList<QVContact>& /*contacts*/) {}
  // Deleted contacts have left the model already.
  virtual void contactListModelDidDeleteContacts(QVContactListModel& /*model*/,
                                                 const QVEntityList<QVContact>& /*contacts*/) {}

  virtual void contactListModelDidCreateTeams(QVContactListModel& /*model*/, const QVEntityList<QVTeam>& /*teams*/) {}
  virtual void contactListModelDidUpdateTeams(QVContactListModel& /*model*/, const QVEntityList<QVTeam>& /*teams*/) {}
  virtual void contactListModelDidDeleteTeams(QVContactListModel& /*model*/, const QVEntityList<QVTeam>& /*teams*/) {}

  // The bot users of the user's organisation.
  virtual void contactListModelDidCreateBotMembers(QVContactListModel& /*model*/,
                                                   const QVEntityList<QVTeamMember>& /*bots*/) {}
  virtual void contactListModelDidUpdateBotMembers(QVContactListModel& /*model*/,
                                                   const QVEntityList<QVTeamMember>& /*bots*/) {}
  virtual void contactListModelDidDeleteBotMembers(QVContactListModel& /*model*/,
                                                   const QVEntityList<QVTeamMember>& /*bots*/) {}
};

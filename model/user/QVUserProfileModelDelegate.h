// What a profile model's owner hears. Each method gets the calling model;
// lists are non-empty. For one answer of a list the three methods of that
// list come in the order created, updated, deleted. Every method defaults to
// doing nothing, so an owner implements only what it needs.
#pragma once

#include "model/entry/QVEntryBase.h"

class QVAuditLog;
class QVBinder;
class QVFeed;
class QVOrgPublicBinder;
class QVTag;
class QVTeam;
class QVUserProfileModel;

class QVUserProfileModelDelegate {
 public:
  virtual ~QVUserProfileModelDelegate() = default;

  // The user's profile changed; the current user's local cache is already clear.
  virtual void userProfileModelUserUpdate(QVUserProfileModel& /*model*/) {}
  virtual void userProfileModelUserOrgUpdate(QVUserProfileModel& /*model*/) {}
  // The core has finished subscribing the user's organisation.
  virtual void userProfileModelUserOrgUpTodate(QVUserProfileModel& /*model*/) {}
  virtual void userProfileModelUserUpgrading(QVUserProfileModel& /*model*/) {}
  virtual void userProfileModelUserUpgradComplete(QVUserProfileModel& /*model*/) {}

  // The user's tags; deleted ones have left the model already.
  virtual void userProfileModelDidCreateTags(QVUserProfileModel& /*model*/, const QVEntityList<QVTag>& /*tags*/) {}
  virtual void userProfileModelDidUpdateTags(QVUserProfileModel& /*model*/, const QVEntityList<QVTag>& /*tags*/) {}
  virtual void userProfileModelDidDeleteTags(QVUserProfileModel& /*model*/, const QVEntityList<QVTag>& /*tags*/) {}

  // Binders in which the user was mentioned.
  virtual void userProfileModelDidCreateMentionMeBinder(QVUserProfileModel& /*model*/,
                                                        const QVEntityList<QVBinder>& /*binders*/) {}
  virtual void userProfileModelDidUpdateMentionMeBinder(QVUserProfileModel& /*model*/,
                                                        const QVEntityList<QVBinder>& /*binders*/) {}
  virtual void userProfileModelDidDeleteMentionMeBinder(QVUserProfileModel& /*model*/,
                                                        const QVEntityList<QVBinder>& /*binders*/) {}

  virtual void userProfileModelDidCreatedFavoriteFeeds(QVUserProfileModel& /*model*/,
                                                       const QVEntityList<QVFeed>& /*feeds*/) {}
  virtual void userProfileModelDidUpdatedFavoriteFeeds(QVUserProfileModel& /*model*/,
                                                       const QVEntityList<QVFeed>& /*feeds*/) {}
  virtual void userProfileModelDidDeletedFavoriteFeeds(QVUserProfileModel& /*model*/,
                                                       const QVEntityList<QVFeed>& /*feeds*/) {}

  // A new entry of the audit log.
  virtual void userProfileModelDidAuditLogCreated(QVUserProfileModel& /*model*/, const QVAuditLog& /*entry*/) {}

  // The organisation's public binders and teams.
  virtual void userProfileModelDidCreatedPublicBinders(QVUserProfileModel& /*model*/,
                                                       const QVEntityList<QVOrgPublicBinder>& /*binders*/) {}
  virtual void userProfileModelDidUpdatedPublicBinders(QVUserProfileModel& /*model*/,
                                                       const QVEntityList<QVOrgPublicBinder>& /*binders*/) {}
  virtual void userProfileModelDidDeletedPublicBinders(QVUserProfileModel& /*model*/,
                                                       const QVEntityList<QVOrgPublicBinder>& /*binders*/) {}
  virtual void userProfileModelDidCreatedPublicTeams(QVUserProfileModel& /*model*/,
                                                     const QVEntityList<QVTeam>& /*teams*/) {}
  virtual void userProfileModelDidUpdatedPublicTeams(QVUserProfileModel& /*model*/,
                                                     const QVEntityList<QVTeam>& /*teams*/) {}
  virtual void userProfileModelDidDeletedPublicTeams(QVUserProfileModel& /*model*/,
                                                     const QVEntityList<QVTeam>& /*teams*/) {}
};

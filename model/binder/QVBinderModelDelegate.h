// What the clients of one binder hear: the load of its subscription, its
// renames, cover and presence events, the changes of its member, tag and
// pending-invitation lists and of the handle's own folder lists. Every
// method is optional (a default that does nothing) and, but for
// binderModelDidOtherOpenBinder, names first the handle of the client told.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "model/records/QVError.h"

class QVBinderMember;
class QVBinderModel;
class QVComment;
class QVFeed;
class QVFile;
class QVFolder;
class QVSignFile;
class QVTag;
class QVTransaction;
class QVFlow;

class QVBinderModelDelegate {
 public:
  virtual ~QVBinderModelDelegate() = default;

  // ---- Load ----
  virtual void binderModelDidLoad(QVBinderModel& /*binderModel*/) {}
  virtual void binderModelLoadFailed(QVBinderModel& /*binderModel*/, const QVError& /*error*/) {}
  virtual void binderModelUpdateToDate(QVBinderModel& /*binderModel*/) {}

  // ---- Binder events ----
  virtual void binderModelDidUpdate(QVBinderModel& /*binderModel*/) {}
  virtual void binderModelCoverDidChanged(QVBinderModel& /*binderModel*/) {}
  virtual void binderModelDidOtherOpenBinder(const std::shared_ptr<QVBinderMember>& /*member*/,
                                             uint64_t /*timestamp*/) {}
  virtual void binderModelUserIsTyping(QVBinderModel& /*binderModel*/, const std::shared_ptr<QVBinderMember>& /*member*/,
                                       uint64_t /*timestamp*/) {}

  // ---- Members and tags: each list non-empty, created before updated before deleted ----
  using Members = std::vector<std::shared_ptr<QVBinderMember>>;
  using Tags = std::vector<std::shared_ptr<QVTag>>;
  virtual void binderModelDidCreateMembers(QVBinderModel& /*binderModel*/, const Members& /*members*/) {}
  virtual void binderModelDidUpdateMembers(QVBinderModel& /*binderModel*/, const Members& /*members*/) {}
  virtual void binderModelDidDeleteMembers(QVBinderModel& /*binderModel*/, const Members& /*members*/) {}
  virtual void binderModelDidCreateTags(QVBinderModel& /*binderModel*/, const Tags& /*tags*/) {}
  virtual void binderModelDidUpdateTags(QVBinderModel& /*binderModel*/, const Tags& /*tags*/) {}
  virtual void binderModelDidDeleteTags(QVBinderModel& /*binderModel*/, const Tags& /*tags*/) {}

  // ---- Pending invitations: each list non-empty, created before updated before deleted ----
  using Feeds = std::vector<std::shared_ptr<QVFeed>>;
  virtual void binderModelDidCreatePendingInvites(QVBinderModel& /*binderModel*/, const Feeds& /*invites*/) {}
  virtual void binderModelDidUpdatePendingInvites(QVBinderModel& /*binderModel*/, const Feeds& /*invites*/) {}
  virtual void binderModelDidDeletePendingInvites(QVBinderModel& /*binderModel*/, const Feeds& /*invites*/) {}

  // ---- The binder's feeds: told to every handle ----
  // Too many changes to follow: the tracked feeds were dropped; page again.
  virtual void binderModelNeedsReloadFeeds(QVBinderModel& /*binderModel*/) {}
  virtual void binderModelDidCreateFeeds(QVBinderModel& /*binderModel*/, const Feeds& /*feeds*/) {}
  virtual void binderModelDidUpdateFeeds(QVBinderModel& /*binderModel*/, const Feeds& /*feeds*/) {}
  virtual void binderModelDidDeleteFeeds(QVBinderModel& /*binderModel*/, const Feeds& /*feeds*/) {}

  // ---- The binder's comments: each list non-empty, created before updated before deleted ----
  using Comments = std::vector<std::shared_ptr<QVComment>>;
  virtual void binderModelDidCreateComments(QVBinderModel& /*binderModel*/, const Comments& /*comments*/) {}
  virtual void binderModelDidUpdateComments(QVBinderModel& /*binderModel*/, const Comments& /*comments*/) {}
  virtual void binderModelDidDeleteComments(QVBinderModel& /*binderModel*/, const Comments& /*comments*/) {}

  // ---- The handle's folder lists: told only to the handle that asked ----
  using Folders = std::vector<std::shared_ptr<QVFolder>>;
  virtual void binderModelDidCreateFolders(QVBinderModel& /*binderModel*/, const Folders& /*folders*/) {}
  virtual void binderModelDidUpdateFolders(QVBinderModel& /*binderModel*/, const Folders& /*folders*/) {}
  virtual void binderModelDidDeleteFolders(QVBinderModel& /*binderModel*/, const Folders& /*folders*/) {}

  // ---- The handle's file lists: told only to the handle that asked ----
  using Files = std::vector<std::shared_ptr<QVFile>>;
  virtual void binderModelDidCreatedFiles(QVBinderModel& /*binderModel*/, const Files& /*files*/) {}
  virtual void binderModelDidUpdatedFiles(QVBinderModel& /*binderModel*/, const Files& /*files*/) {}
  virtual void binderModelDidDeletedFiles(QVBinderModel& /*binderModel*/, const Files& /*files*/) {}
  virtual void binderModelDidFileConvertFailed(QVBinderModel& /*binderModel*/, const std::shared_ptr<QVFile>& /*file*/) {}
  virtual void binderModelDidFileConvertFinished(QVBinderModel& /*binderModel*/,
                                                 const std::shared_ptr<QVFile>& /*file*/) {}
  // The file order of a folder changed (no folder is named).
  virtual void binderModelFilesOrderDidUpdateInFolder(QVBinderModel& /*binderModel*/,
                                                      const std::shared_ptr<QVFolder>& /*folder*/) {}

  // ---- The binder's signature documents: told to every handle ----
  using SignFiles = std::vector<std::shared_ptr<QVSignFile>>;
  virtual void binderModelDidCreateSignFiles(QVBinderModel& /*binderModel*/, const SignFiles& /*files*/) {}
  virtual void binderModelDidUpdateSignFiles(QVBinderModel& /*binderModel*/, const SignFiles& /*files*/) {}
  virtual void binderModelDidDeleteSignFiles(QVBinderModel& /*binderModel*/, const SignFiles& /*files*/) {}

  // ---- Transactions and to-dos: each list non-empty, created before updated before deleted ----
  using Transactions = std::vector<std::shared_ptr<QVTransaction>>;
  virtual void binderModelDidCreateTransactions(QVBinderModel& /*binderModel*/, const Transactions& /*transactions*/) {}
  virtual void binderModelDidUpdateTransactions(QVBinderModel& /*binderModel*/, const Transactions& /*transactions*/) {}
  virtual void binderModelDidDeleteTransactions(QVBinderModel& /*binderModel*/, const Transactions& /*transactions*/) {}
  using Todos = std::vector<std::shared_ptr<QVFlow>>;
  virtual void binderModelDidCreateTodos(QVBinderModel& /*binderModel*/, const Todos& /*todos*/) {}
  virtual void binderModelDidUpdateTodos(QVBinderModel& /*binderModel*/, const Todos& /*todos*/) {}
  virtual void binderModelDidDeleteTodos(QVBinderModel& /*binderModel*/, const Todos& /*todos*/) {}
  // After the lists: the core reordered the to-dos.
  virtual void binderModelTodoOrderDidChange(QVBinderModel& /*binderModel*/) {}
};

// The folders of one open binder: for each asking client (the sender, a
// binder handle) one live list of the sub-folders of one folder, kept up to
// date from the core's pushes and told to that handle's delegate, and folder
// lookup, create and delete. The binder's shared implementation holds one.
// Item id: none; object id: the binder id. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/binder/QVSenderLists.h"
#include "model/entry/QVEntryBase.h"
#include "model/file/QVFolder.h"

class QVBinderModel;

class QVBinderFolders : public QVEntryBase {
 public:
  // The error, or the folder made.
  using FolderCompletion = std::function<void(const QVErrorOpt& error, const std::shared_ptr<QVFolder>& folder)>;

  explicit QVBinderFolders(std::string binderId);

  // folderWithUUID: the folder when the core has a folder of that id.
  std::shared_ptr<QVFolder> folderWithUUID(const std::string& folderId);
  // subFolders:sender:: a copy of the sender's list of the folder's (null:
  // the top level's) sub-folders. The list is subscribed at the first call, and
  // again for another folder object. What a push changes in it reaches the
  // sender's delegate.
  QVEntityList<QVFolder> subFolders(const std::shared_ptr<QVFolder>& folder, const std::shared_ptr<QVBinderModel>& sender);
  // Drops the lists of senders that have gone, which ends their subscriptions.
  void dropGoneSenders() { lists_.dropGoneSenders(); }
  // Absent name: error 400. A success that names no folder: error 500.
  void createFolderWithName(const std::optional<std::string>& name, const std::shared_ptr<QVFolder>& parentFolder,
                            FolderCompletion completion);
  void updateFolder(const std::shared_ptr<QVFolder>& folder, const std::optional<std::string>& name,
                    Completion completion);
  // Null folder: error 400.
  void deleteFolder(const std::shared_ptr<QVFolder>& folder, bool recursively, Completion completion);

  // Binder-level folder objects, which a created folder is taken from.
  QVEntityMap<QVFolder>& foldersMap() { return foldersMap_; }
  // The senders whose lists are subscribed now.
  size_t subscribedSenders() const { return lists_.size(); }

 private:
  void handelRetreveAllFoldersUpdate(const std::string& requestId, const QVErrorOpt& error,
                                     const QVISDKResponsePtr& response);

  QVSenderLists<QVFolder> lists_;
  QVEntityMap<QVFolder> foldersMap_;
};

// The folders of one open binder: for each asking client (the sender, a
// binder handle) one live list of the sub-folders of one folder, kept up to
// date from the core's pushes, and folder lookup, create and delete. The
// binder's shared implementation holds one and tells each sender's delegate of
// the changes reported here. Item id: none; object id: the binder id. Main
// thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "entry/QVEntryBase.h"

class QVFolder;

class QVBinderFolders : public QVEntryBase {
 public:
  // What one push changed in a sender's list; told only while the sender lives.
  using ChangesHandler =
      std::function<void(const std::shared_ptr<QVEntryBase>& sender, const QVListChanges<QVFolder>& changes)>;
  // The error, or the folder made.
  using FolderCompletion = std::function<void(const QVErrorOpt& error, const std::shared_ptr<QVFolder>& folder)>;

  explicit QVBinderFolders(std::string binderId) : QVEntryBase(std::string(), std::move(binderId)) {}

  void setChangesHandler(ChangesHandler handler) { changesHandler_ = std::move(handler); }

  // folderWithUUID: the folder when the core has a folder of that id.
  std::shared_ptr<QVFolder> folderWithUUID(const std::string& folderId);
  // subFolders:sender:: a copy of the sender's list of the folder's (null:
  // the top level's) sub-folders. The list is subscribed at the first call, and
  // again for another folder object; a sender that has gone loses its list.
  QVEntityList<QVFolder> subFolders(const std::shared_ptr<QVFolder>& folder, const std::shared_ptr<QVEntryBase>& sender);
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
  struct List {
    std::weak_ptr<QVEntryBase> sender;
    std::shared_ptr<QVFolder> root;
    // Sends the subscription, so that it ends with the list (addressed to the
    // folder whose sub-folders are listed).
    std::shared_ptr<QVEntryBase> subscriber;
    std::string requestID;
    QVEntityList<QVFolder> dataArray;
    QVEntityMap<QVFolder> dataMap;
  };

  // Drops the lists of senders that have gone, which ends their subscriptions.
  void dropGoneSenders();
  List* listOf(const std::shared_ptr<QVEntryBase>& sender);
  void subscribe(List& list, const std::shared_ptr<QVFolder>& folder);
  void handelRetreveAllFoldersUpdate(const std::string& requestId, const QVErrorOpt& error,
                                     const QVISDKResponsePtr& response);
  std::shared_ptr<QVFolder> makeListed(const std::string& id) const;

  ChangesHandler changesHandler_;
  std::vector<std::unique_ptr<List>> lists_;
  QVEntityMap<QVFolder> foldersMap_;
};

/*
 * Keeps live lists of a binder's folders for the handles that ask, and sends the commands that
 * create and delete folders. Asking for sub-folders gets a list from lists_ and hands it a
 * callback; later updates come back through that callback with a request id, are merged into the
 * list with that id, and are then told to the delegate of the handle that asked. The commands do
 * not touch the lists themselves. A rename is passed on to the folder object.
 */
#include "model/binder/QVBinderFolders.h"

#include <algorithm>
#include <utility>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVSignFolder.h"
#include "model/common/QVLog.h"
#include "model/file/QVFolder.h"
#include "model/records/QVString.h"

// The object is made first and then asked for its type, so an id of something else, or of nothing,
// gives null. The result is a new object, not the one a list may hold for the same id.
std::shared_ptr<QVFolder> QVBinderFolders::folderWithUUID(const std::string& folderId) {
  auto folder = std::make_shared<QVFolder>(folderId, objectId());
  return folder->getObjectType() == kObjectTypeFolder ? folder : nullptr;
}

// The function that makes folders keeps its own copy of the binder id, because the lists call it
// long after the constructor has returned.
QVBinderFolders::QVBinderFolders(std::string binderId)
    : QVEntryBase(std::string(), binderId),
      lists_(binderId, "folders", [binderId](const std::string& id) { return std::make_shared<QVFolder>(id, binderId); }) {}

// Returns a copy of the list as it is now, or an empty one if there is no list. Later updates do
// not change that copy, but its folder objects are shared with the list.
QVEntityList<QVFolder> QVBinderFolders::subFolders(const std::shared_ptr<QVFolder>& folder,
                                                   const std::shared_ptr<QVBinderModel>& sender) {
  QVMODEL_LOG_INFO("sub-folders of %s", folder ? folder->uuid().c_str() : "the top level");
  // The signature documents' folder holds no folders, and the core knows no
  // folder of its fixed id: nothing is asked of it.
  if (std::dynamic_pointer_cast<QVSignFolder>(folder)) return {};
  const auto* list = lists_.listFor(
      folder, sender,
      [weak = std::weak_ptr<QVEntryBase>(weak_from_this())](const std::string& requestId, const QVErrorOpt& error,
                                                            const QVISDKResponsePtr& response) {
        if (const auto self = std::static_pointer_cast<QVBinderFolders>(weak.lock())) {
          self->handelRetreveAllFoldersUpdate(requestId, error, response);
        }
      });
  return list ? list->dataArray : QVEntityList<QVFolder>();
}

void QVBinderFolders::handelRetreveAllFoldersUpdate(const std::string& requestId, const QVErrorOpt& error,
                                                    const QVISDKResponsePtr& response) {
  auto* found = lists_.listWithRequestId(requestId);
  // An update for a list that has been replaced or dropped finds nothing here and is ignored.
  if (!found) return;
  auto& list = *found;
  const std::shared_ptr<QVBinderModel> sender = list.sender.lock();
  if (error || !sender) {
    // Ended, or nobody asks any more: the next call of the sender asks anew.
    lists_.drop(found);
    return;
  }
  // A response without data or without the folders key leaves the list as it is, and nobody is
  // told.
  const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
  const auto items = data ? data->datasWithKey("folders") : std::nullopt;
  QVListChanges<QVFolder> changes;
  for (const QVISDKResponseData& item : items.value_or(std::vector<QVISDKResponseData>())) {
    const std::string id = item.stringValueWithKey("id").value_or(std::string());
    if (id.empty()) continue;
    // The map and the array hold the same folder objects and must change together: the map finds a
    // folder by id, the array keeps the order callers see.
    const auto listed = list.dataMap.find(id);
    switch (item.operationType()) {
      case QVISDKResponseData::kOperationUpdate:
        if (listed == list.dataMap.end()) break;
        listed->second->cleanLocalCache();
        changes.updated.push_back(listed->second);
        break;
      case QVISDKResponseData::kOperationAdd: {
        // A folder already listed keeps its object and is not told as created again.
        if (listed != list.dataMap.end()) break;
        std::shared_ptr<QVFolder> made = lists_.makeListed(id);
        list.dataMap[id] = made;
        list.dataArray.push_back(made);
        changes.added.push_back(std::move(made));
        break;
      }
      case QVISDKResponseData::kOperationDelete: {
        if (listed == list.dataMap.end()) break;
        // Holds the folder before its map entry is erased, as it is still needed to find it in the
        // array and to tell the delegate.
        const std::shared_ptr<QVFolder> gone = listed->second;
        list.dataMap.erase(listed);
        list.dataArray.erase(std::remove(list.dataArray.begin(), list.dataArray.end(), gone), list.dataArray.end());
        changes.deleted.push_back(gone);
        break;
      }
      default:
        // An entry without an operation deletes nothing.
        break;
    }
  }
  // The delegate is called only after the whole push is merged, and the list is not used from here
  // on, since a delegate may ask for other folders and so replace it. The groups go out as
  // created, updated, deleted, whatever the push's order: a folder added and deleted in one push
  // is told in both groups, though the list no longer holds it.
  const std::shared_ptr<QVBinderModelDelegate> delegate = sender->delegate();
  if (!delegate) return;
  if (!changes.added.empty()) delegate->binderModelDidCreateFolders(*sender, changes.added);
  if (!changes.updated.empty()) delegate->binderModelDidUpdateFolders(*sender, changes.updated);
  if (!changes.deleted.empty()) delegate->binderModelDidDeleteFolders(*sender, changes.deleted);
}

void QVBinderFolders::createFolderWithName(const std::optional<std::string>& name,
                                           const std::shared_ptr<QVFolder>& parentFolder, FolderCompletion completion) {
  QVMODEL_LOG_INFO("create a folder in %s", objectId().c_str());
  // Only a missing name is refused here, at once and without a request; an empty one is sent as it
  // is.
  if (!name) {
    if (completion) completion(QVError::errorWithCode(400), nullptr);
    return;
  }
  QVISDKRequest request;
  request.setRequestType("CREATE_FOLDER");
  request.setObjectId(objectId());
  if (parentFolder) request.setItemId(parentFolder->uuid());
  request.addDataWithKey("name", *name);
  sendCommandRequestWithData(
      std::move(request), [weak = std::weak_ptr<QVEntryBase>(weak_from_this()), completion = std::move(completion)](
                              const QVErrorOpt& error, const QVISDKResponsePtr& response) {
        if (!completion) return;
        if (error) return completion(error, nullptr);
        const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
        const std::string id = data ? data->stringValueWithKey("folder_id").value_or(std::string()) : std::string();
        // The binder id for the new folder comes from this object, so an answer that arrives after
        // it has gone ends in the same error as one without a folder id.
        const auto self = std::static_pointer_cast<QVBinderFolders>(weak.lock());
        // A success is the end of the request: without a folder it failed.
        if (id.empty() || !self) return completion(QVError::networkError(), nullptr);
        const auto known = self->foldersMap_.find(id);
        completion(std::nullopt, known != self->foldersMap_.end() ? known->second
                                                                  : std::make_shared<QVFolder>(id, self->objectId()));
      });
}

void QVBinderFolders::updateFolder(const std::shared_ptr<QVFolder>& folder, const std::optional<std::string>& name,
                                   Completion completion) {
  if (!folder) {
    if (completion) completion(QVError::errorWithCode(400));
    return;
  }
  // The folder object sends the rename and answers the completion, so only a missing folder is
  // handled here.
  folder->updateWithNewName(name, std::move(completion));
}

void QVBinderFolders::deleteFolder(const std::shared_ptr<QVFolder>& folder, bool recursively, Completion completion) {
  QVMODEL_LOG_INFO("delete a folder of %s", objectId().c_str());
  if (!folder) {
    if (completion) completion(QVError::errorWithCode(400));
    return;
  }
  QVISDKRequest request;
  request.setRequestType("DELETE_FOLDER");
  request.setObjectId(objectId());
  request.addDataWithKey("recursively", recursively);
  request.addDataWithKey("folder_id", folder->uuid());
  // The listed folder is not removed here, even on success. It leaves a list when an update with
  // the delete operation arrives.
  sendCommandRequest(std::move(request), std::move(completion));
}

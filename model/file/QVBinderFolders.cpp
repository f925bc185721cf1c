/*
 * Keeps one subscribed folder list for each sender and offers create, rename and delete of
 * folders. subFolders() finds or makes the sender's list and subscribe() fills it from the first
 * answer; later updates enter through handelRetreveAllFoldersUpdate(), which finds the list by
 * request id, changes it and reports to changesHandler_. Asking for another folder object replaces
 * the sender's subscription. Senders are held weakly, and the list of a gone sender is removed at
 * the next subFolders() call or at its own next update.
 */
#include "file/QVBinderFolders.h"

#include <algorithm>
#include <utility>

#include "common/QVLog.h"
#include "file/QVFolder.h"
#include "records/QVString.h"

// The folder object is made first and then asked for its type, so an id of something else gives
// null instead of a folder.
std::shared_ptr<QVFolder> QVBinderFolders::folderWithUUID(const std::string& folderId) {
  auto folder = std::make_shared<QVFolder>(folderId, objectId());
  return folder->getObjectType() == kObjectTypeFolder ? folder : nullptr;
}

std::shared_ptr<QVFolder> QVBinderFolders::makeListed(const std::string& id) const {
  auto folder = std::make_shared<QVFolder>(id, objectId());
  folder->setEnableCatch(true);
  return folder;
}

void QVBinderFolders::dropGoneSenders() {
  lists_.erase(std::remove_if(lists_.begin(), lists_.end(), [](const auto& list) { return list->sender.expired(); }),
               lists_.end());
}

QVBinderFolders::List* QVBinderFolders::listOf(const std::shared_ptr<QVEntryBase>& sender) {
  for (const auto& list : lists_) {
    if (list->sender.lock() == sender) return list.get();
  }
  return nullptr;
}

QVEntityList<QVFolder> QVBinderFolders::subFolders(const std::shared_ptr<QVFolder>& folder,
                                                   const std::shared_ptr<QVEntryBase>& sender) {
  QVMODEL_LOG_INFO("sub-folders of %s", folder ? folder->uuid().c_str() : "the top level");
  dropGoneSenders();
  List* list = listOf(sender);
  if (!list) {
    // Lists sit behind unique_ptr, so growing lists_ does not move a List that a pointer or
    // reference still names.
    lists_.push_back(std::make_unique<List>());
    list = lists_.back().get();
    list->sender = sender;
  }
  // The list of the very folder object asked for before is current.
  if (list->subscriber && list->root == folder) return list->dataArray;
  subscribe(*list, folder);
  // A refused subscription dropped the list: the next call asks again.
  list = listOf(sender);
  return list ? list->dataArray : QVEntityList<QVFolder>();
}

// The list passed in may be erased while the request is sent, as the update handler can run then.
// After sending, the code works from local copies and looks the list up again.
void QVBinderFolders::subscribe(List& list, const std::shared_ptr<QVFolder>& folder) {
  const std::shared_ptr<QVEntryBase> sender = list.sender.lock();
  // The old subscription ends with its subscriber.
  list.subscriber = std::make_shared<QVEntryBase>(folder ? folder->uuid() : std::string(), objectId());
  list.root = folder;
  list.dataArray.clear();
  list.dataMap.clear();
  // A new id per subscription makes late updates of the replaced one find no list.
  list.requestID = QVString::GUID();
  QVISDKRequest request;
  request.setRequestType("RETRIEVE_LIST");
  request.setRequestId(list.requestID);
  request.setObjectId(objectId());
  if (folder) request.setItemId(folder->uuid());
  request.setSubscribe(true);
  request.addDataWithKey("property", "folders");
  const std::string requestId = list.requestID;
  const std::shared_ptr<QVEntryBase> subscriber = list.subscriber;
  // The callback holds this object weakly, so a running subscription does not keep it alive, and
  // carries the request id by value to name its list.
  const QVISDKResponsePtr answer = subscriber->sendRetrieveUpdateRequest(
      request, [weak = std::weak_ptr<QVEntryBase>(weak_from_this()), requestId](const QVErrorOpt& error,
                                                                               const QVISDKResponsePtr& response) {
        if (const auto self = std::static_pointer_cast<QVBinderFolders>(weak.lock())) {
          self->handelRetreveAllFoldersUpdate(requestId, error, response);
        }
      });
  List* now = listOf(sender);
  // A different request id means the sender subscribed again in the meantime, so this answer
  // belongs to a replaced subscription.
  if (!now || now->requestID != requestId) return;
  if (!answer || !answer->content() || answer->code() != QVISDKResponse::kCodeSuccess) return;
  const std::optional<Json::Value> ids = answer->stringArrayValueWithKey("data");
  if (!ids || !ids->isArray()) return;
  for (const Json::Value& value : *ids) {
    const std::string id = value.isString() ? value.asString() : std::string();
    // Answered ids F1, an empty one and F1 again leave a single F1.
    if (id.empty() || now->dataMap.count(id)) continue;
    std::shared_ptr<QVFolder> made = makeListed(id);
    now->dataMap[id] = made;
    now->dataArray.push_back(std::move(made));
  }
}

void QVBinderFolders::handelRetreveAllFoldersUpdate(const std::string& requestId, const QVErrorOpt& error,
                                                    const QVISDKResponsePtr& response) {
  const auto found = std::find_if(lists_.begin(), lists_.end(),
                                  [&](const auto& list) { return list->requestID == requestId; });
  if (found == lists_.end()) return;
  List& list = **found;
  // Held strongly so that the sender stays alive until the handler below has run.
  const std::shared_ptr<QVEntryBase> sender = list.sender.lock();
  if (error || !sender) {
    // Ended, or nobody asks any more: the next call of the sender asks anew.
    lists_.erase(found);
    return;
  }
  const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
  const auto items = data ? data->datasWithKey("folders") : std::nullopt;
  QVListChanges<QVFolder> changes;
  for (const QVISDKResponseData& item : items.value_or(std::vector<QVISDKResponseData>())) {
    const std::string id = item.stringValueWithKey("id").value_or(std::string());
    if (id.empty()) continue;
    const auto listed = list.dataMap.find(id);
    switch (item.operationType()) {
      case QVISDKResponseData::kOperationUpdate:
        if (listed == list.dataMap.end()) break;
        // Cached values go first so that the handler reads the changed ones from the same folder
        // object.
        listed->second->cleanLocalCache();
        changes.updated.push_back(listed->second);
        break;
      case QVISDKResponseData::kOperationAdd: {
        if (listed != list.dataMap.end()) break;
        std::shared_ptr<QVFolder> made = makeListed(id);
        list.dataMap[id] = made;
        list.dataArray.push_back(made);
        changes.added.push_back(std::move(made));
        break;
      }
      case QVISDKResponseData::kOperationDelete: {
        if (listed == list.dataMap.end()) break;
        // This copy outlives the map entry, and is needed to find the folder in dataArray and to
        // report it.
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
  // Called last and once for the whole update, on local data: with F1 and F2 listed, ADD F3 and
  // UPDATE F1 leave F1, F2, F3 and give one call with one added and one updated folder. An update
  // that changes nothing gives none.
  if (changesHandler_ && (!changes.added.empty() || !changes.updated.empty() || !changes.deleted.empty())) {
    changesHandler_(sender, changes);
  }
}

void QVBinderFolders::createFolderWithName(const std::optional<std::string>& name,
                                           const std::shared_ptr<QVFolder>& parentFolder, FolderCompletion completion) {
  QVMODEL_LOG_INFO("create a folder in %s", objectId().c_str());
  // Only an absent name is refused here; an empty one is sent on to the core.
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
        const auto self = std::static_pointer_cast<QVBinderFolders>(weak.lock());
        // A success is the end of the request: without a folder it failed.
        if (id.empty() || !self) return completion(QVError::networkError(), nullptr);
        // A folder found in foldersMap_ is handed out as the same object; otherwise a new object
        // is made and not entered in any list.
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
  folder->updateWithNewName(name, std::move(completion));
}

// The folder is not taken out of the lists here; a DELETE item of a subscription does that.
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
  sendCommandRequest(std::move(request), std::move(completion));
}

/*
 * Reads a folder's name, time and parent through the core's properties and renames the folder by
 * command. Name and time may come from the local cache instead, and the parent object is memoised
 * by its id.
 */
#include "model/file/QVFolder.h"

#include <utility>

#include "model/common/QVLog.h"
#include "model/entry/QVMemo.h"
#include "model/records/QVISDKRequest.h"

namespace {

constexpr char kFolderNameKey[] = "name";

}  // namespace

std::string QVFolder::name() {
  if (!enableCatch()) return propertyStringValueWithName(kFolderNameKey);
  const auto cached = localCache().find(kFolderNameKey);
  // A cached name hides later changes in the core until cleanLocalCache. An empty name is not
  // stored, so the next call asks again.
  if (cached != localCache().end() && cached->second.isString()) return cached->second.asString();
  std::string name = propertyStringValueWithName(kFolderNameKey);
  if (!name.empty()) localCache()[kFolderNameKey] = name;
  return name;
}

uint64_t QVFolder::updatedTime() { return QVCachedTime(*this, "updated_time"); }

std::shared_ptr<QVFolder> QVFolder::parent() {
  return QVMemoised(parent_, propertyStringValueWithName("parent"),
                    [&](const std::string& id) { return std::make_shared<QVFolder>(id, objectId()); });
}

void QVFolder::updateWithNewName(const std::optional<std::string>& name, Completion completion) {
  QVMODEL_LOG_INFO("rename folder %s", uuid().c_str());
  // An absent name is refused, but an empty one is sent.
  if (!name) {
    // A caller that waits must hear the refusal.
    if (completion) completion(QVError::errorWithCode(400));
    return;
  }
  QVISDKRequest request;
  request.setRequestType("UPDATE_FOLDER");
  request.setObjectId(objectId());
  request.setItemId(uuid());
  request.addDataWithKey("name", *name);
  request.addDataWithKey("folder_id", uuid());
  sendCommandRequest(std::move(request), std::move(completion));
}

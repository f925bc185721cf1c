// A folder of a binder's files; folders nest. Item id: the folder id; object
// id: the binder id.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/entry/QVEntryBase.h"

class QVFolder : public QVEntryBase {
 public:
  // type (BoardFolderType).
  static constexpr int kFolderTypeNone = 0;
  static constexpr int kFolderTypeEmail = 10;

  QVFolder(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  // Kept in the local cache (when enableCatch) once not empty.
  std::string name();
  // Kept in the local cache (when enableCatch) once greater than 0.
  virtual uint64_t updatedTime();
  uint64_t createdTime() const { return propertyUInt64ValueWithName("created_time"); }
  virtual std::shared_ptr<QVFolder> parent();
  void setParent(std::shared_ptr<QVFolder> parent) { parent_ = std::move(parent); }
  // The number of folders above this one, as the core counts it.
  int leave() const { return propertyIntValueWithName("leave"); }
  int type() const { return propertyIntValueWithName("folder_type"); }
  bool isDeleted() const { return propertyBoolValueWithName("is_deleted"); }

  // updateWithNewName:completionHandler:. The completion is called once; an
  // absent name is refused with error 400.
  void updateWithNewName(const std::optional<std::string>& name, Completion completion);

  // The caller's own fields for a list of this folder's sub-folders: the
  // folder keeps them and acts on none (the binder keeps the live lists).
  const std::string& subFoldersRequestId() const { return subFoldersRequestId_; }
  void setSubFoldersRequestId(std::string requestId) { subFoldersRequestId_ = std::move(requestId); }
  QVEntityList<QVFolder>& subFolders() { return subFolders_; }
  QVEntityMap<QVFolder>& subFoldersMap() { return subFoldersMap_; }

 private:
  std::string subFoldersRequestId_;
  QVEntityList<QVFolder> subFolders_;
  QVEntityMap<QVFolder> subFoldersMap_;
  std::shared_ptr<QVFolder> parent_;
};

// The reply reference of a feed: the binder's files and pages that a to-do or
// flow attachment points to, listed by the core. Item id: the reference id;
// object id: the binder id. Main thread only.
#pragma once

#include <memory>
#include <string>

#include "model/entry/QVEntryBase.h"

class QVConvertFeed;
class QVConvertFile;

class QVReference : public QVEntryBase {
 public:
  QVReference(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  // The files (QVFile) and pages (QVPage) of "reference_files", in order,
  // asked of the core at every call; the same object for the same id as the
  // last call. Items of any other type are skipped; a failed read is empty.
  virtual QVEntityList<QVEntryBase> fileOrPages();
  virtual bool isDeleted() const { return propertyBoolValueWithName("is_deleted"); }
  const QVEntityMap<QVEntryBase>& fileOrPagesMap() const { return fileOrPagesMap_; }
  // The objects the next fileOrPages() reuses by id.
  void setFileOrPagesMap(QVEntityMap<QVEntryBase> map) { fileOrPagesMap_ = std::move(map); }

 private:
  QVEntityMap<QVEntryBase> fileOrPagesMap_;
};

// The reference of an upload's placeholder feed: the file being uploaded,
// or, once the placeholder is converted, the server feed's reference.
class QVConvertReference : public QVReference {
 public:
  // The placeholder is held weakly: it holds this reference.
  QVConvertReference(const std::shared_ptr<QVConvertFeed>& convertFeed, std::shared_ptr<QVConvertFile> convertFile);

  QVEntityList<QVEntryBase> fileOrPages() override;
  bool isDeleted() const override { return false; }
  std::shared_ptr<QVConvertFeed> convertFeed() const { return convertFeed_.lock(); }
  void setConvertFeed(const std::shared_ptr<QVConvertFeed>& feed) { convertFeed_ = feed; }
  const std::shared_ptr<QVConvertFile>& convertFile() const { return convertFile_; }
  void setConvertFile(std::shared_ptr<QVConvertFile> file) { convertFile_ = std::move(file); }

 private:
  std::weak_ptr<QVConvertFeed> convertFeed_;
  std::shared_ptr<QVConvertFile> convertFile_;
};

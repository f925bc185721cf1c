// A resource of a binder: a stored blob such as the document behind a file, a
// meeting recording or an attachment, with the download of its content. Item
// id: the resource id; object id: the binder id.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/entry/QVEntryBase.h"

class QVBaseMember;
class QVBinderModel;
class QVFile;

class QVResource : public QVEntryBase {
 public:
  QVResource(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  // A BoardResourceType.
  int type() const { return propertyIntValueWithName("type"); }
  std::string name() const { return propertyStringValueWithName("name"); }
  // Read until a member is stored, then kept.
  std::shared_ptr<QVBaseMember> creator();
  // Absent when the core gives no text.
  std::optional<std::string> url() const;
  // The local path of the content, as the core reports it.
  std::string path() const { return propertyStringValueWithName("content_path"); }
  std::string contentType() const { return propertyStringValueWithName("content_type"); }
  uint64_t length() const { return propertyUInt64ValueWithName("content_length"); }
  bool isDeleted() const { return propertyBoolValueWithName("is_deleted"); }
  bool isSyncToServer() const { return propertyBoolValueWithName("is_sync_to_server"); }
  std::shared_ptr<QVFile> file();

  void setFile(std::shared_ptr<QVFile> file) { file_ = std::move(file); }
  void setCreator(std::shared_ptr<QVBaseMember> creator) { creator_ = std::move(creator); }
  const std::shared_ptr<QVBinderModel>& binderModel() const { return binderModel_; }
  // Set on the recordings of a binder: their content is fetched once the
  // binder has loaded.
  void setBinderModel(std::shared_ptr<QVBinderModel> binderModel) { binderModel_ = std::move(binderModel); }

  // Downloads the content when needed and reports its local path, once.
  // Defined in binder/QVResourceBinderLoad.cpp, beside the binder model.
  void fetchResourcePathWithProgressHandler(ProgressHandler progress, PathCompletion completion);

 private:
  std::shared_ptr<QVFile> file_;
  std::shared_ptr<QVBaseMember> creator_;
  std::shared_ptr<QVBinderModel> binderModel_;
};

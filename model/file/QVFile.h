// A file of a binder (a converted document, a whiteboard, a web link, a note):
// read from the core by property name, with its local transfer state and the
// rename command. Item id: the file id; object id: the binder id.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/entry/QVEntryBase.h"

class QVBaseMember;
class QVFolder;
class QVPage;
class QVResource;

class QVFile : public QVEntryBase {
 public:
  // convertStatus: what is known locally of an upload and its conversion.
  static constexpr int64_t kConvertStatusNone = 0;
  static constexpr int64_t kConvertStatusPreparing = 1;
  static constexpr int64_t kConvertStatusUploading = 3;
  static constexpr int64_t kConvertStatusUploaded = 4;
  static constexpr int64_t kConvertStatusUploadFailed = 5;
  static constexpr int64_t kConvertStatusConvertFailed = 6;
  // type without a first page (PAGE_TYPE_ANY).
  static constexpr unsigned kPageTypeAny = 999;

  using UploadProgressHandler = std::function<void(QVFile& file, float percent)>;

  QVFile(std::string itemId, std::string objectId) : QVEntryBase(std::move(itemId), std::move(objectId)) {}

  // ---- Read from the core (a placeholder answers its own until converted) ----
  // Never empty-handed: the first page's name, else the memoised resource's,
  // else "".
  virtual std::string name();
  virtual uint64_t length() const { return propertyUInt64ValueWithName("length"); }
  // The pages in order, the same objects while their ids stay.
  virtual std::vector<std::shared_ptr<QVPage>> pages();
  virtual uint64_t pageCount() const { return propertyUInt64ValueWithName("converted_page_count"); }
  uint64_t resourcePageCount() const { return propertyUInt64ValueWithName("total_page_count"); }
  virtual uint64_t fileActivitiyCount() const { return propertyUInt64ValueWithName("file_activity_count"); }
  virtual std::shared_ptr<QVPage> firstPage();
  // Kept in the local cache (when enableCatch) once greater than 0.
  virtual uint64_t updatedTime();
  uint64_t createdTime() const { return propertyUInt64ValueWithName("created_time"); }
  virtual std::string binderId() const { return propertyStringValueWithName("board_id"); }
  virtual std::shared_ptr<QVFolder> parent();
  virtual std::shared_ptr<QVResource> resource();
  // A BoardResourceStatus (0 none ... 80 invalid password).
  int resourceConvertStatus() const { return propertyIntValueWithName("file_covert_status"); }
  std::shared_ptr<QVBaseMember> creator();
  virtual bool isServerFile() const { return propertyBoolValueWithName("is_server_file"); }
  virtual bool isDeleted() const { return propertyBoolValueWithName("is_deleted"); }
  std::shared_ptr<QVFlow> flow() { return getFlow(); }
  // The first page's type; kPageTypeAny without one.
  unsigned type();
  virtual bool isSignFile() const { return false; }
  // No for whiteboards, links and notes; yes without a first page.
  bool needUploadProgress();
  // Upload and download as one fraction.
  float progress() const;
  std::string description();

  // ---- Local state ----
  float uploadPercent() const { return uploadPercent_; }
  // Tells the upload progress handler (when set).
  void setUploadPercent(float percent);
  float downloadPercent() const { return downloadPercent_; }
  void setDownloadPercent(float percent) { downloadPercent_ = percent; }
  UploadProgressHandler uploadProgressHandler() const;
  void setUploadProgressHandler(UploadProgressHandler handler);
  int64_t convertStatus() const { return convertStatus_; }
  void setConvertStatus(int64_t status) { convertStatus_ = status; }
  void setFirstPage(std::shared_ptr<QVPage> page) { firstPage_ = std::move(page); }
  void setParent(std::shared_ptr<QVFolder> parent) { parent_ = std::move(parent); }
  const std::shared_ptr<QVResource>& originalResource() const { return originalResource_; }
  void setOriginalResource(std::shared_ptr<QVResource> resource) { originalResource_ = std::move(resource); }
  void setCreator(std::shared_ptr<QVBaseMember> creator) { creator_ = std::move(creator); }
  const std::unordered_map<std::string, std::shared_ptr<QVPage>>& pagesMap() const { return pagesMap_; }
  void setPagesMap(std::unordered_map<std::string, std::shared_ptr<QVPage>> pages) { pagesMap_ = std::move(pages); }

  // updateWithNewName:completionHandler:. The completion is called once.
  void updateWithNewName(const std::string& name, Completion completion);

 private:
  float uploadPercent_ = 0;
  float downloadPercent_ = 0;
  mutable std::mutex handlerLock_;  // the handler may be set from any thread
  UploadProgressHandler uploadProgressHandler_;
  int64_t convertStatus_ = kConvertStatusNone;
  std::shared_ptr<QVPage> firstPage_;
  std::shared_ptr<QVFolder> parent_;
  std::shared_ptr<QVResource> originalResource_;
  std::shared_ptr<QVBaseMember> creator_;
  std::unordered_map<std::string, std::shared_ptr<QVPage>> pagesMap_;
};

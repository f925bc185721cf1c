// A local placeholder for a file still being uploaded or converted: until the
// server's file exists under its id it answers from the values it was made
// with, then as the plain file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "model/file/QVFile.h"

class QVConvertFile : public QVFile {
 public:
  // The placeholder given to cancelDownloadAction.
  using CancelAction = std::function<void(QVConvertFile& file)>;

  // initWithUuid:fileName:fileLength:folder:binderId:objectId:; folder null
  // for the binder's top level. The mock times are now, in milliseconds.
  QVConvertFile(std::string uuid, std::string fileName, uint64_t fileLength, std::shared_ptr<QVFolder> folder,
                std::string binderId, std::string objectId);

  // Takes the other file's id and counts as converted.
  void convertTo(const QVFile& file);
  // Sends the action to the target while the target lives.
  void cancelDownload();

  std::string name() override { return isConverted_ ? QVFile::name() : mockFileName_; }
  uint64_t length() const override { return isConverted_ ? QVFile::length() : mockFileLength_; }
  std::vector<std::shared_ptr<QVPage>> pages() override;
  uint64_t pageCount() const override { return isConverted_ ? QVFile::pageCount() : 0; }
  uint64_t fileActivitiyCount() const override { return isConverted_ ? QVFile::fileActivitiyCount() : 0; }
  std::shared_ptr<QVPage> firstPage() override { return isConverted_ ? QVFile::firstPage() : nullptr; }
  uint64_t updatedTime() override { return isConverted_ ? QVFile::updatedTime() : mockUpdatedTime_; }
  std::string binderId() const override { return isConverted_ ? QVFile::binderId() : mockBinderId_; }
  std::shared_ptr<QVFolder> parent() override { return isConverted_ ? QVFile::parent() : mockParent_; }
  std::shared_ptr<QVResource> resource() override { return isConverted_ ? QVFile::resource() : nullptr; }
  // A placeholder is never reported deleted.
  bool isDeleted() const override { return false; }

  bool isConverted() const { return isConverted_; }
  void setIsConverted(bool converted) { isConverted_ = converted; }
  const std::weak_ptr<void>& userdata() const { return userdata_; }
  void setUserdata(std::weak_ptr<void> userdata) { userdata_ = std::move(userdata); }
  const std::weak_ptr<void>& cancelDownloadTarget() const { return cancelDownloadTarget_; }
  void setCancelDownloadTarget(std::weak_ptr<void> target) { cancelDownloadTarget_ = std::move(target); }
  const CancelAction& cancelDownloadAction() const { return cancelDownloadAction_; }
  void setCancelDownloadAction(CancelAction action) { cancelDownloadAction_ = std::move(action); }
  // The values answered until converted.
  uint64_t mockCreateTime() const { return mockCreateTime_; }
  void setMockCreateTime(uint64_t time) { mockCreateTime_ = time; }
  uint64_t mockUpdatedTime() const { return mockUpdatedTime_; }
  void setMockUpdatedTime(uint64_t time) { mockUpdatedTime_ = time; }
  uint64_t mockTimestamp() const { return mockTimestamp_; }
  void setMockTimestamp(uint64_t time) { mockTimestamp_ = time; }
  const std::string& mockFileName() const { return mockFileName_; }
  void setMockFileName(std::string name) { mockFileName_ = std::move(name); }
  uint64_t mockFileLength() const { return mockFileLength_; }
  void setMockFileLength(uint64_t length) { mockFileLength_ = length; }
  const std::string& mockBinderId() const { return mockBinderId_; }
  void setMockBinderId(std::string binderId) { mockBinderId_ = std::move(binderId); }
  const std::shared_ptr<QVFolder>& mockParent() const { return mockParent_; }
  void setMockParent(std::shared_ptr<QVFolder> parent) { mockParent_ = std::move(parent); }

 private:
  bool isConverted_ = false;
  std::weak_ptr<void> userdata_;
  std::weak_ptr<void> cancelDownloadTarget_;
  CancelAction cancelDownloadAction_;
  uint64_t mockCreateTime_;
  uint64_t mockUpdatedTime_;
  uint64_t mockTimestamp_;
  std::string mockFileName_;
  uint64_t mockFileLength_;
  std::string mockBinderId_;
  std::shared_ptr<QVFolder> mockParent_;
};

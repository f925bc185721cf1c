/*
 * Reads a file's properties from the core and turns the ids among them into pages, folder,
 * resource and creator objects, which are kept in members for reuse. The first page also supplies
 * the type, the need for upload progress and a fallback name. Transfer progress is local state,
 * and its handler is guarded by a lock.
 */
#include "model/file/QVFile.h"

#include <utility>

#include "model/common/QVLog.h"
#include "model/entry/QVMemo.h"
#include "model/file/QVFolder.h"
#include "model/file/QVPage.h"
#include "model/file/QVResource.h"
#include "model/member/QVBaseMember.h"
#include "model/member/QVEntityIds.h"
#include "model/records/QVISDKRequest.h"

namespace {

constexpr char kNameKey[] = "name";

}  // namespace

// Tries the local cache, the file's own property, the first page's name and then the resource's
// name, stopping at the first that is not empty. An empty result is not cached, so a name that
// arrives later is still found.
std::string QVFile::name() {
  if (enableCatch()) {
    const auto cached = localCache().find(kNameKey);
    if (cached != localCache().end() && cached->second.isString() && !cached->second.asString().empty()) {
      return cached->second.asString();
    }
  }
  std::string found = propertyStringValueWithName(kNameKey);
  if (found.empty()) {
    if (const std::shared_ptr<QVPage> page = firstPage()) found = page->name();
  }
  // The resource last memoised, not a fresh read: reading it would make one.
  if (found.empty() && originalResource_) found = originalResource_->name();
  if (enableCatch() && !found.empty()) localCache()[kNameKey] = found;
  return found;
}

std::vector<std::shared_ptr<QVPage>> QVFile::pages() {
  // New pages get this file's object id, because an item id is looked up within its object.
  return QVEntityIds::reuse<QVPage>(
      propertyStringArrayValueWithName("pages"), pagesMap_,
      [&](const std::string& id) { return std::make_shared<QVPage>(id, objectId()); });
}

std::shared_ptr<QVPage> QVFile::firstPage() {
  return QVMemoised(firstPage_, propertyStringValueWithName("first_page"),
                    [&](const std::string& id) { return std::make_shared<QVPage>(id, objectId()); });
}

uint64_t QVFile::updatedTime() { return QVCachedTime(*this, "updated_time"); }

std::shared_ptr<QVFolder> QVFile::parent() {
  return QVMemoised(parent_, propertyStringValueWithName("parent"),
                    [&](const std::string& id) { return std::make_shared<QVFolder>(id, objectId()); });
}

std::shared_ptr<QVResource> QVFile::resource() {
  return QVMemoised(originalResource_, propertyStringValueWithName("original_resource"),
                    [&](const std::string& id) { return std::make_shared<QVResource>(id, objectId()); });
}

std::shared_ptr<QVBaseMember> QVFile::creator() {
  // A member's item id need not be its user id: members compare by user id.
  return QVMemoised<QVBaseMember>(
      creator_, propertyStringValueWithName("creator"),
      [&](const std::string& id) { return std::make_shared<QVBaseMember>(id, objectId()); },
      [](QVBaseMember& member) { return member.userId(); });
}

unsigned QVFile::type() {
  const std::shared_ptr<QVPage> page = firstPage();
  return page ? page->type() : kPageTypeAny;
}

bool QVFile::needUploadProgress() {
  const std::shared_ptr<QVPage> page = firstPage();
  // Without a first page the kind is unknown, and progress is taken as needed.
  if (!page) return true;
  const unsigned type = page->type();
  return type != QVPage::kPageTypeWhiteboard && type != QVPage::kPageTypeUrl && type != QVPage::kPageTypeNote;
}

float QVFile::progress() const {
  // From the uploading status on, with nothing downloaded yet, the upload counts in full: 0.8
  // uploaded gives 0.8. Otherwise each half weighs 50%, so 1.0 uploaded and 0.5 downloaded give
  // 0.75.
  if (convertStatus_ >= kConvertStatusUploading && downloadPercent_ == 0) return uploadPercent_;
  return uploadPercent_ * 0.5f + downloadPercent_ * 0.5f;
}

std::string QVFile::description() { return "file name = [" + name() + "], uuid = [" + uuid() + "]"; }

void QVFile::setUploadPercent(float percent) {
  uploadPercent_ = percent;
  // The getter returns a copy and releases the lock before the call, so a handler may replace
  // itself without deadlock. The percentage is stored first, so progress() read inside the handler
  // is current.
  if (const UploadProgressHandler handler = uploadProgressHandler()) handler(*this, percent);
}

QVFile::UploadProgressHandler QVFile::uploadProgressHandler() const {
  const std::lock_guard<std::mutex> hold(handlerLock_);
  return uploadProgressHandler_;
}

void QVFile::setUploadProgressHandler(UploadProgressHandler handler) {
  const std::lock_guard<std::mutex> hold(handlerLock_);
  uploadProgressHandler_ = std::move(handler);
}

void QVFile::updateWithNewName(const std::string& name, Completion completion) {
  QVMODEL_LOG_INFO("rename file %s", uuid().c_str());
  QVISDKRequest request;
  // Request type and name key are chosen together: signature documents take "name", other files
  // "new_name".
  const bool signFile = isSignFile();
  request.setRequestType(signFile ? "UPDATE_BOARD_SIGNATURE" : "FILE_PAGE");
  request.setObjectId(objectId());
  request.setItemId(uuid());
  request.addDataWithKey(signFile ? "name" : "new_name", name);
  sendCommandRequest(std::move(request), std::move(completion));
}

#include "feed/QVConvertFeed.h"

#include <chrono>
#include <utility>

#include "feed/QVReference.h"
#include "file/QVConvertFile.h"
#include "member/QVBaseMember.h"

namespace {

// Now, in whole seconds written as milliseconds.
uint64_t PlaceholderNow() {
  return static_cast<uint64_t>(
             std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                 .count()) *
         1000;
}

}  // namespace

std::shared_ptr<QVConvertFeed> QVConvertFeed::create(const std::string& uuid, std::shared_ptr<QVConvertFile> file,
                                                     std::shared_ptr<QVBaseMember> actor, const std::string& objectId) {
  auto feed = std::make_shared<QVConvertFeed>(uuid, file, std::move(actor), objectId);
  feed->mockReference_ = std::make_shared<QVConvertReference>(feed, std::move(file));
  return feed;
}

QVConvertFeed::QVConvertFeed(std::string uuid, std::shared_ptr<QVConvertFile> file,
                             std::shared_ptr<QVBaseMember> actor, std::string objectId)
    : QVFeed(std::move(uuid), std::move(objectId)),
      mockCreateTime_(PlaceholderNow()),
      mockUpdatedTime_(mockCreateTime_),
      mockTimestamp_(mockCreateTime_),
      mockFile_(std::move(file)),
      mockActor_(std::move(actor)) {}

void QVConvertFeed::setIsConverted(bool converted) {
  isConverted_ = converted;
  mockFile_.reset();
}

void QVConvertFeed::cancelDownload() {
  if (cancelDownloadTarget_.lock() && cancelDownloadAction_) cancelDownloadAction_(*this);
}

unsigned QVConvertFeed::type() {
  if (isConverted_) return QVFeed::type();
  // An upload into the binder adds a file. The upload of a flow's attachment
  // reports no type of its own here.
  return originalFlow_ ? 0 : kTypePagesCreate;
}

std::shared_ptr<QVFile> QVConvertFeed::file() {
  if (isConverted_) return QVFeed::file();
  return type() == kTypePagesCreate ? mockFile_ : nullptr;
}

std::shared_ptr<QVReference> QVConvertFeed::replyReference() {
  return isConverted_ ? QVFeed::replyReference() : mockReference_;
}

std::shared_ptr<QVEntryBase> QVConvertFeed::downLoadingFile() { return mockFile_; }

/*
 * Fills the placeholder with local values and later switches the same object over to the server's
 * file: convertTo takes the id and sets the flag that the overrides test, so holders keep their
 * pointer.
 */
#include "model/file/QVConvertFile.h"

#include <chrono>
#include <utility>

#include "model/file/QVFolder.h"
#include "model/file/QVPage.h"

namespace {

uint64_t NowMs() {
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

}  // namespace

QVConvertFile::QVConvertFile(std::string uuid, std::string fileName, uint64_t fileLength,
                             std::shared_ptr<QVFolder> folder, std::string binderId, std::string objectId)
    : QVFile(std::move(uuid), std::move(objectId)),
      mockCreateTime_(NowMs()),
      mockUpdatedTime_(NowMs()),
      mockTimestamp_(NowMs()),
      mockFileName_(std::move(fileName)),
      mockFileLength_(fileLength),
      mockBinderId_(std::move(binderId)),
      mockParent_(std::move(folder)) {}

void QVConvertFile::convertTo(const QVFile& file) {
  setUuid(file.uuid());
  isConverted_ = true;
}

void QVConvertFile::cancelDownload() {
  // A target that was never set counts as gone, so both the target and the action must be set for
  // anything to happen.
  if (cancelDownloadTarget_.lock() && cancelDownloadAction_) cancelDownloadAction_(*this);
}

std::vector<std::shared_ptr<QVPage>> QVConvertFile::pages() {
  return isConverted_ ? QVFile::pages() : std::vector<std::shared_ptr<QVPage>>();
}

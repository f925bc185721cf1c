/*
 * Hands each call to whatever holds the state: uploads go to the shared upload manager, downloads
 * to the queue and the file list passed in by reference. The one thing it owns is the upload
 * window, which the first uploadFile makes and later calls reuse.
 */
#include "app/transfer/QVTransferParts.h"

#include "app/transfer/QVDownloadQueue.h"
#include "app/transfer/QVPlistFileManager.h"
#include "app/transfer/QVUploadLocalWindowController.h"
#include "app/transfer/QVUploadManager.h"

QVTransferParts::QVTransferParts(QVDownloadQueue& queue, QVPlistFileManager& list) : queue_(queue), list_(list) {}

// The download list keeps a failed download's place only while the program
// runs: a partial file it leaves would never be resumed, so unfinished
// downloads go with the interface that started them.
QVTransferParts::~QVTransferParts() { queue_.cancelAllTask(); }

bool QVTransferParts::uploadIsRunning() const { return QVUploadManager::sharedInstance().isRunning(); }

void QVTransferParts::cancelAllUploadTasks() { QVUploadManager::sharedInstance().cancelAllTask(); }

bool QVTransferParts::downloadIsRunning() const { return queue_.isRunning(); }

size_t QVTransferParts::downloadTaskCount() const { return queue_.tasks().size(); }

// An absent list stays nullopt, while a list that is there but holds nothing comes back as an
// empty vector, so a caller can tell the two apart.
std::optional<std::vector<QVDownloadRecord>> QVTransferParts::fetchFileList() const {
  const auto records = list_.fetchFileList();
  if (!records) return std::nullopt;
  std::vector<QVDownloadRecord> names;
  for (const auto& record : *records) names.push_back({record->fileName(), record->taskCompleted()});
  return names;
}

void QVTransferParts::deleteFromFileListWithFileName(const std::string& name) {
  list_.deleteFromFileListWithFileName(name);
}

void QVTransferParts::deleteDownloadFileList() { list_.deleteDownloadFileList(); }

void QVTransferParts::uploadFile() {
  if (!uploadWindow_)
    uploadWindow_ = std::make_unique<QVUploadLocalWindowController>(QVUploadLocalWindowController::Services::standard());
  uploadWindow_->uploadFile();
}

void QVTransferParts::showUploadWindowToFront() {
  // Never makes the window: until uploadFile has run there is none to raise, and the call does
  // nothing.
  if (uploadWindow_) uploadWindow_->showUploadWindowToFront();
}

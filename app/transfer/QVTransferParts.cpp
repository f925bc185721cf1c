#include "QVTransferParts.h"

#include "QVDownloadQueue.h"
#include "QVPlistFileManager.h"
#include "QvTracerClient.h"

bool QVTransferParts::downloadIsRunning() const { return queue_.isRunning(); }

size_t QVTransferParts::downloadTaskCount() const { return queue_.tasks().size(); }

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

void QVTransferParts::uploadFile() { QV_LOG_INFO("upload window: not built yet"); }

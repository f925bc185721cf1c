// The process-wide queue of the downloads that web windows start: one task per
// link, newest first, failed tasks kept and run again when the network comes
// back. Its state goes out on the notification centre as
// QVDownLoadManager::kNotification with an int status. Main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/http/QVAppNetworkManager.h"
#include "app/transfer/QVDownloadTask.h"
#include "app/web/QVWebServices.h"
#include "model/common/QVNotificationCenter.h"

class QVPlistFileManager;

class QVDownloadQueue final : public QVDownLoadManager, public QVDownloadTaskDelegate {
 public:
  // Files go to downloadsFolder, where partial files a crash left a day ago
  // or more are removed; list must outlive the queue.
  QVDownloadQueue(std::string downloadsFolder, QVPlistFileManager& list);
  ~QVDownloadQueue() override;
  QVDownloadQueue(const QVDownloadQueue&) = delete;
  QVDownloadQueue& operator=(const QVDownloadQueue&) = delete;

  // Into the XDG download folder, listed in the shared list; made on first use.
  static QVDownloadQueue& sharedInstance();

  // QVDownLoadManager
  void downloadFileWithURLRequest(const std::string& url) override;
  bool isRunning() const override { return isRunning_; }
  std::vector<QVDownloadTaskState> downloadTaskArray() const override;
  bool hasDownloadedFiles() const override;

  const std::vector<std::shared_ptr<QVDownloadTask>>& tasks() const { return downloadTaskArray_; }
  QVPlistFileManager& fileList() const { return list_; }
  const std::string& downloadsFolder() const { return downloadsFolder_; }
  QVAppNetworkManager& network() { return network_; }

  void cancelAllTask();
  // The unfinished task that url repeats: the same link, whatever its session id.
  std::shared_ptr<QVDownloadTask> fetchTaskWithRequest(const std::string& url) const;
  void decideWhetherIsRunning();
  void networkConnected();

  // url without its "sessionid" query item, the key two requests are compared by.
  static std::string withoutSessionId(const std::string& url);

  // QVDownloadTaskDelegate
  void downloadTaskSuccess(QVDownloadTask& task) override;
  void downloadTaskCancel(QVDownloadTask& task) override;
  void downloadTaskFialed(QVDownloadTask& task, const std::string& message) override;
  void downloadTaskUpdateProcess(QVDownloadTask& task) override;

 private:
  void remove(QVDownloadTask& task);
  static void post(int status);

  std::string downloadsFolder_;
  QVPlistFileManager& list_;
  QVAppNetworkManager network_;
  std::vector<std::shared_ptr<QVDownloadTask>> downloadTaskArray_;
  bool isRunning_ = false;
  QVNotificationCenter::ObserverId networkObserver_ = 0;
};

#include "app/transfer/QVDownloadQueue.h"

#include <QStandardPaths>
#include <QUrl>
#include <QUrlQuery>
#include <algorithm>

#include "app/config/QVNetworkNotifications.h"
#include "app/transfer/QVPlistFileManager.h"
#include "base/QvTracerClient.h"

QVDownloadQueue::QVDownloadQueue(std::string downloadsFolder, QVPlistFileManager& list)
    : downloadsFolder_(std::move(downloadsFolder)), list_(list) {
  QVDownloadTask::removeStalePartialFiles(downloadsFolder_);
  networkObserver_ = QVNotificationCenter::defaultCenter().addObserver(
      QVNetworkNotifications::kConnectedForDownload, [this](const std::any&) { networkConnected(); });
}

QVDownloadQueue::~QVDownloadQueue() {
  QVNotificationCenter::defaultCenter().removeObserver(networkObserver_);
  for (const auto& task : downloadTaskArray_) task->setDelegate(nullptr);
}

QVDownloadQueue& QVDownloadQueue::sharedInstance() {
  // Never destroyed: its network access manager must not outlive the
  // application object at exit.
  static auto* queue =
      new QVDownloadQueue(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation).toStdString(),
                          QVPlistFileManager::sharedInstance());
  return *queue;
}

std::vector<QVDownloadTaskState> QVDownloadQueue::downloadTaskArray() const {
  std::vector<QVDownloadTaskState> states;
  for (const auto& task : downloadTaskArray_) {
    states.push_back({task->taskCompleted(), task->fileTotalSize(), task->fileDownloadedSize()});
  }
  return states;
}

bool QVDownloadQueue::hasDownloadedFiles() const {
  const auto names = list_.fileNames();
  return names && !names->empty();
}

void QVDownloadQueue::post(int status) {
  QVNotificationCenter::defaultCenter().postNotification(kNotification, status);
}

void QVDownloadQueue::downloadFileWithURLRequest(const std::string& url) {
  if (!isRunning_) post(kStatusStarted);
  isRunning_ = true;
  if (const auto waiting = fetchTaskWithRequest(url)) {
    // Asking again for a failed download tries it again.
    if (waiting->taskFailed()) waiting->run();
    return;
  }
  auto task = std::make_shared<QVDownloadTask>(url, downloadsFolder_, network_, list_);
  task->setDelegate(this);
  task->setTaskKey(url);
  task->setTaskCompleted(false);
  task->setTaskFailed(false);
  downloadTaskArray_.insert(downloadTaskArray_.begin(), task);
  task->run();
}

std::string QVDownloadQueue::withoutSessionId(const std::string& url) {
  QUrl parsed(QString::fromStdString(url));
  QUrlQuery query(parsed);
  query.removeAllQueryItems("sessionid");
  parsed.setQuery(query);
  return parsed.toString(QUrl::FullyEncoded).toStdString();
}

// A link repeats a waiting download only when it is that link apart from its
// session id. Cutting the link at "&sessionid=" and looking for the head
// inside the keys would also take ".../files/1" for a waiting ".../files/10"
// (and "?sessionid=" first in the query would not be cut at all), so the
// second file would never be fetched.
std::shared_ptr<QVDownloadTask> QVDownloadQueue::fetchTaskWithRequest(const std::string& url) const {
  const std::string key = withoutSessionId(url);
  for (const auto& task : downloadTaskArray_) {
    if (!task->taskCompleted() && withoutSessionId(task->taskKey()) == key) return task;
  }
  return nullptr;
}

void QVDownloadQueue::networkConnected() {
  QV_LOG_INFO("downloads: the network is back, running failed downloads again");
  // run() may end a task synchronously; walk a copy.
  const auto tasks = downloadTaskArray_;
  for (const auto& task : tasks) {
    if (task->taskFailed()) task->run();
  }
}

void QVDownloadQueue::decideWhetherIsRunning() {
  isRunning_ = std::any_of(downloadTaskArray_.begin(), downloadTaskArray_.end(),
                           [](const auto& task) { return !task->taskCompleted(); });
}

void QVDownloadQueue::remove(QVDownloadTask& task) {
  std::erase_if(downloadTaskArray_, [&task](const auto& held) { return held.get() == &task; });
}

void QVDownloadQueue::cancelAllTask() {
  for (const auto& task : downloadTaskArray_) {
    if (task->taskCompleted()) continue;
    task->setDelegate(nullptr);
    task->close();
  }
  downloadTaskArray_.clear();
  // Closed tasks report nothing more, so the flag is settled here.
  decideWhetherIsRunning();
}

void QVDownloadQueue::downloadTaskSuccess(QVDownloadTask& task) {
  remove(task);
  decideWhetherIsRunning();
  post(kStatusFinished);
}

void QVDownloadQueue::downloadTaskCancel(QVDownloadTask& task) {
  remove(task);
  decideWhetherIsRunning();
  post(kStatusCancelled);
}

void QVDownloadQueue::downloadTaskFialed(QVDownloadTask& task, const std::string&) {
  task.close();
  decideWhetherIsRunning();
}

void QVDownloadQueue::downloadTaskUpdateProcess(QVDownloadTask&) { post(kStatusProgress); }

// One file downloaded over HTTP or HTTPS into the Downloads folder. Every
// transfer asks the server: its manager's URL cache neither answers nor keeps
// it. The transfer writes a hidden partial file in that folder; a failed
// transfer keeps it with the response's validator (ETag, else Last-Modified)
// as its resume data, and the next run asks for the rest with "Range" and
// "If-Range" (a 200, or a 206 that does not start where the file ends or
// carries another validator, starts over). An answer of any other status
// writes nothing; an address that is no http or https one fails before
// anything is asked. The saved name comes from the answer, where redirects
// led. A finished file is renamed over a name reserved by an exclusive
// create. The queue owns tasks through shared pointers; both observers are
// non-owning and must be cleared before they go. Once cancelled or closed, a
// task reports nothing more. Main thread.
#pragma once

#include <QPointer>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QVDownloadTask;
class QVPlistFileManager;

class QVDownloadTaskDelegate {
 public:
  virtual ~QVDownloadTaskDelegate() = default;
  virtual void downloadTaskSuccess(QVDownloadTask& task) = 0;
  virtual void downloadTaskCancel(QVDownloadTask& task) = 0;
  virtual void downloadTaskFialed(QVDownloadTask& task, const std::string& message) = 0;
  virtual void downloadTaskUpdateProcess(QVDownloadTask&) {}
};

class QVDownloadTaskUIDelegate {
 public:
  virtual ~QVDownloadTaskUIDelegate() = default;
  virtual void downloadTaskDownloadProgress(QVDownloadTask&, double) {}
  virtual void downloadTaskUpdateFileName(QVDownloadTask&, const std::string&) {}
  virtual void downloadTaskDestination(const std::string& path) = 0;
  virtual void downloadTaskFialed() = 0;
};

class QVDownloadTask : public std::enable_shared_from_this<QVDownloadTask> {
 public:
  // What a failed transfer leaves to resume from.
  struct ResumeData {
    std::string partialPath;
    std::string validator;
    int64_t length = 0;
    std::string suggestedName;
  };

  // network and list must outlive the task; files go to downloadsFolder.
  QVDownloadTask(std::string url, std::string downloadsFolder, QNetworkAccessManager& network,
                 QVPlistFileManager& list);
  // A record of a file downloaded earlier: completed, named, no request.
  static std::shared_ptr<QVDownloadTask> completedRecord(const std::string& fileName);
  // An unfinished transfer's partial file goes with the task.
  ~QVDownloadTask();
  QVDownloadTask(const QVDownloadTask&) = delete;
  QVDownloadTask& operator=(const QVDownloadTask&) = delete;

  void run();
  void cancel();
  // Stops the current transfer without a report.
  void close();

  void setDelegate(QVDownloadTaskDelegate* delegate) { delegate_ = delegate; }
  void setUiDelegate(QVDownloadTaskUIDelegate* delegate) { uiDelegate_ = delegate; }
  QVDownloadTaskUIDelegate* uiDelegate() const { return uiDelegate_; }

  const std::string& request() const { return url_; }
  const std::string& taskKey() const { return taskKey_; }
  void setTaskKey(std::string key) { taskKey_ = std::move(key); }
  const std::string& fileName() const { return fileName_; }
  bool isRunning() const { return isRunning_; }
  bool taskCompleted() const { return taskCompleted_; }
  bool taskFailed() const { return taskFailed_; }
  void setTaskCompleted(bool completed) { taskCompleted_ = completed; }
  void setTaskFailed(bool failed) { taskFailed_ = failed; }
  double downloadProgress() const { return downloadProgress_; }
  int64_t fileTotalSize() const { return fileTotalSize_; }
  int64_t fileDownloadedSize() const { return fileDownloadedSize_; }
  const std::optional<ResumeData>& resumeData() const { return resumeData_; }

  // Removes this application's partial files in the folder that have not
  // been written for a day: what transfers cut short by a crash left.
  static void removeStalePartialFiles(const std::string& downloadsFolder);

  // url without its query and fragment, for log lines.
  static std::string loggableUrl(const std::string& url);

 private:
  QVDownloadTask() = default;
  // Sends the request; false when the task failed before sending it.
  bool downLoadWithRequest();
  // Status and headers arrived: false when the transfer cannot go on.
  bool responseStarted();
  void received();
  void finished();
  void succeed();
  // kind names the error for the log; message goes to the delegate.
  void fail(const std::string& kind, const std::string& message, bool keepPartial);
  // The answer's ETag, else its Last-Modified.
  std::string validator() const;
  void updateFileName(const std::string& name);
  void dropPartial();

  std::string url_;
  std::string downloadsFolder_;
  QNetworkAccessManager* network_ = nullptr;
  QVPlistFileManager* list_ = nullptr;
  QVDownloadTaskDelegate* delegate_ = nullptr;
  QVDownloadTaskUIDelegate* uiDelegate_ = nullptr;

  std::string taskKey_;
  std::string fileName_;
  // The "d" value of the request's URL, shown while the transfer runs, and of
  // the answer's, which the saved name is repaired by.
  std::string dValue_;
  std::string answeredDValue_;
  bool isRunning_ = false;
  bool taskCompleted_ = false;
  bool taskFailed_ = false;
  double downloadProgress_ = 0;
  int64_t fileTotalSize_ = 0;
  int64_t fileDownloadedSize_ = 0;
  std::optional<ResumeData> resumeData_;

  // The current transfer.
  QPointer<QNetworkReply> downloadTask_;
  std::unique_ptr<QFile> partial_;
  ResumeData current_;
  bool resumed_ = false;
  bool started_ = false;
  // The answer's status was refused: its body is not written.
  bool refused_ = false;
};

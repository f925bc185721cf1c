#include "app/transfer/QVDownloadTask.h"

#include <stdlib.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <chrono>
#include <filesystem>
#include <vector>

#include "app/transfer/QVDownloadFileName.h"
#include "app/transfer/QVPlistFileManager.h"
#include "base/QvTracerClient.h"

namespace {

constexpr int kHttpOk = 200;
constexpr int kHttpPartialContent = 206;
constexpr int kHttpRangeNotSatisfiable = 416;
constexpr qint64 kReadBlock = 1 << 20;
constexpr char kPartialPrefix[] = ".download-";
constexpr char kPartialSuffix[] = ".part";
// A partial file untouched this long was left by a transfer that ended with
// the process: no task will resume it.
constexpr auto kStalePartialAge = std::chrono::hours(24);

// "bytes A-B/T" -> {A, T}; T is -1 when "*".
std::optional<std::pair<int64_t, int64_t>> ContentRange(const QByteArray& header) {
  static const QRegularExpression pattern(R"(^bytes (\d+)-(\d+)/(\d+|\*)$)");
  const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(header.trimmed()));
  if (!match.hasMatch()) return std::nullopt;
  const int64_t total = match.captured(3) == "*" ? -1 : match.captured(3).toLongLong();
  return std::make_pair(match.captured(1).toLongLong(), total);
}

void RemoveFile(const std::string& path) {
  if (path.empty()) return;
  std::error_code error;
  std::filesystem::remove(path, error);
}

// The desktop's notice that a download finished, with the saved file's path.
void PostDownloadFinished(const std::string& path) {
  QDBusMessage signal = QDBusMessage::createSignal("/", "com.apple", "DownloadFileFinished");
  signal << QString::fromStdString(path);
  QDBusConnection::sessionBus().send(signal);
}

// The "d" query value, still percent-encoded: the server's links carry the
// file's display name there.
std::string DValue(const QUrl& url) { return QUrlQuery(url).queryItemValue("d", QUrl::FullyEncoded).toStdString(); }

}  // namespace

QVDownloadTask::QVDownloadTask(std::string url, std::string downloadsFolder, QNetworkAccessManager& network,
                               QVPlistFileManager& list)
    : url_(std::move(url)), downloadsFolder_(std::move(downloadsFolder)), network_(&network), list_(&list) {}

std::shared_ptr<QVDownloadTask> QVDownloadTask::completedRecord(const std::string& fileName) {
  std::shared_ptr<QVDownloadTask> record(new QVDownloadTask());
  record->taskCompleted_ = true;
  record->fileName_ = fileName;
  return record;
}

QVDownloadTask::~QVDownloadTask() {
  close();
  if (!taskCompleted_) dropPartial();
}

std::string QVDownloadTask::loggableUrl(const std::string& url) {
  return QUrl(QString::fromStdString(url)).adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo)
      .toString()
      .toStdString();
}

void QVDownloadTask::run() {
  QV_LOG_INFO("download run: %s", loggableUrl(url_).c_str());
  if (isRunning_ || !network_) return;
  if (!downLoadWithRequest()) return;
  isRunning_ = true;
  fileName_.clear();
}

void QVDownloadTask::cancel() {
  QV_LOG_INFO("download cancel: %s", loggableUrl(url_).c_str());
  const std::shared_ptr<QVDownloadTask> self = shared_from_this();
  isRunning_ = false;
  if (delegate_) delegate_->downloadTaskCancel(*this);
  close();
  // A cancelled download never resumes.
  dropPartial();
  delegate_ = nullptr;
}

void QVDownloadTask::close() {
  if (!downloadTask_) return;
  QV_LOG_INFO("download close: %s", loggableUrl(url_).c_str());
  QNetworkReply* reply = downloadTask_;
  downloadTask_ = nullptr;
  QObject::disconnect(reply, nullptr, nullptr, nullptr);
  reply->abort();
  reply->deleteLater();
  partial_.reset();
  isRunning_ = false;
}

void QVDownloadTask::dropPartial() {
  partial_.reset();
  RemoveFile(current_.partialPath);
  if (resumeData_) RemoveFile(resumeData_->partialPath);
  current_ = ResumeData();
  resumeData_.reset();
}

bool QVDownloadTask::downLoadWithRequest() {
  QV_LOG_INFO("download start: %s", loggableUrl(url_).c_str());
  const QUrl url(QString::fromStdString(url_));
  // Qt would read a file: or data: address itself, with no answer of a
  // server's to judge.
  if (const QString scheme = url.scheme().toLower(); scheme != "http" && scheme != "https") {
    fail("UnsupportedScheme", "The address is not one the client downloads.", false);
    return false;
  }
  dValue_ = DValue(url);
  QNetworkRequest request(url);
  // The file as the server holds it now: the URL cache would answer from what
  // it kept for up to an hour without asking (a file replaced meanwhile would
  // be saved old), and a copy kept there would only push out pages and images.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  std::error_code sizeError;
  resumed_ = resumeData_ &&
             static_cast<int64_t>(std::filesystem::file_size(resumeData_->partialPath, sizeError)) ==
                 resumeData_->length &&
             !sizeError;
  if (resumed_) {
    current_ = *resumeData_;
    request.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(current_.length) + "-");
    request.setRawHeader("If-Range", QByteArray::fromStdString(current_.validator));
  } else {
    if (resumeData_) RemoveFile(resumeData_->partialPath);
    resumeData_.reset();
    std::error_code folderError;
    std::filesystem::create_directories(downloadsFolder_, folderError);
    std::string pattern = downloadsFolder_ + "/" + kPartialPrefix + "XXXXXX" + kPartialSuffix;
    const int fd = ::mkstemps(pattern.data(), sizeof(kPartialSuffix) - 1);
    current_ = ResumeData();
    if (fd >= 0) {
      ::close(fd);
      current_.partialPath = pattern;
    }
  }
  partial_ = std::make_unique<QFile>(QString::fromStdString(current_.partialPath));
  if (current_.partialPath.empty() || !partial_->open(QIODevice::WriteOnly | QIODevice::Append)) {
    // Nowhere to write the body: asking for it would only lose it.
    fail("DownloadsFolderUnusable", "The file could not be written in the Downloads folder.", false);
    return false;
  }
  started_ = false;
  refused_ = false;
  fileTotalSize_ = 0;
  fileDownloadedSize_ = 0;
  QNetworkReply* reply = network_->get(request);
  downloadTask_ = reply;
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [this] { received(); });
  QObject::connect(reply, &QNetworkReply::finished, reply, [this] { finished(); });
  return true;
}

bool QVDownloadTask::responseStarted() {
  const int status = downloadTask_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  int64_t total = -1;
  if (status == kHttpPartialContent) {
    const auto range = ContentRange(downloadTask_->rawHeader("Content-Range"));
    // The rest of the partial file only: at its end, of the same version.
    if (!resumed_ || !range || range->first != current_.length || validator() != current_.validator) return false;
    total = range->second;
  } else if (status == kHttpOk) {
    // The whole file again: a fresh download, whatever was asked.
    resumed_ = false;
    if (current_.length != 0) {
      partial_->resize(0);
      current_.length = 0;
    }
    total = downloadTask_->header(QNetworkRequest::ContentLengthHeader).isValid()
                ? downloadTask_->header(QNetworkRequest::ContentLengthHeader).toLongLong()
                : -1;
  } else {
    return false;
  }
  current_.validator = validator();
  // Named as the answer's address says, where redirects led.
  const std::string answered = downloadTask_->url().toString(QUrl::FullyEncoded).toStdString();
  current_.suggestedName =
      QVDownloadFileName::suggestedFileName(downloadTask_->rawHeader("Content-Disposition").toStdString(), answered);
  answeredDValue_ = DValue(downloadTask_->url());
  fileTotalSize_ = total > 0 ? total : 0;
  return partial_->isOpen();
}

std::string QVDownloadTask::validator() const {
  const QByteArray etag = downloadTask_->rawHeader("ETag");
  return (etag.isEmpty() ? downloadTask_->rawHeader("Last-Modified") : etag).toStdString();
}

void QVDownloadTask::received() {
  if (!started_) {
    started_ = true;
    refused_ = !responseStarted();
    if (refused_) {
      // A range that does not continue the partial file: start over.
      if (resumed_ &&
          downloadTask_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == kHttpPartialContent) {
        QV_LOG_INFO("download: the server's range does not continue the partial file, starting over");
        close();
        dropPartial();
        isRunning_ = downLoadWithRequest();
        return;
      }
    }
  }
  // A refused answer's body (an error page) is nobody's file.
  if (refused_) {
    downloadTask_->skip(downloadTask_->bytesAvailable());
    return;
  }
  if (!partial_ || !partial_->isOpen()) return;
  // Through one buffer, reused for every block of the body.
  static thread_local std::vector<char> buffer(kReadBlock);
  for (qint64 got; (got = downloadTask_->read(buffer.data(), kReadBlock)) > 0;) {
    if (partial_->write(buffer.data(), got) != got) {
      downloadTask_->abort();
      return;
    }
    current_.length += got;
  }
  if (fileTotalSize_ <= 0) return;
  fileDownloadedSize_ = current_.length;
  downloadProgress_ = static_cast<float>(static_cast<double>(fileDownloadedSize_) / static_cast<double>(fileTotalSize_));
  if (uiDelegate_) {
    uiDelegate_->downloadTaskDownloadProgress(*this, downloadProgress_);
    if (!dValue_.empty()) {
      const QByteArray decoded = QByteArray::fromPercentEncoding(QByteArray::fromStdString(dValue_));
      const QString name = QString::fromUtf8(decoded);
      fileName_ = name.toUtf8() == decoded ? QVDownloadFileName::safeFileName(name.toStdString()) : std::string();
      updateFileName(fileName_);
    }
  }
  if (delegate_) delegate_->downloadTaskUpdateProcess(*this);
}

void QVDownloadTask::updateFileName(const std::string& name) {
  if (uiDelegate_) uiDelegate_->downloadTaskUpdateFileName(*this, name);
}

void QVDownloadTask::finished() {
  const std::shared_ptr<QVDownloadTask> self = shared_from_this();
  QNetworkReply* const reply = downloadTask_;
  received();
  // Started over from the beginning: the new transfer reports.
  if (downloadTask_ != reply) return;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const bool complete = reply->error() == QNetworkReply::NoError && !refused_ && partial_ && partial_->isOpen() &&
                        (status == kHttpOk || status == kHttpPartialContent) &&
                        (fileTotalSize_ <= 0 || current_.length == fileTotalSize_);
  const bool cut = reply->error() == QNetworkReply::NoError && !complete;
  // An answer of another status (a redirect without a Location, a 204) is
  // whole: it just is no file.
  const bool noFile = cut && refused_;
  const std::string message = noFile ? std::string("The server's answer held no file.")
                              : cut  ? std::string("The download ended before the whole file arrived.")
                                     : reply->errorString().toStdString();
  // Qt's error text holds the whole URL, query and session included: the log
  // names the error's kind instead.
  std::string kind = noFile ? std::string("NoFile")
                     : cut  ? std::string("IncompleteBody")
                            : QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
  if (status != 0) kind += " (HTTP " + std::to_string(status) + ")";
  downloadTask_ = nullptr;
  QObject::disconnect(reply, nullptr, nullptr, nullptr);
  reply->deleteLater();
  isRunning_ = false;
  if (partial_) partial_->close();
  partial_.reset();
  if (complete) {
    succeed();
  } else {
    // A refused answer wrote nothing: the earlier resume data stands.
    fail(kind, message, status != kHttpRangeNotSatisfiable && !current_.validator.empty() && current_.length > 0);
  }
}

void QVDownloadTask::succeed() {
  const std::string name = QVDownloadFileName::repairedFileName(current_.suggestedName, answeredDValue_, resumed_);
  const std::optional<std::string> path = QVDownloadFileName::reserveFreeFileName(downloadsFolder_, name);
  std::error_code error;
  if (path) std::filesystem::rename(current_.partialPath, *path, error);
  if (!path || error) {
    if (path) RemoveFile(*path);
    fail("SaveFailed", "The file could not be saved in the Downloads folder.", true);
    return;
  }
  current_.partialPath.clear();
  fileName_ = std::filesystem::path(*path).filename().string();
  list_->addToFileListWithFileName(fileName_);
  if (uiDelegate_) uiDelegate_->downloadTaskDestination(*path);
  QV_LOG_INFO("downloadDidFinish");
  taskCompleted_ = true;
  taskFailed_ = false;
  resumeData_.reset();
  if (delegate_) delegate_->downloadTaskSuccess(*this);
  PostDownloadFinished(*path);
}

void QVDownloadTask::fail(const std::string& kind, const std::string& message, bool keepPartial) {
  QV_LOG_INFO("Download failed! Error - %s %s", kind.c_str(), loggableUrl(url_).c_str());
  if (keepPartial) {
    resumeData_ = current_;
  } else {
    dropPartial();
  }
  taskFailed_ = true;
  if (delegate_) delegate_->downloadTaskFialed(*this, message);
  if (uiDelegate_) uiDelegate_->downloadTaskFialed();
}

void QVDownloadTask::removeStalePartialFiles(const std::string& downloadsFolder) {
  namespace fs = std::filesystem;
  std::error_code error;
  const auto oldest = fs::file_time_type::clock::now() - kStalePartialAge;
  for (fs::directory_iterator it(downloadsFolder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kPartialPrefix) || !name.ends_with(kPartialSuffix)) continue;
    std::error_code statError;
    if (!it->is_regular_file(statError) || statError) continue;
    const auto written = it->last_write_time(statError);
    if (statError || written >= oldest) continue;
    QV_LOG_INFO("download: removing a partial file left by an earlier run");
    RemoveFile(it->path().string());
  }
}

#include "app/upgrade/QVFileDownload.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>

namespace {

// Only a 200 carries the file: a redirect that went nowhere, a 204 or a range
// never asked for is some other answer.
bool HoldsTheFile(QNetworkReply* reply) {
  return reply->error() == QNetworkReply::NoError &&
         reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
}

}  // namespace

void QVFileDownload::start(QNetworkAccessManager& manager, const QUrl& url, const std::string& path,
                           Progress progress, Completion completion) {
  auto file = std::make_shared<QFile>(QString::fromStdString(path));
  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // What the server offers now: a version file answered from the URL cache
  // (a static file's Last-Modified lets it keep one for days) would hide a
  // release, and a package or signature kept there only pushes out pages.
  request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
  request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
  QNetworkReply* reply = manager.get(request);
  const bool opened = file->open(QIODevice::WriteOnly | QIODevice::Truncate);
  QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, file] {
    if (HoldsTheFile(reply)) file->write(reply->readAll());
  });
  if (progress) QObject::connect(reply, &QNetworkReply::downloadProgress, reply, progress);
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply, file, opened, completion] {
    reply->deleteLater();
    std::string error;
    if (!opened) {
      error = file->errorString().toStdString();
    } else if (reply->error() != QNetworkReply::NoError) {
      error = reply->errorString().toStdString();
    } else if (!HoldsTheFile(reply)) {
      error = "the server's answer held no file (HTTP " +
              std::to_string(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()) + ")";
    } else if (file->write(reply->readAll()) < 0 || !file->flush()) {
      error = file->errorString().toStdString();
    }
    file->close();
    if (!error.empty()) file->remove();
    completion(error);
  });
}

void QVFileDownload::startWithSignature(QNetworkAccessManager& manager, const QUrl& url, const std::string& path,
                                        Progress progress, Completion completion) {
  start(manager, url, path, std::move(progress), [&manager, url, path, completion](const std::string& error) {
    if (!error.empty()) return completion(error);
    // Appended to the encoded form, so the package name's escapes stay as they are.
    start(manager, QUrl::fromEncoded(url.toEncoded() + kSignatureSuffix), path + kSignatureSuffix, nullptr,
          [completion](const std::string&) { completion(std::string()); });
  });
}

// A request of QVAppNetworkManager as its caller sees it: one reply over the
// hops that its redirects make, each a reply of Qt's own sent with redirects
// not followed (QVRedirectRule decides where it goes on). The caller sees the
// last hop's headers, attributes and body, and the redirected() of each hop
// followed; under UserVerifiedRedirectPolicy each hop waits for the caller's
// redirectAllowed(). A redirect's hop ends at its headers, its body unread.
// Main thread.
#pragma once

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslError>
#include <optional>

#include "app/http/QVRedirectRule.h"

class QVAppNetworkManager;

class QVAppNetworkReply final : public QNetworkReply {
 public:
  // body (null for none) must live as long as the reply, as it must for Qt's.
  QVAppNetworkReply(QVAppNetworkManager& manager, QNetworkAccessManager::Operation operation,
                    const QNetworkRequest& request, QIODevice* body);
  ~QVAppNetworkReply() override;

  void abort() override;
  void close() override;
  qint64 bytesAvailable() const override;
  bool canReadLine() const override;
  bool isSequential() const override { return true; }
  void setReadBufferSize(qint64 size) override;
  void ignoreSslErrors() override;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  void ignoreSslErrorsImplementation(const QList<QSslError>& errors) override;
  void sslConfigurationImplementation(QSslConfiguration& configuration) const override;

 private:
  // Sends the hop; fails the reply when its body cannot be sent again.
  void send(const QVRedirectRule::Hop& hop);
  void hopMetaData();
  void hopFailed(NetworkError code);
  void hopFinished();
  // At a redirect's headers: ends that hop and sends the next, or fails.
  void follow();
  // The current hop's URL, headers and attributes become the reply's.
  void takeMetaData();
  void fail(NetworkError code, const QString& why);
  void complete();
  // The hop now read from: one that is no redirect to follow.
  QNetworkReply* answer() const { return hopIsRedirect_ ? nullptr : hop_.data(); }

  QVAppNetworkManager& manager_;
  QIODevice* body_;
  QNetworkRequest::RedirectPolicy policy_;
  int redirectsLeft_;
  QPointer<QNetworkReply> hop_;
  bool hopIsRedirect_ = false;
  // A hop waiting for the caller's redirectAllowed().
  std::optional<QVRedirectRule::Hop> waiting_;
  bool ignoreAllSslErrors_ = false;
  QList<QSslError> ignoredSslErrors_;
};

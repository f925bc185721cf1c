// The application's network access manager, the only kind QVAppNetwork
// gives its cookie jar and URL cache: every request that may carry the
// session's cookies goes through one. An http or https request follows its
// redirects here, each hop a request of its own (QVAppNetworkReply, by
// QVRedirectRule), to which the jar adds only the cookies its rules give the
// hop's URL; a hop to another origin (scheme, host, port) than the request's
// first URL carries none of the caller's Cookie and Authorization headers.
// Qt's own following would send the first request's Cookie header on to
// whatever host a redirect names. Main thread.
#pragma once

#include <QNetworkAccessManager>

class QVAppNetworkManager final : public QNetworkAccessManager {
 public:
  using QNetworkAccessManager::QNetworkAccessManager;

 protected:
  QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request, QIODevice* body) override;

 private:
  friend class QVAppNetworkReply;
  // One hop as Qt sends it: the jar's cookies for its URL added, a redirect
  // answered as it came.
  QNetworkReply* sendHop(Operation operation, const QNetworkRequest& request, QIODevice* body);
};

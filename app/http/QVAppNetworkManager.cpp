/*
 * Sorts requests by scheme: http and https ones get a QVAppNetworkReply, which sends its hops back
 * through sendHop().
 */
#include "app/http/QVAppNetworkManager.h"

#include "app/http/QVAppNetworkReply.h"

QNetworkReply* QVAppNetworkManager::createRequest(Operation operation, const QNetworkRequest& request,
                                                  QIODevice* body) {
  const QString scheme = request.url().scheme().toLower();
  // Only HTTP redirects; any other scheme's reply is Qt's own.
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
    return QNetworkAccessManager::createRequest(operation, request, body);
  return new QVAppNetworkReply(*this, operation, request, body);
}

// Names the base class's createRequest(): the override here would wrap the hop in another
// QVAppNetworkReply, and so on without end.
QNetworkReply* QVAppNetworkManager::sendHop(Operation operation, const QNetworkRequest& request,
                                            QIODevice* body) {
  return QNetworkAccessManager::createRequest(operation, request, body);
}

// Where the application's requests go after a redirect (a 301, 302, 303, 307
// or 308 with a Location): on as a request of its own, or nowhere, the
// request ending with an error. Pure functions.
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

class QVRedirectRule {
 public:
  struct Hop {
    // NoError: the request goes on to url.
    QNetworkReply::NetworkError refused = QNetworkReply::NoError;
    QString why;
    QUrl url;
    QNetworkAccessManager::Operation operation = QNetworkAccessManager::GetOperation;
    // 307 and 308 send the same request again, its body too; the others go
    // on as a GET (a HEAD stays a HEAD).
    bool withBody = false;
  };

  static bool isRedirect(int status, const QByteArray& location);
  // current: the URL that answered status with location (relative or
  // absolute); redirectsLeft: how many more the request may follow. Refused:
  // a location that is no http or https address, too many redirects, https
  // on to http (for every policy: none is less safe), and another origin
  // under SameOriginRedirectPolicy.
  static Hop next(const QUrl& current, const QByteArray& location, int status,
                  QNetworkAccessManager::Operation operation, int redirectsLeft,
                  QNetworkRequest::RedirectPolicy policy);
  // Scheme, host and port alike (a missing port is the scheme's own): the
  // parts that say whose a credential is.
  static bool sameOrigin(const QUrl& a, const QUrl& b);
};

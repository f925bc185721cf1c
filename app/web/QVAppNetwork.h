// What the application's HTTP managers share: the process's URL cache and
// one cookie jar, which the core start fills with the session cookies and
// which is emptied when the user signs out. Each manager gets forwarders of
// its own, so a manager may outlive this object (it then has neither cache
// nor cookies). The web engine's profile keeps its own store and no HTTP
// cache. Main thread.
#pragma once

#include <QObject>
#include <QPointer>

#include "QVAppCookieJar.h"
#include "QVURLCache.h"

class QNetworkAccessManager;

class QVAppNetwork final : public QObject {
 public:
  static constexpr qint64 kMemoryCapacity = 20971520;
  static constexpr qint64 kDiskCapacity = 157286400;

  // An empty diskPath: the user's cache folder.
  explicit QVAppNetwork(const QString& diskPath = QString(), QObject* parent = nullptr);

  QVURLCache& cache() { return *cache_; }
  QVAppCookieJar& cookieJar() { return *jar_; }
  // manager's requests go through the cache and carry the jar's cookies.
  void install(QNetworkAccessManager& manager);
  // Only the cookies: for a manager whose answers go to files.
  void installCookieJar(QNetworkAccessManager& manager);

 private:
  QVURLCache* cache_;
  QVAppCookieJar* jar_;
};

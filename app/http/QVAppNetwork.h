// What the application's HTTP managers share: the process's URL cache and
// one cookie jar, which the core start fills with the session cookies and
// which is emptied when the user signs out. Each manager gets forwarders of
// its own, so a manager may outlive this object (it then has neither cache
// nor cookies). The application installs one as the process's shared one,
// which every manager it makes attaches to (the general manager's, the
// download queue's, the upgrade sessions', the meeting plug-in's, the
// sign-in's), each a QVAppNetworkManager, whose redirects take no cookie or
// credential of one origin to another. The web engine's profile keeps its
// own store and no HTTP cache. Main thread.
#pragma once

#include <QObject>
#include <QPointer>

#include "app/http/QVAppCookieJar.h"
#include "app/http/QVURLCache.h"

class QVAppNetworkManager;

class QVAppNetwork final : public QObject {
 public:
  static constexpr qint64 kMemoryCapacity = 20971520;
  static constexpr qint64 kDiskCapacity = 157286400;

  // An empty diskPath: the user's cache folder.
  explicit QVAppNetwork(const QString& diskPath = QString(), QObject* parent = nullptr);

  QVURLCache& cache() { return *cache_; }
  QVAppCookieJar& cookieJar() { return *jar_; }
  // manager's requests go through the cache and carry the jar's cookies.
  void install(QVAppNetworkManager& manager);

  // The process's shared one; none: managers made now go without.
  static void setShared(QVAppNetwork* network);
  static QVAppNetwork* shared();
  // Installs the shared one (when there is one) on a manager the application
  // made.
  static void attach(QVAppNetworkManager& manager);

 private:
  QVURLCache* cache_;
  QVAppCookieJar* jar_;
};

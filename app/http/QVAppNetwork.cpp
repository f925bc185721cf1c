/*
 * Lets several managers work on one cache and one cookie jar. QNetworkAccessManager deletes the
 * cache and jar it is given, so install() hands it two forwarders it may delete, while the real
 * ones stay children of the QVAppNetwork. The forwarders hold QPointers, which turn null when the
 * network goes; from then on they answer as an empty cache and jar would.
 */
#include "app/http/QVAppNetwork.h"

#include "app/http/QVAppNetworkManager.h"

namespace {

// A manager owns its cache and jar; these forward to the shared ones for as
// long as those live.
class AppNetworkJarLink final : public QNetworkCookieJar {
 public:
  explicit AppNetworkJarLink(QNetworkCookieJar* jar) : jar_(jar) {}
  // The link's own cookie list stays empty: a cookie set through one manager lands in the shared
  // jar, where the other managers' links find it.
  QList<QNetworkCookie> cookiesForUrl(const QUrl& url) const override {
    return jar_ ? jar_->cookiesForUrl(url) : QList<QNetworkCookie>();
  }
  bool setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url) override {
    return jar_ && jar_->setCookiesFromUrl(cookies, url);
  }

 private:
  QPointer<QNetworkCookieJar> jar_;
};

class AppNetworkCacheLink final : public QAbstractNetworkCache {
 public:
  explicit AppNetworkCacheLink(QAbstractNetworkCache* cache) : cache_(cache) {}
  QNetworkCacheMetaData metaData(const QUrl& url) override {
    return cache_ ? cache_->metaData(url) : QNetworkCacheMetaData();
  }
  void updateMetaData(const QNetworkCacheMetaData& metaData) override {
    if (cache_) cache_->updateMetaData(metaData);
  }
  QIODevice* data(const QUrl& url) override { return cache_ ? cache_->data(url) : nullptr; }
  bool remove(const QUrl& url) override { return cache_ && cache_->remove(url); }
  qint64 cacheSize() const override { return cache_ ? cache_->cacheSize() : 0; }
  QIODevice* prepare(const QNetworkCacheMetaData& metaData) override {
    return cache_ ? cache_->prepare(metaData) : nullptr;
  }
  void insert(QIODevice* device) override {
    if (cache_) cache_->insert(device);
  }
  void clear() override {
    if (cache_) cache_->clear();
  }

 private:
  QPointer<QAbstractNetworkCache> cache_;
};

// The QPointer turns null when the network is deleted, so shared() then gives null and attach()
// leaves its manager as it was.
QPointer<QVAppNetwork>& SharedNetwork() {
  static QPointer<QVAppNetwork> shared;
  return shared;
}

}  // namespace

QVAppNetwork::QVAppNetwork(const QString& diskPath, QObject* parent)
    : QObject(parent),
      cache_(new QVURLCache(kMemoryCapacity, kDiskCapacity, diskPath, this)),
      jar_(new QVAppCookieJar(this)) {}

void QVAppNetwork::install(QVAppNetworkManager& manager) {
  // The manager takes it and deletes the one it had.
  manager.setCache(new AppNetworkCacheLink(cache_));
  manager.setCookieJar(new AppNetworkJarLink(jar_));
}

void QVAppNetwork::setShared(QVAppNetwork* network) { SharedNetwork() = network; }

QVAppNetwork* QVAppNetwork::shared() { return SharedNetwork(); }

void QVAppNetwork::attach(QVAppNetworkManager& manager) {
  if (QVAppNetwork* network = shared()) network->install(manager);
}

// The process's URL cache, shared by the application's network access
// managers: a memory store for responses not meant for the disk (at most its
// capacity in all, the oldest going first), and a disk store of
// one data file and one information file (an XML property list) per response
// in a folder per server host, with expiry from the HTTP headers, a 60-day age
// limit, images kept whatever their expiry, PDF documents never served, and
// eviction of the least recently read files below 60 % of the capacity.
// Called on the manager's thread; writes and eviction run on the global thread
// pool under the cache's own lock.
#pragma once

#include <QAbstractNetworkCache>
#include <QHash>
#include <QMap>
#include <QNetworkCacheMetaData>
#include <chrono>
#include <mutex>
#include <optional>

class QVURLCache final : public QAbstractNetworkCache {
 public:
  using TimePoint = std::chrono::system_clock::time_point;

  // An empty diskPath means the user's cache folder. A folder larger than the
  // capacity starts a cleaning pass.
  QVURLCache(qint64 memoryCapacity, qint64 diskCapacity, const QString& diskPath, QObject* parent = nullptr);
  ~QVURLCache() override;

  QNetworkCacheMetaData metaData(const QUrl& url) override;
  void updateMetaData(const QNetworkCacheMetaData& metaData) override;
  QIODevice* data(const QUrl& url) override;
  bool remove(const QUrl& url) override;
  qint64 cacheSize() const override;
  QIODevice* prepare(const QNetworkCacheMetaData& metaData) override;
  void insert(QIODevice* device) override;
  void clear() override;

  // Expiry of a response by its headers and status code; none when it must
  // not be kept without a validator.
  static std::optional<TimePoint> expirationDateFromHeaders(const QNetworkCacheMetaData::RawHeaderList& headers,
                                                           int statusCode, TimePoint now);
  // An HTTP date in one of its three forms.
  static std::optional<TimePoint> dateFromHttpDateString(const QByteArray& text);

  // Removes the least recently read files until the store is below 60 % of
  // its capacity.
  void cleanDisk();
  // Waits until the background writes and cleaning passes have ended.
  void waitForBackgroundWork();

  QString cacheFolder() const { return storeFolder_; }
  // The bytes of the bodies in the memory store.
  qint64 memorySize() const { return memorySize_; }
  qint64 currentCacheSize() const;

  static constexpr qint64 kMaxDiskBody = 10485759;
  static constexpr std::chrono::seconds kMinStoreLifetime{3600};
  static constexpr std::chrono::seconds kDefaultLifetime{3600};
  static constexpr std::chrono::seconds kMinServeLifetime{300};
  static constexpr std::chrono::seconds kMaxServeAge{5184000};
  static constexpr float kLastModifiedFactor = 0.1f;
  static constexpr float kEvictionTarget = 0.6f;

 private:
  struct Entry {
    QNetworkCacheMetaData metaData;
    QByteArray body;
  };
  struct Pending {
    QNetworkCacheMetaData metaData;
    QByteArray body;
  };

  // Keeps an entry in memory, the oldest others going while the whole
  // would pass the capacity; one larger than the capacity is not kept.
  void storeInMemory(const QUrl& url, Entry entry);
  bool removeFromMemory(const QUrl& url);
  // The stored entry of url, in memory and on disk; a body still arriving
  // stays.
  bool removeStored(const QUrl& url);
  QString dataPath(const QString& key) const;
  QString infoPath(const QString& key) const;
  static QString imageKey(const QUrl& url);
  static QString wholeKey(const QUrl& url);
  // The entry on disk for key, or an invalid record (an expired one removed).
  std::optional<Entry> readEntry(const QUrl& url, const QString& key);
  void removeKey(const QString& key);
  void writeEntry(const QString& key, const QNetworkCacheMetaData& metaData, const QByteArray& body,
                  std::optional<TimePoint> expiry);
  qint64 folderSize() const;

  qint64 memoryCapacity_;
  qint64 diskCapacity_;
  QString storeFolder_;
  QHash<QUrl, Entry> memory_;
  QList<QUrl> memoryOrder_;  // oldest first
  qint64 memorySize_ = 0;
  QMap<QIODevice*, Pending> pending_;
  mutable std::recursive_mutex lock_;
  qint64 currentCacheSize_ = 0;
};

/*
 * Keeps HTTP responses for Qt's network manager in memory and as files on the disk. A response
 * comes in through prepare, which hands out a buffer with a size cap, and insert, which judges its
 * headers and queues the write; metaData and data look in memory first, then on the disk. A disk
 * entry is two files, the body and a property list with its dates and type, both named from one
 * key. Writes and evictions run on the global thread pool, and lock_ guards the size count they
 * share. The memory entries and pending bodies have no lock, so calls that use them must stay on
 * one thread.
 */
#include "app/http/QVURLCache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QThreadPool>
#include <QTimeZone>
#include <algorithm>
#include <vector>

#include "app/config/QVAppPaths.h"
#include "app/config/QVConfigureManager.h"
#include "app/tools/QVDigest.h"
#include "base/QvTracerClient.h"
#include "platform/PrivateFiles.h"
#include "platform/services/PropertyList.h"

namespace {

using Clock = std::chrono::system_clock;
using TimePoint = QVURLCache::TimePoint;

// Any other status gets no expiry date. 302 and 307 get one only from an explicit max-age or
// Expires.
constexpr int kCacheableStatus[] = {200, 203, 300, 301, 302, 307, 410};

// The first header of that name counts. One that is present but empty gives an empty value, not
// nullopt.
std::optional<QByteArray> Header(const QNetworkCacheMetaData::RawHeaderList& headers, const char* name) {
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return std::nullopt;
}

// A server's dates and lifetimes go past what a TimePoint holds (a few
// centuries from 1970): those end at the ends of its range instead of wrapping
// round, dates before 1970 at 1970.
TimePoint Saturated(long long count, Clock::rep ticksEach) {
  Clock::rep ticks = 0;
  if (count < 0) return TimePoint();
  if (__builtin_mul_overflow(count, ticksEach, &ticks)) return TimePoint::max();
  return TimePoint(Clock::duration(ticks));
}

// date + span (span at least 0), or the last TimePoint.
TimePoint Later(TimePoint date, Clock::duration span) {
  Clock::rep ticks = 0;
  if (__builtin_add_overflow(date.time_since_epoch().count(), span.count(), &ticks)) return TimePoint::max();
  return TimePoint(Clock::duration(ticks));
}

constexpr Clock::rep kTicksPerMs = std::chrono::duration_cast<Clock::duration>(std::chrono::milliseconds(1)).count();
constexpr Clock::rep kTicksPerSecond = std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(1)).count();

TimePoint FromQt(const QDateTime& date) { return Saturated(date.toMSecsSinceEpoch(), kTicksPerMs); }
QDateTime ToQt(TimePoint date) {
  return QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count(), Qt::UTC);
}

QString Md5Name(const QString& text) { return QString::fromStdString(*QVDigest::dataMD5String(text.toStdString())); }

// Works on a bare type and on a whole Content-Type with parameters: insert passes the header,
// readEntry the stored type.
bool IsImage(const QByteArray& mime) { return mime.contains("image/"); }

// A response's body while it arrives, held up to what either store could keep:
// past that it is dropped at once (a download of any size passes through the
// cache without being held in memory) and the response is not kept.
class CappedBody final : public QBuffer {
 public:
  explicit CappedBody(qint64 limit) : limit_(limit) {}
  bool overflowed() const { return overflowed_; }

 protected:
  // Reports the full length as written even when the bytes are dropped, so the writer sees no
  // error and the download goes on. With a limit of 100 and 60 bytes held, 50 more make 110: the
  // 60 are freed, and later writes are dropped as well.
  qint64 writeData(const char* data, qint64 length) override {
    if (!overflowed_ && size() + length > limit_) {
      overflowed_ = true;
      buffer().clear();
      buffer().squeeze();
    }
    return overflowed_ ? length : QBuffer::writeData(data, length);
  }

 private:
  qint64 limit_;
  bool overflowed_ = false;
};

// Reading a file makes it the most recently read one: relatime would not move
// its access time, and eviction goes by it.
void MarkRead(const QString& path) {
  // The first time is the access time, set to now; UTIME_OMIT leaves the modification time as it
  // was.
  const struct timespec times[2] = {{0, UTIME_NOW}, {0, UTIME_OMIT}};
  utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

// Replaces path through a private temporary file and a rename: a cached
// body may be a copy of the user's download. A cache needs no flush to the
// device: a lost entry is fetched again.
void WriteAtomically(const QString& path, const QByteArray& bytes) {
  PrivateFiles::writeFile(QFile::encodeName(path).toStdString(), std::string_view(bytes.constData(), bytes.size()),
                          false);
}

}  // namespace

QVURLCache::QVURLCache(qint64 memoryCapacity, qint64 diskCapacity, const QString& diskPath, QObject* parent)
    : QAbstractNetworkCache(parent), memoryCapacity_(memoryCapacity), diskCapacity_(diskCapacity) {
  const QString base = diskPath.isEmpty() ? QString::fromStdString(QVAppPaths::cachesPath()) : diskPath;
  const QString host = QUrl(QString::fromStdString(QVConfigureManager::domainUrl())).host();
  // Each service host has a folder of its own, so a change of server does not mix entries.
  storeFolder_ = base + "/" + QVAppPaths::kBundleIdentifier + "/" + host;
  currentCacheSize_ = folderSize();
  // The task uses this on a pool thread; the destructor waits for it.
  if (diskCapacity_ < currentCacheSize_) QThreadPool::globalInstance()->start([this] { cleanDisk(); });
}

// Queued tasks hold a bare pointer to the cache, so none may be left when its members go.
QVURLCache::~QVURLCache() { waitForBackgroundWork(); }

QString QVURLCache::dataPath(const QString& key) const { return storeFolder_ + "/" + Md5Name(key); }
QString QVURLCache::infoPath(const QString& key) const { return storeFolder_ + "/" + Md5Name(key + "-otherInfo"); }

QString QVURLCache::imageKey(const QUrl& url) {
  // Images are shared across queries, never across servers.
  return url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

QString QVURLCache::wholeKey(const QUrl& url) { return url.adjusted(QUrl::RemoveFragment).toString(); }

QNetworkCacheMetaData QVURLCache::metaData(const QUrl& url) {
  const QUrl canonical = url.adjusted(QUrl::RemoveFragment);
  if (canonical.isEmpty()) return QNetworkCacheMetaData();
  if (const auto found = memory_.find(canonical); found != memory_.end()) return found->metaData;
  // The URL alone does not say whether the answer was an image, so the image key is tried first
  // and the whole key after it.
  std::optional<Entry> entry = readEntry(canonical, imageKey(canonical));
  if (!entry) entry = readEntry(canonical, wholeKey(canonical));
  return entry ? entry->metaData : QNetworkCacheMetaData();
}

// Reads one entry from the disk if it may still be served, and nullopt otherwise. A missing or
// unreadable property list leaves fields empty: the type is then no image and both dates are
// missing, so the body is not served.
std::optional<QVURLCache::Entry> QVURLCache::readEntry(const QUrl& url, const QString& key) {
  const QString data = dataPath(key);
  if (!QFile::exists(data)) return std::nullopt;
  const std::optional<PropertyList::Entries> info = PropertyList::read(infoPath(key).toStdString());
  const PropertyList::Entries fields = info.value_or(PropertyList::Entries());
  const std::string mime = PropertyList::find<std::string>(fields, "MIMEType").value_or("");
  const auto now = Clock::now();
  // Images skip the date rules and are served at whatever age.
  if (!IsImage(QByteArray::fromStdString(mime))) {
    const auto expiry = PropertyList::find<PropertyList::Date>(fields, "expirationDate");
    const auto written = PropertyList::find<PropertyList::Date>(fields, "writeDate");
    // Both tests must pass: enough lifetime has to be left, and the entry may not be older than
    // kMaxServeAge however long a lifetime the server gave.
    const bool expiring = !expiry || *expiry - now < kMinServeLifetime;
    const bool old = !written || now - *written > kMaxServeAge;
    if (expiring || old) {
      removeStored(url);
      return std::nullopt;
    }
    // Comes after the date rules, so a PDF still in date is a miss here but keeps its files.
    if (mime.find("application/pdf") != std::string::npos) return std::nullopt;
  }
  Entry entry;
  QFile file(data);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  entry.body = file.readAll();
  // Both files are marked because cleanDisk ranks single files, not entries.
  MarkRead(data);
  MarkRead(infoPath(key));
  QNetworkCacheMetaData& meta = entry.metaData;
  meta.setUrl(url);
  QByteArray contentType = QByteArray::fromStdString(mime);
  // Joins again what writeEntry took apart: "text/html" and "utf-8" become "text/html;
  // charset=utf-8".
  if (const auto encoding = PropertyList::find<std::string>(fields, "textEncodingName"); encoding && !encoding->empty()) {
    contentType += "; charset=" + QByteArray::fromStdString(*encoding);
  }
  // The length is that of the body just read, since the property list holds none.
  meta.setRawHeaders({{"Content-Type", contentType}, {"Content-Length", QByteArray::number(entry.body.size())}});
  // What is served from disk is fresh for the manager: the rules above decided.
  meta.setExpirationDate(ToQt(now + std::chrono::hours(24 * 365)));
  meta.setSaveToDisk(true);
  meta.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, 200}});
  return entry;
}

void QVURLCache::updateMetaData(const QNetworkCacheMetaData& metaData) {
  const QUrl url = metaData.url().adjusted(QUrl::RemoveFragment);
  // Only an entry in memory changes; the property list on the disk keeps the dates it was written
  // with.
  if (auto found = memory_.find(url); found != memory_.end()) found->metaData = metaData;
}

// Returns a new buffer without a parent, which the caller must delete, or null for a miss. A disk
// entry is read and judged again here, because it may have expired or been evicted since metaData
// found it.
QIODevice* QVURLCache::data(const QUrl& url) {
  const QUrl canonical = url.adjusted(QUrl::RemoveFragment);
  QByteArray body;
  if (const auto found = memory_.find(canonical); found != memory_.end()) {
    body = found->body;
  } else {
    std::optional<Entry> entry = readEntry(canonical, imageKey(canonical));
    if (!entry) entry = readEntry(canonical, wholeKey(canonical));
    if (!entry) return nullptr;
    body = entry->body;
  }
  auto* buffer = new QBuffer;
  // setData does nothing on an open buffer, so it must come before open.
  buffer->setData(body);
  buffer->open(QIODevice::ReadOnly);
  return buffer;
}

bool QVURLCache::remove(const QUrl& url) {
  const QUrl canonical = url.adjusted(QUrl::RemoveFragment);
  // A reply that failed or was cancelled cancels its body this way; the
  // manager never inserts it.
  for (auto pending = pending_.begin(); pending != pending_.end(); ++pending) {
    if (pending->metaData.url().adjusted(QUrl::RemoveFragment) == canonical) {
      pending.key()->deleteLater();
      pending_.erase(pending);
      // The erase has made the iterator invalid, so the loop may not go on.
      break;
    }
  }
  return removeStored(canonical);
}

// Unlike remove, this leaves pending_ alone: readEntry uses it to drop a stale entry while a new
// body for the same URL may still be arriving.
bool QVURLCache::removeStored(const QUrl& url) {
  const QUrl canonical = url.adjusted(QUrl::RemoveFragment);
  const bool inMemory = removeFromMemory(canonical);
  const QString key = wholeKey(canonical);
  // Must be asked before removeKey deletes the file.
  const bool onDisk = QFile::exists(dataPath(key));
  removeKey(key);
  return inMemory || onDisk;
}

// Evicts in the order of storing; a read does not move an entry back. With a capacity of 100 and
// bodies of 50 and 40 held, a new one of 30 would make 120, so the 50 goes and 70 remain.
void QVURLCache::storeInMemory(const QUrl& url, Entry entry) {
  // The old entry goes first, so that its size is not counted against the new one and the URL
  // stands in memoryOrder_ once.
  removeFromMemory(url);
  const qint64 size = entry.body.size();
  // A body larger than the whole capacity stops here, before it could push out everything else.
  if (size > memoryCapacity_) return;
  while (memorySize_ + size > memoryCapacity_ && !memoryOrder_.isEmpty()) removeFromMemory(memoryOrder_.first());
  memory_.insert(url, std::move(entry));
  memoryOrder_.append(url);
  memorySize_ += size;
}

// Keeps memory_, memoryOrder_ and memorySize_ in step; entries should leave memory one by one only
// through here.
bool QVURLCache::removeFromMemory(const QUrl& url) {
  const auto found = memory_.find(url);
  if (found == memory_.end()) return false;
  memorySize_ -= found->body.size();
  memory_.erase(found);
  memoryOrder_.removeOne(url);
  return true;
}

void QVURLCache::removeKey(const QString& key) {
  // Taken before the file is deleted. It is 0 for a missing file, so removing an unknown key
  // leaves the count as it was.
  const qint64 size = QFileInfo(dataPath(key)).size();
  QFile::remove(dataPath(key));
  QFile::remove(infoPath(key));
  std::lock_guard<std::recursive_mutex> guard(lock_);
  currentCacheSize_ -= size;
}

qint64 QVURLCache::cacheSize() const { return currentCacheSize(); }

qint64 QVURLCache::currentCacheSize() const {
  // Pool threads change the count in writeEntry's task and in cleanDisk.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return currentCacheSize_;
}

// Null tells the manager not to cache the response. Otherwise the buffer waits in pending_ until
// insert or remove takes it out.
QIODevice* QVURLCache::prepare(const QNetworkCacheMetaData& metaData) {
  if (metaData.url().isEmpty()) return nullptr;
  // A response that may not go to the disk can be as large as memory allows, if that is more.
  const qint64 limit = metaData.saveToDisk() ? kMaxDiskBody : std::max(kMaxDiskBody, memoryCapacity_);
  bool counted = false;
  const qint64 length = Header(metaData.rawHeaders(), "Content-Length").value_or(QByteArray()).toLongLong(&counted);
  // Without a readable Content-Length the size is unknown here, and only the cap in CappedBody
  // applies.
  if (counted && length > limit) return nullptr;
  auto* buffer = new CappedBody(limit);
  buffer->open(QIODevice::ReadWrite);
  pending_.insert(buffer, {metaData, QByteArray()});
  return buffer;
}

void QVURLCache::insert(QIODevice* device) {
  const auto found = pending_.find(device);
  // Ignores a device that did not come from prepare or was already taken out by remove. This also
  // makes the cast below valid, as pending_ holds nothing but CappedBody buffers.
  if (found == pending_.end()) return;
  // A copy, because the erase below ends what found points to.
  QNetworkCacheMetaData metaData = found->metaData;
  auto* buffer = static_cast<CappedBody*>(device);
  const QByteArray body = buffer->data();
  pending_.erase(found);
  // The buffer lives on until the event loop runs again, so overflowed() can still be asked.
  device->deleteLater();
  if (buffer->overflowed()) return;
  const QUrl url = metaData.url().adjusted(QUrl::RemoveFragment);
  // The manager marks what must not reach the disk; such a response is kept
  // in memory, and the disk rules below apply to it as well.
  if (!metaData.saveToDisk()) storeInMemory(url, {metaData, body});
  if (body.size() > kMaxDiskBody) return;
  const int status = metaData.attributes().value(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const auto now = Clock::now();
  const std::optional<TimePoint> expiry = expirationDateFromHeaders(metaData.rawHeaders(), status, now);
  const bool validator = Header(metaData.rawHeaders(), "ETag").has_value();
  if (validator || (expiry && *expiry - now > kMinStoreLifetime)) {
    const QByteArray mime = Header(metaData.rawHeaders(), "Content-Type").value_or(QByteArray());
    writeEntry(IsImage(mime) ? imageKey(url) : wholeKey(url), metaData, body, expiry);
  } else {
    // An answer that may not be kept also drives out the one held in memory or under the whole
    // key, which would otherwise be served in its place.
    removeStored(url);
  }
}

void QVURLCache::writeEntry(const QString& key, const QNetworkCacheMetaData& metaData, const QByteArray& body,
                            std::optional<TimePoint> expiry) {
  const QByteArray contentType = Header(metaData.rawHeaders(), "Content-Type").value_or(QByteArray());
  const QByteArray mime = contentType.split(';').first().trimmed();
  QByteArray encoding;
  for (const QByteArray& part : contentType.split(';')) {
    // "charset=" is 8 characters long; the name is matched without case, and the value keeps its
    // own.
    if (part.trimmed().toLower().startsWith("charset=")) encoding = part.trimmed().mid(8);
  }
  // The record ends at the first value missing.
  PropertyList::Entries info = {{"writeDate", Clock::now()}};
  if (expiry) {
    info.emplace_back("expirationDate", *expiry);
    if (!mime.isEmpty()) {
      info.emplace_back("MIMEType", mime.toStdString());
      if (!encoding.isEmpty()) info.emplace_back("textEncodingName", encoding.toStdString());
    }
  }
  const QString data = dataPath(key);
  const QString information = infoPath(key);
  // Judged on the calling thread with the new body counted in: 90 held and 20 more are over a
  // capacity of 100. The eviction itself waits for the pool.
  const bool full = diskCapacity_ > 0 && currentCacheSize() + body.size() > diskCapacity_;
  QThreadPool::globalInstance()->start([this, full, data, information, info, body] {
    if (full) cleanDisk();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // A folder that is not the user's alone takes no entry.
    const QByteArray folder = QFile::encodeName(storeFolder_);
    if (!PrivateFiles::makeFolder(folder.toStdString())) {
      QV_LOG_ERROR("URL cache: no private folder [%s]", folder.constData());
      return;
    }
    // The property list goes first: readEntry takes the body's file as the sign of an entry, so
    // for a new key the dates should be there before the body is.
    WriteAtomically(information, QByteArray::fromStdString(PropertyList::toXml(info)));
    WriteAtomically(data, body);
    currentCacheSize_ += body.size();
  });
}

void QVURLCache::clear() {
  // Must come before the lock: a queued task needs lock_ to finish, so waiting while holding it
  // would never end. Without the wait, a queued write could bring files back after the folder is
  // gone.
  waitForBackgroundWork();
  memory_.clear();
  memoryOrder_.clear();
  memorySize_ = 0;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  currentCacheSize_ = 0;
  QDir(storeFolder_).removeRecursively();
}

// Counts the space taken on the disk, not the file lengths: st_blocks is in units of 512 bytes, so
// a file of 100 bytes that fills one 4096-byte block counts as 8 * 512 = 4096.
qint64 QVURLCache::folderSize() const {
  qint64 total = 0;
  QDirIterator files(storeFolder_, QDir::Files, QDirIterator::Subdirectories);
  while (files.hasNext()) {
    struct stat attributes;
    if (stat(QFile::encodeName(files.next()).constData(), &attributes) == 0) total += attributes.st_blocks * 512;
  }
  return total;
}

// Deletes the files read longest ago until the rest is below the target. With a target of 500 and
// files of 300, 200 and 200, oldest first, deleting the 300 leaves 400 and ends the loop. A body
// and its property list are ranked apart, so one may go without the other; readEntry does not
// serve what is left.
void QVURLCache::cleanDisk() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const auto target = static_cast<qint64>(static_cast<float>(diskCapacity_) * kEvictionTarget);
  struct File {
    QByteArray path;
    struct timespec read;
    qint64 size;
  };
  std::vector<File> files;
  qint64 total = 0;
  QDirIterator entries(storeFolder_, QDir::Files, QDirIterator::Subdirectories);
  while (entries.hasNext()) {
    const QByteArray path = QFile::encodeName(entries.next());
    struct stat attributes;
    // A file may have gone since it was listed.
    if (stat(path.constData(), &attributes) != 0) continue;
    files.push_back({path, attributes.st_atim, attributes.st_blocks * 512});
    total += attributes.st_blocks * 512;
  }
  std::sort(files.begin(), files.end(), [](const File& a, const File& b) {
    return a.read.tv_sec != b.read.tv_sec ? a.read.tv_sec < b.read.tv_sec : a.read.tv_nsec < b.read.tv_nsec;
  });
  for (const File& file : files) {
    // A file that cannot be deleted still takes its space, so it stays in total.
    if (::remove(file.path.constData()) != 0) continue;
    if (total - file.size < target) {
      // The sum measured on the disk replaces the running count.
      currentCacheSize_ = total - file.size;
      return;
    }
    total -= file.size;
  }
}

// Waits for every task in the global pool, not just the cache's own. Never call it from a pool
// task, which would then wait for itself.
void QVURLCache::waitForBackgroundWork() { QThreadPool::globalInstance()->waitForDone(); }

// Tries the three date forms of HTTP in turn; nullopt when none fits.
std::optional<TimePoint> QVURLCache::dateFromHttpDateString(const QByteArray& text) {
  static const char* const kFormats[] = {"ddd, dd MMM yyyy HH:mm:ss 'GMT'", "ddd MMM d HH:mm:ss yyyy",
                                         "dddd, dd-MMM-yy HH:mm:ss 'GMT'"};
  // Day and month names in HTTP are English whatever the user's locale.
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  // The second form pads a day of one digit with a space; simplified() makes "Nov  6" into "Nov
  // 6", which "d" can read.
  const QString value = QString::fromLatin1(text).simplified();
  for (const char* format : kFormats) {
    QDateTime date = english.toDateTime(value, QString::fromLatin1(format));
    if (!date.isValid()) continue;
    // The text was read as local time. Setting the zone keeps the clock reading, so 08:49 becomes
    // 08:49 UTC and is not shifted.
    date.setTimeZone(QTimeZone::utc());
    // Two-digit years are of this century or the last, the nearer.
    if (date.date().year() < 1970) date = date.addYears(100);
    return FromQt(date);
  }
  return std::nullopt;
}

// Finds how long a response stays fresh, the first source that applies deciding: max-age, then
// Expires, then the age since Last-Modified, then a default. nullopt means that the headers or the
// status give it no lifetime.
std::optional<TimePoint> QVURLCache::expirationDateFromHeaders(const QNetworkCacheMetaData::RawHeaderList& headers,
                                                               int statusCode, TimePoint now) {
  if (std::find(std::begin(kCacheableStatus), std::end(kCacheableStatus), statusCode) == std::end(kCacheableStatus)) {
    return std::nullopt;
  }
  if (Header(headers, "Pragma") == QByteArray("no-cache")) return std::nullopt;
  // A Date header that no format reads counts as missing.
  TimePoint base = now;
  if (const auto date = Header(headers, "Date")) base = dateFromHttpDateString(*date).value_or(now);
  if (const auto control = Header(headers, "Cache-Control")) {
    const QByteArray lower = control->toLower();
    if (lower.contains("no-store")) return std::nullopt;
    const qsizetype maxAge = lower.indexOf("max-age");
    if (maxAge >= 0) {
      // Skips the 7 characters of "max-age"; spaces around the "=" are accepted.
      QByteArray rest = lower.mid(maxAge + 7).trimmed();
      if (rest.startsWith('=')) rest = rest.mid(1).trimmed();
      qsizetype digits = 0;
      while (digits < rest.size() && (std::isdigit(static_cast<unsigned char>(rest[digits])) || (digits == 0 && rest[0] == '-'))) ++digits;
      bool ok = false;
      const long long seconds = rest.left(digits).toLongLong(&ok);
      // A max-age without digits, or too large for a long long, is passed over and Expires is
      // tried next.
      if (ok) {
        // Zero or less ends the matter, even if an Expires header would allow more.
        if (seconds < 1) return std::nullopt;
        // Counted from the server's Date: with max-age=60 and a Date 10 seconds ago, 50 seconds
        // are left.
        return Later(base, Saturated(seconds, kTicksPerSecond).time_since_epoch());
      }
    }
  }
  if (const auto expires = Header(headers, "Expires")) {
    const std::optional<TimePoint> date = dateFromHttpDateString(*expires);
    if (!date || *date <= base) return std::nullopt;
    // Only the span between the server's own two dates counts, so a wrong local clock does no
    // harm: Date 12:00 and Expires 12:10, received at 12:03 local time, give 12:13.
    return Later(now, *date - base);
  }
  if (statusCode == 302 || statusCode == 307) return std::nullopt;
  if (const auto modified = Header(headers, "Last-Modified")) {
    const std::optional<TimePoint> date = dateFromHttpDateString(*modified);
    // A Last-Modified that is not before the base date gives no age to reckon with.
    if (!date || !(base > *date)) return std::nullopt;
    const double factor = static_cast<double>(kLastModifiedFactor);
    // The longer the content had stood unchanged, the longer it counts as fresh: that age times
    // kLastModifiedFactor, from now.
    return Later(now, std::chrono::duration_cast<Clock::duration>((base - *date) * factor));
  }
  return Later(base, kDefaultLifetime);
}

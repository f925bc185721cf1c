// test-label: peer
// The URL cache on a network access manager against an aiohttp server on
// loopback; its information files read back by Python's plistlib.
#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/http/QVURLCache.h"
#include "app/tools/QVDigest.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

class CacheServer : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "QVURLCache_test";
    static char* argv[] = {name, nullptr};
    // One application for the whole program, whichever file's environment
    // comes first: the web windows' tests need widgets.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    if (!QCoreApplication::instance()) application_ = new QApplication(argc, argv);
    server_.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/peers/cache_server.py"});
    port_ = server_.WaitForLine("PORT ");
  }
  void TearDown() override { server_.Stop(); }
  static const std::string& port() { return port_; }

 private:
  QCoreApplication* application_ = nullptr;
  qvtest::QvPeerProcess server_;
  static inline std::string port_;
};
const auto* const kServer = ::testing::AddGlobalTestEnvironment(new CacheServer);

class QVURLCacheNetwork : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(CacheServer::port().empty());
    folder_ = QString::fromStdString(qvtest::MakeTempDir("urlcache"));
    cache_ = new QVURLCache(20971520, 157286400, folder_);
    manager_.setCache(cache_);  // the manager owns it
  }
  void TearDown() override { cache_->waitForBackgroundWork(); }

  // A URL of the server; each header "Name:Value".
  QUrl Url(const QString& path, const QStringList& headers = {}, const QString& type = QString(),
           int status = 200, const QString& host = "127.0.0.1") {
    QUrl url("http://" + host + ":" + QString::fromStdString(CacheServer::port()) + path);
    QUrlQuery query(url);
    for (const QString& header : headers) query.addQueryItem("h", header);
    if (!type.isEmpty()) query.addQueryItem("type", type);
    if (status != 200) query.addQueryItem("status", QString::number(status));
    url.setQuery(query);
    return url;
  }

  // The body the request got (the server's count tells whether it asked).
  QString Fetch(const QUrl& url, bool post = false) {
    QNetworkRequest request(url);
    QNetworkReply* reply = post ? manager_.post(request, QByteArray("x")) : manager_.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    const QString body = QString::fromUtf8(reply->readAll());
    reply->deleteLater();
    cache_->waitForBackgroundWork();
    return body;
  }

  int StoredFiles() const {
    return static_cast<int>(QDir(cache_->cacheFolder()).entryList(QDir::Files).size());
  }

  QString folder_;
  QNetworkAccessManager manager_;
  QVURLCache* cache_ = nullptr;
};

TEST_F(QVURLCacheNetwork, MaxAgeKeepsAndServes) {
  const QUrl url = Url("/max-age", {"Cache-Control:max-age=7200"});
  EXPECT_EQ(Fetch(url), "/max-age 1");
  EXPECT_EQ(Fetch(url), "/max-age 1");
  EXPECT_EQ(StoredFiles(), 2);
  // The information file, read by Python's plistlib: the three fields in order.
  // The expiry counts from the answer's arrival and the write date from the
  // write, which a busy machine may delay: the two lie at most the answer's
  // max-age apart, and less by that delay.
  const QString info = cache_->cacheFolder() + "/" +
                       QString::fromStdString(*QVDigest::dataMD5String(url.toString().toStdString() + "-otherInfo"));
  const auto tool = qvtest::RunTool(
      "/usr/bin/python3 -c 'import plistlib,sys,datetime; p=plistlib.load(open(sys.argv[1],\"rb\")); "
      "print(list(p)); print(p[\"MIMEType\"]); s=(p[\"expirationDate\"]-p[\"writeDate\"]).total_seconds(); "
      "print(7140 <= s <= 7200.5 or s)' " +
      qvtest::ShellQuote(info.toStdString()));
  EXPECT_EQ(tool.output, "['writeDate', 'expirationDate', 'MIMEType']\ntext/plain\nTrue\n");
  // A cached body may be a copy of a download: the store is the user's alone.
  const std::string data = QString(cache_->cacheFolder() + "/" +
                                   QString::fromStdString(*QVDigest::dataMD5String(url.toString().toStdString())))
                               .toStdString();
  EXPECT_EQ(qvtest::RunTool("stat -c %a " + qvtest::ShellQuote(folder_.toStdString() + "/org.quorvel.Quorvel") + " " +
                            qvtest::ShellQuote(cache_->cacheFolder().toStdString()) + " " + qvtest::ShellQuote(data) +
                            " " + qvtest::ShellQuote(info.toStdString()))
                .output,
            "700\n700\n600\n600\n");
}

// A store folder that others may write is no folder of the user's alone: the
// answer is served, nothing is stored, and the folder keeps its mode.
TEST_F(QVURLCacheNetwork, AStoreFolderOpenToOthersTakesNothing) {
  ASSERT_TRUE(QDir().mkpath(cache_->cacheFolder()));
  ASSERT_EQ(::chmod(QFile::encodeName(cache_->cacheFolder()).constData(), 0777), 0);
  EXPECT_EQ(Fetch(Url("/open-store", {"Cache-Control:max-age=7200"})), "/open-store 1");
  EXPECT_EQ(StoredFiles(), 0);
  EXPECT_EQ(qvtest::RunTool("stat -c %a " + qvtest::ShellQuote(cache_->cacheFolder().toStdString())).output,
            "777\n");
}

TEST_F(QVURLCacheNetwork, ResponsesNotKept) {
  const struct {
    const char* path;
    QStringList headers;
    int status;
  } cases[] = {
      {"/max-age-0", {"Cache-Control:MAX-AGE=0"}, 200},
      {"/no-headers", {}, 200},
      {"/pragma", {"Pragma:no-cache", "Cache-Control:max-age=7200"}, 200},
      {"/not-found", {"Cache-Control:max-age=7200"}, 404},
      {"/no-store", {"Cache-Control:no-store, max-age=7200"}, 200},
  };
  for (const auto& c : cases) {
    const QUrl url = Url(c.path, c.headers, QString(), c.status);
    Fetch(url);
    EXPECT_EQ(Fetch(url), QString(c.path) + " 2") << c.path;
  }
  EXPECT_EQ(StoredFiles(), 0);
}

// A body larger than the store keeps passes through whole, its length told
// first or not, and leaves nothing behind.
TEST_F(QVURLCacheNetwork, ALargeBodyPassesThroughAndIsNotKept) {
  constexpr int kLarge = 12 * 1024 * 1024;
  for (const bool chunked : {false, true}) {
    const QString path = chunked ? "/large-chunked" : "/large";
    QUrl url = Url(path, {"Cache-Control:max-age=7200"});
    QUrlQuery query(url);
    query.addQueryItem("size", QString::number(kLarge));
    if (chunked) query.addQueryItem("chunked", "1");
    url.setQuery(query);
    const QString first = Fetch(url);
    EXPECT_EQ(first.size(), kLarge) << path.toStdString();
    EXPECT_TRUE(first.startsWith(path + " 1x")) << path.toStdString();
    EXPECT_TRUE(Fetch(url).startsWith(path + " 2x")) << path.toStdString();
  }
  EXPECT_EQ(StoredFiles(), 0);
}

TEST_F(QVURLCacheNetwork, ExpiresAndLastModified) {
  const QUrl expires = Url("/expires", {"Expires:DATE-7200"});
  Fetch(expires);
  EXPECT_EQ(Fetch(expires), "/expires 1");
  const QUrl modified = Url("/modified", {"Last-Modified:DATE--864000"});
  Fetch(modified);
  EXPECT_EQ(Fetch(modified), "/modified 1");
}

// An ETag without expiry: written (the information file holds the write date
// alone) and removed at its first lookup.
TEST_F(QVURLCacheNetwork, EtagWithoutExpiryIsRemovedAtTheFirstLookup) {
  const QUrl url = Url("/etag", {"ETag:\"v1\"", "Cache-Control:max-age=0"});
  Fetch(url);
  EXPECT_EQ(StoredFiles(), 2);
  EXPECT_EQ(Fetch(url), "/etag 2");
  EXPECT_EQ(StoredFiles(), 2);  // written again
  EXPECT_FALSE(cache_->metaData(url).isValid());
  EXPECT_EQ(StoredFiles(), 0);
  // A 404 with an ETag is written too, and goes the same way.
  const QUrl missing = Url("/etag-404", {"ETag:\"v1\""}, QString(), 404);
  Fetch(missing);
  EXPECT_EQ(Fetch(missing), "/etag-404 2");
}

TEST_F(QVURLCacheNetwork, NotFoundRemovesAStoredEntry) {
  const QUrl url = Url("/changing", {"Cache-Control:max-age=7200"});
  Fetch(url);
  EXPECT_EQ(StoredFiles(), 2);
  // The same URL answered 404 later (the cache is bypassed to ask again).
  QNetworkCacheMetaData meta;
  meta.setUrl(url);
  meta.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, 404}});
  QIODevice* device = cache_->prepare(meta);
  device->write("gone");
  cache_->insert(device);
  cache_->waitForBackgroundWork();
  EXPECT_EQ(StoredFiles(), 0);
}

TEST_F(QVURLCacheNetwork, PostIsNeverServedFromDisk) {
  const QUrl url = Url("/post", {"Cache-Control:max-age=7200"});
  Fetch(url, true);
  EXPECT_EQ(Fetch(url, true), "/post 2");
}

TEST_F(QVURLCacheNetwork, FragmentsAreCutOff) {
  QUrl first = Url("/fragment", {"Cache-Control:max-age=7200"});
  QUrl second = first;
  first.setFragment("a");
  second.setFragment("b");
  Fetch(first);
  EXPECT_EQ(Fetch(second), "/fragment 1");
}

TEST_F(QVURLCacheNetwork, PdfIsWrittenButNeverServed) {
  const QUrl url = Url("/doc.pdf", {"Cache-Control:max-age=7200"}, "application/pdf");
  Fetch(url);
  EXPECT_EQ(StoredFiles(), 2);
  EXPECT_EQ(Fetch(url), "/doc.pdf 2");
}

// Images share one entry across queries, never across servers: the same path
// on another host is that host's own image.
TEST_F(QVURLCacheNetwork, ImagesAreKeyedByServerAndPath) {
  const QUrl image = Url("/img.png", {"Cache-Control:max-age=7200"}, "image/png");
  QUrl otherQuery = image;
  otherQuery.setQuery(otherQuery.query() + "&v=2");
  Fetch(image);
  EXPECT_EQ(Fetch(otherQuery), "/img.png 1");
  const QUrl otherHost = Url("/img.png", {"Cache-Control:max-age=7200"}, "image/png", 200, "localhost");
  EXPECT_EQ(Fetch(otherHost), "/img.png 2");
}

TEST_F(QVURLCacheNetwork, ImagesAreServedWhateverTheirExpiry) {
  // An ETag only: a text would be removed at its first lookup.
  const QUrl image = Url("/old.png", {"ETag:\"i\""}, "image/png");
  Fetch(image);
  EXPECT_EQ(Fetch(image), "/old.png 1");
  EXPECT_EQ(Fetch(image), "/old.png 1");
}

// ---- expiry rules ----

TEST(QVURLCacheExpiry, FromHeaders) {
  const auto now = Clock::now();
  const QByteArray date = "Mon, 14 Dec 2026 12:00:00 GMT";
  const auto base = *QVURLCache::dateFromHttpDateString(date);
  using H = QNetworkCacheMetaData::RawHeaderList;
  using std::chrono::seconds;
  const struct {
    H headers;
    int status;
    std::optional<Clock::duration> fromBase;  // expiry - base, or from now when fromNow
    bool fromNow;
  } cases[] = {
      {{{"Date", date}, {"Cache-Control", "max-age=7200"}}, 200, seconds(7200), false},
      {{{"date", date}, {"cache-control", "Max-Age = 60"}}, 200, seconds(60), false},
      {{{"Date", date}, {"Cache-Control", "max-age=0"}}, 200, std::nullopt, false},
      {{{"Date", date}, {"Cache-Control", "max-age=7200"}}, 404, std::nullopt, false},
      {{{"Date", date}, {"Pragma", "no-cache"}}, 200, std::nullopt, false},
      {{{"Date", date}}, 200, seconds(3600), false},
      {{{"Date", date}, {"Expires", "Mon, 14 Dec 2026 14:00:00 GMT"}}, 200, seconds(7200), true},
      {{{"Date", date}, {"Expires", "Mon, 14 Dec 2026 11:00:00 GMT"}}, 200, std::nullopt, false},
      {{{"Date", date}, {"Expires", "soon"}}, 200, std::nullopt, false},
      {{{"Date", date}, {"Last-Modified", "Fri, 04 Dec 2026 12:00:00 GMT"}}, 200, std::chrono::hours(24), true},
      {{{"Date", date}, {"Last-Modified", "Fri, 04 Dec 2026 12:00:00 GMT"}}, 302, std::nullopt, false},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const auto expiry = QVURLCache::expirationDateFromHeaders(c.headers, c.status, now);
    ASSERT_EQ(expiry.has_value(), c.fromBase.has_value()) << i;
    if (!expiry) continue;
    const auto expected = (c.fromNow ? now : base) + *c.fromBase;
    EXPECT_LT(std::chrono::abs(*expiry - expected), seconds(10)) << i;
  }
}

// A server's lifetime or date past the range of a time point: the expiry is
// as late as one can be, never one wrapped round into the past.
TEST(QVURLCacheExpiry, LifetimesPastTheEndOfTimeEndThere) {
  const auto now = Clock::now();
  const auto centuries = now + std::chrono::hours(24 * 365 * 200);
  const struct {
    const char* what;
    QNetworkCacheMetaData::RawHeaderList headers;
  } cases[] = {
      {"a max-age of 3,000 years", {{"Cache-Control", "max-age=99999999999"}}},
      {"the largest max-age there is", {{"Cache-Control", "max-age=9223372036854775807"}}},
      {"an Expires in the year 9999", {{"Expires", "Fri, 31 Dec 9999 23:59:59 GMT"}}},
  };
  for (const auto& c : cases) {
    const auto expiry = QVURLCache::expirationDateFromHeaders(c.headers, 200, now);
    ASSERT_TRUE(expiry) << c.what;
    EXPECT_GT(*expiry, centuries) << c.what;
  }
}

TEST(QVURLCacheExpiry, UnreadableDateCountsAsNow) {
  const auto now = Clock::now();
  const auto expiry = QVURLCache::expirationDateFromHeaders(
      {{"Date", "the day after tomorrow"}, {"Cache-Control", "max-age=7200"}}, 200, now);
  ASSERT_TRUE(expiry);
  EXPECT_EQ(*expiry, now + std::chrono::seconds(7200));
}

TEST(QVURLCacheExpiry, HttpDateForms) {
  const auto expected = *QVURLCache::dateFromHttpDateString("Sun, 06 Nov 1994 08:49:37 GMT");
  EXPECT_EQ(QVURLCache::dateFromHttpDateString("Sunday, 06-Nov-94 08:49:37 GMT"), expected);
  EXPECT_EQ(QVURLCache::dateFromHttpDateString("Sun Nov  6 08:49:37 1994"), expected);
  EXPECT_EQ(Clock::to_time_t(expected), 784111777);
  EXPECT_EQ(QVURLCache::dateFromHttpDateString("yesterday"), std::nullopt);
}

// ---- eviction ----

void WriteFile(const QString& path, int size, time_t readAt) {
  std::ofstream(path.toStdString(), std::ios::binary) << std::string(size, 'x');
  const struct timespec times[2] = {{readAt, 0}, {0, UTIME_OMIT}};
  utimensat(AT_FDCWD, path.toLocal8Bit().constData(), times, 0);
}

// The store folder of a cache on a new base folder, filled with count files
// f0, f1, ... of size bytes, f0 read last.
QString FilledStore(const QString& folder, int count, int size) {
  QString store;
  {
    QVURLCache probe(0, 1 << 30, folder);
    store = probe.cacheFolder();
  }
  QDir().mkpath(store);
  for (int i = 0; i < count; ++i) WriteFile(store + "/f" + QString::number(i), size, 1000000 + (count - i) * 10);
  return store;
}

TEST(QVURLCacheEviction, LeastRecentlyReadGoFirst) {
  const QString folder = QString::fromStdString(qvtest::MakeTempDir("eviction"));
  const QString store = FilledStore(folder, 10, 8192);
  // f0 is the most recently read, f9 the least.
  QVURLCache cache(0, 10 * 8192, folder);
  cache.cleanDisk();
  const QStringList left = QDir(store).entryList(QDir::Files, QDir::Name);
  EXPECT_EQ(left, (QStringList{"f0", "f1", "f2", "f3", "f4"}));
  EXPECT_LT(cache.currentCacheSize(), static_cast<qint64>(10 * 8192 * 0.6));
}

// Under relatime a second read within a day leaves the access time alone; the
// cache marks each served read itself, so the entry read last stays.
TEST(QVURLCacheEviction, ServedReadsCountAsReads) {
  const QString folder = QString::fromStdString(qvtest::MakeTempDir("served"));
  QVURLCache cache(0, 16384, folder);
  const QUrl first("http://127.0.0.1:1/first");
  const QUrl second("http://127.0.0.1:1/second");
  for (const QUrl& url : {first, second}) {
    QNetworkCacheMetaData meta;
    meta.setUrl(url);
    meta.setRawHeaders({{"Cache-Control", "max-age=7200"}, {"Content-Type", "text/plain"}});
    meta.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, 200}});
    meta.setSaveToDisk(true);
    QIODevice* device = cache.prepare(meta);
    device->write("body");
    cache.insert(device);
    cache.waitForBackgroundWork();
  }
  delete cache.data(first);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  delete cache.data(second);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  delete cache.data(first);
  // Four files of one block each: the two of the entry read least recently go.
  cache.cleanDisk();
  EXPECT_TRUE(cache.metaData(first).isValid());
  EXPECT_FALSE(cache.metaData(second).isValid());
}

// The memory store holds at most its capacity in all: the oldest entries
// make room, and a body larger than the whole store is not kept. PDF
// documents are never served from the disk, so what answers is in memory.
TEST(QVURLCacheMemory, TheWholeStaysWithinTheCapacity) {
  const QString folder = QString::fromStdString(qvtest::MakeTempDir("memory"));
  QVURLCache cache(100, 1 << 30, folder);
  const auto url = [](const char* name) { return QUrl(QString("http://127.0.0.1:1/") + name); };
  const auto keep = [&cache, &url](const char* name, int size) {
    QNetworkCacheMetaData meta;
    meta.setUrl(url(name));
    meta.setRawHeaders({{"Cache-Control", "max-age=7200"}, {"Content-Type", "application/pdf"}});
    meta.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, 200}});
    meta.setSaveToDisk(false);
    QIODevice* device = cache.prepare(meta);
    device->write(QByteArray(size, 'x'));
    cache.insert(device);
    cache.waitForBackgroundWork();
  };
  const auto kept = [&cache, &url](const char* name) { return cache.metaData(url(name)).isValid(); };
  keep("a", 40);
  keep("b", 40);
  keep("c", 40);
  EXPECT_FALSE(kept("a"));
  EXPECT_TRUE(kept("b"));
  EXPECT_TRUE(kept("c"));
  keep("d", 101);
  EXPECT_FALSE(kept("d"));
  EXPECT_TRUE(kept("b"));
  // A new body of a kept URL replaces the old one's size.
  keep("b", 60);
  EXPECT_TRUE(kept("b"));
  EXPECT_TRUE(kept("c"));
}

// While a body arrives the cache holds no more of it than a store could
// keep: one announced larger is not taken at all, one that grows past the
// limit is dropped at once. A reply that fails cancels its body through
// remove, which lets it go.
TEST(QVURLCacheBodies, HeldOnlyWhileTheyCanBeKept) {
  const QString folder = QString::fromStdString(qvtest::MakeTempDir("bodies"));
  QVURLCache cache(100, 1 << 30, folder);
  const auto meta = [](const char* name, const QByteArray& length) {
    QNetworkCacheMetaData data;
    data.setUrl(QUrl(QString("http://127.0.0.1:1/") + name));
    QNetworkCacheMetaData::RawHeaderList headers = {{"Cache-Control", "max-age=7200"}};
    if (!length.isEmpty()) headers.append({"Content-Length", length});
    data.setRawHeaders(headers);
    data.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, 200}});
    return data;
  };
  EXPECT_EQ(cache.prepare(meta("announced", QByteArray::number(QVURLCache::kMaxDiskBody + 1))), nullptr);
  QIODevice* growing = cache.prepare(meta("growing", QByteArray()));
  ASSERT_NE(growing, nullptr);
  const QByteArray chunk(1024 * 1024, 'x');
  for (int i = 0; i < 11; ++i) EXPECT_EQ(growing->write(chunk), chunk.size());
  EXPECT_EQ(growing->size(), 0);
  cache.insert(growing);
  EXPECT_FALSE(cache.metaData(QUrl("http://127.0.0.1:1/growing")).isValid());

  QPointer<QIODevice> failed = cache.prepare(meta("failed", "10"));
  ASSERT_TRUE(failed);
  failed->write("0123456789");
  cache.remove(QUrl("http://127.0.0.1:1/failed"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(failed);
}

TEST(QVURLCacheEviction, CapacityZeroEmptiesTheStoreAtLaunch) {
  const QString folder = QString::fromStdString(qvtest::MakeTempDir("zero"));
  const QString store = FilledStore(folder, 3, 100);
  QVURLCache cache(0, 0, folder);
  cache.waitForBackgroundWork();
  EXPECT_TRUE(QDir(store).entryList(QDir::Files).isEmpty());
}

}  // namespace

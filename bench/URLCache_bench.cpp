// bench-libs: qvapp
// The URL cache's disk store: 10,000 lookups served from disk (beside plain
// reads of the same data files, the floor), and one eviction pass over 10,000
// files.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QNetworkCacheMetaData>
#include <QNetworkRequest>
#include <cstdlib>
#include <fstream>

#include "app/http/QVURLCache.h"

namespace {

constexpr int kEntries = 10000;

QString NewFolder(const char* name) {
  const char* home = std::getenv("QV_TEST_HOME");
  const QString folder = QString(home ? home : "/tmp") + "/bench-" + name;
  QDir(folder).removeRecursively();
  QDir().mkpath(folder);
  return folder;
}

QUrl EntryUrl(int i) { return QUrl("http://127.0.0.1:1/page/" + QString::number(i)); }

// A cache holding kEntries pages of 2 KiB, each kept for two hours.
void Fill(QVURLCache& cache) {
  const QByteArray body(2048, 'x');
  for (int i = 0; i < kEntries; ++i) {
    QNetworkCacheMetaData meta;
    meta.setUrl(EntryUrl(i));
    meta.setRawHeaders({{"Cache-Control", "max-age=7200"}, {"Content-Type", "text/html"}});
    meta.setAttributes({{QNetworkRequest::HttpStatusCodeAttribute, 200}});
    meta.setSaveToDisk(true);
    QIODevice* device = cache.prepare(meta);
    device->write(body);
    cache.insert(device);
  }
  cache.waitForBackgroundWork();
}

// One filled cache for the two read benchmarks.
QVURLCache& FilledCache() {
  static QVURLCache* cache = [] {
    auto* filled = new QVURLCache(0, 1LL << 34, NewFolder("hits"));
    Fill(*filled);
    return filled;
  }();
  return *cache;
}

void BM_DiskHits(benchmark::State& state) {
  QVURLCache& cache = FilledCache();
  for (auto _ : state) {
    for (int i = 0; i < kEntries; ++i) {
      benchmark::DoNotOptimize(cache.metaData(EntryUrl(i)).isValid());
      delete cache.data(EntryUrl(i));
    }
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_DiskHits)->Unit(benchmark::kMillisecond);

// The floor: reading the same data files.
void BM_PlainReads(benchmark::State& state) {
  QVURLCache& cache = FilledCache();
  const QStringList files = QDir(cache.cacheFolder()).entryList(QDir::Files);
  for (auto _ : state) {
    for (const QString& name : files) {
      QFile file(cache.cacheFolder() + "/" + name);
      file.open(QIODevice::ReadOnly);
      benchmark::DoNotOptimize(file.readAll());
    }
  }
  state.SetItemsProcessed(state.iterations() * files.size());
}
BENCHMARK(BM_PlainReads)->Unit(benchmark::kMillisecond);

void BM_EvictionPass(benchmark::State& state) {
  const QString base = NewFolder("eviction");
  for (auto _ : state) {
    state.PauseTiming();
    QString store;
    {
      QVURLCache probe(0, 1LL << 34, base);
      store = probe.cacheFolder();
    }
    QDir().mkpath(store);
    for (int i = 0; i < kEntries; ++i) std::ofstream((store + "/f" + QString::number(i)).toStdString()) << i;
    QVURLCache cache(0, kEntries * 4096LL, base);
    state.ResumeTiming();
    cache.cleanDisk();
  }
  state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_EvictionPass)->Unit(benchmark::kMillisecond);

}  // namespace

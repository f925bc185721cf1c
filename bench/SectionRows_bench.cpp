// bench-libs: qvapp
// The sectioned table's flat rows, 100 sections of 100 rows: a full reload,
// and collapsing then expanding every section in turn, beside building a flat
// list of as many entries alone (the floor).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "app/uikit/QVSectionTableRows.h"

namespace {

// Times 100 headers plus 100 × 100 data rows, 10,100 entries in all, first as a hand-built vector
// and then through QVSectionTableRows, so the flat list gives the base for judging the other two
// figures.
constexpr int64_t kSections = 100;
constexpr int64_t kRowsPerSection = 100;

void Reload(QVSectionTableRows& rows) {
  rows.reload(kSections, [](int64_t) { return std::make_pair(kRowsPerSection, true); });
}

void BM_SectionRowsFlatListAlone(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<QVSectionTableRows::Entry> entries;
    for (int64_t section = 0; section < kSections; ++section) {
      auto header = QVSTSectionEntity::sectionEntity();
      // Taken before the push, so it is the header's own position: 0 for section 0, 101 for
      // section 1, 202 for section 2.
      header->index = static_cast<int64_t>(entries.size());
      entries.push_back({header, nullptr});
      for (int64_t row = 0; row < kRowsPerSection; ++row)
        entries.push_back({nullptr, QVSTDataEntity::dataEntity(header)});
    }
    benchmark::DoNotOptimize(entries.data());
  }
}
BENCHMARK(BM_SectionRowsFlatListAlone)->Unit(benchmark::kMillisecond);

void BM_SectionRowsReload(benchmark::State& state) {
  QVSectionTableRows rows;
  for (auto _ : state) {
    Reload(rows);
    benchmark::DoNotOptimize(rows.rowCount());
  }
}
BENCHMARK(BM_SectionRowsReload)->Unit(benchmark::kMillisecond);

void BM_SectionRowsCollapseAndExpandEach(benchmark::State& state) {
  QVSectionTableRows rows;
  Reload(rows);
  for (auto _ : state) {
    // Two separate passes: all 100 sections are collapsed before the first is expanded again. The
    // second pass undoes the first, so every iteration starts from the same expanded rows.
    for (int64_t section = 0; section < kSections; ++section)
      rows.expandSection(section, false, kRowsPerSection);
    for (int64_t section = 0; section < kSections; ++section)
      rows.expandSection(section, true, kRowsPerSection);
    benchmark::DoNotOptimize(rows.rowCount());
  }
}
BENCHMARK(BM_SectionRowsCollapseAndExpandEach)->Unit(benchmark::kMillisecond);

}  // namespace

// bench-libs: qvservices qvtesting
// Archiving a folder of 10,000 small files (200 to 2,000 bytes, in 100
// folders) as an upload of a folder does; the counter "entries" says how many
// the archive holds, read back by Python's zipfile.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/services/ZipFileRender.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFolders = 100;
constexpr int kFilesPerFolder = 100;

// The folder to archive, made once.
const std::string& SmallFiles() {
  static const std::string root = [] {
    const std::string made = qvtest::MakeTempDir("zip-bench") + "/folder";
    for (int f = 0; f < kFolders; ++f) {
      const fs::path folder = fs::path(made) / ("part " + std::to_string(f));
      fs::create_directories(folder);
      for (int i = 0; i < kFilesPerFolder; ++i) {
        std::ofstream file(folder / ("note-" + std::to_string(i) + ".txt"));
        file << std::string(200 + (f * kFilesPerFolder + i) % 1800, static_cast<char>('a' + i % 26));
      }
    }
    return made;
  }();
  return root;
}

void BM_ZipFolderOfTenThousandFiles(benchmark::State& state) {
  const std::string& folder = SmallFiles();
  const std::string archive = fs::path(folder).parent_path() / "folder.zip";
  for (auto _ : state) {
    if (!ZipFileRender::zipFolder(folder, archive)) {
      state.SkipWithError("the archive was not written");
      return;
    }
  }
  const auto entries = qvtest::RunTool(std::string(qvtest::kPython) +
                                       " -c 'import sys,zipfile; print(sum(1 for i in zipfile.ZipFile(sys.argv[1]).infolist() "
                                       "if not i.is_dir()))' " + archive);
  state.counters["entries"] = entries.status == 0 ? std::stod(entries.output) : -1;
}
BENCHMARK(BM_ZipFolderOfTenThousandFiles)->Unit(benchmark::kMillisecond);

}  // namespace

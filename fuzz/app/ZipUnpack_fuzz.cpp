// Zip packages as the upgrade unpacks them. Input: the archive's bytes.
// Whatever the archive holds, nothing is written outside the folder it is
// unpacked into, and no link is made there.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "QvFuzzCheck.h"
#include "ZipFileRender.h"

namespace fs = std::filesystem;

namespace {

// A folder of the process's own, removed at exit: workers run side by side.
const fs::path& Scratch() {
  static const fs::path scratch = [] {
    const char* base = std::getenv("QV_TEST_HOME") ? std::getenv("QV_TEST_HOME") : "/tmp";
    fs::create_directories(base);
    std::string pattern = std::string(base) + "/qvzip-XXXXXX";
    if (!mkdtemp(pattern.data())) std::abort();
    std::atexit([] { fs::remove_all(Scratch()); });
    return fs::path(pattern);
  }();
  return scratch;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path archive = Scratch() / "package.zip";
  const fs::path outside = Scratch() / "unpack";
  const fs::path folder = outside / "into";
  fs::remove_all(outside);
  fs::create_directories(folder);
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  ZipFileRender::unzipFile(archive.string(), folder.string());

  for (const auto& entry : fs::recursive_directory_iterator(Scratch())) {
    const fs::path& path = entry.path();
    if (path == archive || path == outside || path == folder) continue;
    const fs::path relative = path.lexically_relative(folder);
    QV_FUZZ_CHECK(!relative.empty() && *relative.begin() != "..", "nothing is written outside the folder");
    QV_FUZZ_CHECK(!entry.is_symlink(), "no link is made");
  }
  return 0;
}

// Zip packages as the upgrade unpacks them. Input: the archive's bytes.
// Whatever the archive holds, nothing is written outside the folder it is
// unpacked into, and no link is made there.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/common/QvFuzzCheck.h"
#include "fuzz/common/QvFuzzFolder.h"
#include "platform/services/ZipFileRender.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& scratch = qvfuzz::OwnFolder("qvzip");
  const fs::path archive = scratch / "package.zip";
  const fs::path outside = scratch / "unpack";
  const fs::path folder = outside / "into";
  fs::remove_all(outside);
  fs::create_directories(folder);
  std::ofstream(archive, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  ZipFileRender::unzipFile(archive.string(), folder.string());

  for (const auto& entry : fs::recursive_directory_iterator(scratch)) {
    const fs::path& path = entry.path();
    if (path == archive || path == outside || path == folder) continue;
    const fs::path relative = path.lexically_relative(folder);
    QV_FUZZ_CHECK(!relative.empty() && *relative.begin() != "..", "nothing is written outside the folder");
    QV_FUZZ_CHECK(!entry.is_symlink(), "no link is made");
  }
  return 0;
}

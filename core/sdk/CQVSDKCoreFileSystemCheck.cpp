// A diagnostic of the file operations the disk cache relies on, run in the
// cache root; each step logs how it went and the next one runs regardless.
// Nothing in the system calls it.
#include <boost/filesystem.hpp>
#include <fstream>

#include "base/QvTracerClient.h"
#include "boarddef.pb.h"
#include "core/sdk/CQVSDKCore.h"
#include "core/settings/CoreSettings.h"

namespace quorvel::internal_sdk_core {

namespace {

template <class Step>
void RunStep(const char* name, Step step) {
  try {
    step();
    QV_LOG_INFO("boost::filesystem::%s() ok", name);
  } catch (const boost::filesystem::filesystem_error& error) {
    QV_LOG_ERROR("boost::filesystem::%s() failed, exception=%s", name, error.what());
  }
}

}  // namespace

void CQVSDKCore::TestBoostFileSystemFunc() {
  namespace fs = boost::filesystem;
  QV_LOG_INFO("root=%s", g_strCachePath.c_str());
  if (g_strCachePath.empty()) {
    QV_LOG_ERROR("root is empty");
    return;
  }
  fs::path folder(g_strCachePath);
  RunStep("create_directory", [&] {
    fs::create_directory(folder / "temp");
    folder /= "temp";
  });
  {
    std::ofstream out((folder / "file1.pb").string(), std::ios::binary | std::ios::trunc);
    if (!out) {
      QV_LOG_ERROR("output failed");
      return;
    }
    User user;
    user.set_is_deleted(true);
    user.SerializeToOstream(&out);
  }
  RunStep("exists", [&] { fs::exists(folder / "file1.pb"); });
  RunStep("create_hard_link", [&] { fs::create_hard_link(folder / "file1.pb", folder / "file2.pb"); });
  RunStep("copy_file", [&] { fs::copy_file(folder / "file1.pb", folder / "file3.pb"); });
  RunStep("rename", [&] { fs::rename(folder / "file1.pb", folder / "file4.pb"); });
  RunStep("remove", [&] { fs::remove(folder / "file1.pb"); });
}

}  // namespace quorvel::internal_sdk_core

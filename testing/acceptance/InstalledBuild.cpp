#include "InstalledBuild.h"

#include <cstdlib>
#include <filesystem>

#include "OutsideTool.h"
#include "QvPeerProcess.h"

namespace qvtest {

namespace {

// The installed tree is a quarter of a gigabyte: it goes with the process.
std::string& InstallRoot() {
  static std::string root;
  return root;
}

void RemoveInstall() {
  std::error_code ignored;
  std::filesystem::remove_all(InstallRoot(), ignored);
}

}  // namespace

const InstalledBuild& InstalledBuild::Get() {
  static const InstalledBuild installed = [] {
    InstalledBuild build;
    InstallRoot() = MakeTempDir("installed");
    std::atexit(RemoveInstall);
    build.prefix = InstallRoot() + "/prefix dir";
    const ToolResult install = RunTool("cmake --install " + ShellQuote(QV_BINARY_DIR) + " --prefix " +
                                       ShellQuote(build.prefix) + " 2>&1");
    build.status = install.status;
    build.output = install.output;
    return build;
  }();
  return installed;
}

}  // namespace qvtest

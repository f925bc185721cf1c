// quorvel-upgrade-helper <package> <signature> <version> <size> <md5> <top folder>
// Run by pkexec: replaces the folder the helper lies in (resolved through
// /proc/self/exe, never an argument) with the verified package's content.
#include <cstdio>
#include <filesystem>

#include "app/installer/QVUpgradeHelper.h"

int main(int argc, char** argv) {
  const std::optional<QVUpgradeHelper::Request> request =
      QVUpgradeHelper::Request::parse(std::vector<std::string>(argv + 1, argv + argc));
  if (!request) {
    std::fprintf(stderr, "usage: %s <package> <signature> <version> <size> <md5> <top folder>\n", argv[0]);
    return QVUpgradeHelper::kUsage;
  }
  std::error_code error;
  const std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", error);
  if (error) return QVUpgradeHelper::kFailed;
  return QVUpgradeHelper().install(self.parent_path().string(), *request);
}

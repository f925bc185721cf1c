// The resource manager's folders below the cache root, their modes read by
// stat(1): each made 0700 when missing; one that was there keeps its mode,
// used while only its owner may write it, else refused (logged) and left.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/resource/CResourcesMgr.h"
#include "testing/OutsideTool.h"

namespace {

using quorvel::internal_sdk_core::CResourcesMgr;

TEST(CResourcesMgrFolders, AFolderThatWasThereKeepsItsMode) {
  const std::string root = std::string(std::getenv("QV_TEST_HOME")) + "/resources-folders";
  std::filesystem::remove_all(root);
  const struct {
    const char* folder;
    mode_t mode;
  } before[] = {{"", 0755}, {"/tmp", 0750}, {"/meetlogs", 0770}, {"/U1", 0755}, {"/U1/Resources", 0775}};
  for (const auto& b : before) {
    std::filesystem::create_directories(root + b.folder);
    ASSERT_EQ(::chmod((root + b.folder).c_str(), b.mode), 0) << b.folder;
  }
  {
    CResourcesMgr manager(root, nullptr);
    EXPECT_TRUE(manager.SetUserId("U1"));
    EXPECT_TRUE(manager.SetUserId("U2"));
  }
  EXPECT_EQ(
      qvtest::RunTool("cd " + qvtest::ShellQuote(root) +
                      " && stat -c '%a %n' . tmp meetlogs U1 U1/Resources U1/tmp U2 U2/Resources U2/tmp")
          .output,
      "755 .\n750 tmp\n770 meetlogs\n755 U1\n775 U1/Resources\n700 U1/tmp\n700 U2\n700 U2/Resources\n"
      "700 U2/tmp\n");
}

}  // namespace

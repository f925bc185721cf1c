// The client's folder rules: which manifests count, how an upgrade may
// replace the folder (dpkg asked for real, and through a stand-in), and that
// the old folder goes only by its manifest.
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "QVClientFolder.h"
#include "QvPeerProcess.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

TEST(QVClientFolder, ManifestEntriesStayInsideTheFolder) {
  const std::string folder = qvtest::MakeTempDir("manifest");
  const struct {
    const char* what;
    std::string manifest;
    bool valid;
  } cases[] = {
      {"files and a subfolder's file", "# quorvel install manifest 1\nquorvel\nplugins/a.so\n", true},
      {"no entries", "# quorvel install manifest 1\n", true},
      {"another header", "# manifest\nquorvel\n", false},
      {"no header", "quorvel\n", false},
      {"climbing", "# quorvel install manifest 1\n../bin/other\n", false},
      {"climbing inside", "# quorvel install manifest 1\nplugins/../../x\n", false},
      {"absolute", "# quorvel install manifest 1\n/usr/bin/other\n", false},
      {"empty line", "# quorvel install manifest 1\nquorvel\n\n", false},
      {"empty component", "# quorvel install manifest 1\nplugins//a.so\n", false},
      {"dot component", "# quorvel install manifest 1\n./quorvel\n", false},
      {"the manifest itself", "# quorvel install manifest 1\ninstall-manifest\n", false},
      {"the marker", "# quorvel install manifest 1\nself-upgrade\n", false},
  };
  for (const auto& c : cases) {
    WriteFile(folder + "/install-manifest", c.manifest);
    EXPECT_EQ(QVClientFolder::readManifest(folder).has_value(), c.valid) << c.what;
  }
  fs::remove(folder + "/install-manifest");
  EXPECT_FALSE(QVClientFolder::readManifest(folder)) << "no manifest";
}

// dpkg itself says which folders its packages hold.
TEST(QVClientFolder, DpkgKnowsItsOwnFolders) {
  if (access("/var/lib/dpkg/status", R_OK) != 0) GTEST_SKIP() << "no dpkg database";
  EXPECT_TRUE(QVClientFolder::isPackageManaged("/usr/share/doc/dpkg"));
  EXPECT_FALSE(QVClientFolder::isPackageManaged(qvtest::MakeTempDir("not-dpkg")));
}

TEST(QVClientFolder, UpgradeWay) {
  const std::string root = qvtest::MakeTempDir("way");
  const std::string folder = root + "/lib/quorvel";
  const std::string dpkg = root + "/dpkg-query";
  WriteFile(dpkg, "#!/bin/sh\nexit \"$(cat " + root + "/owned)\"\n");
  fs::permissions(dpkg, fs::perms(0755));
  const std::string saved = QVClientFolder::dpkgQueryPath();
  QVClientFolder::dpkgQueryPath() = dpkg;
  const struct {
    const char* what;
    bool manifest;
    bool owned;
    bool writable;
    bool marked;
    QVClientFolder::Way way;
  } cases[] = {
      {"the user's", true, false, true, false, QVClientFolder::Way::kAsUser},
      {"marked, not the user's", true, false, false, true, QVClientFolder::Way::kAsAdministrator},
      {"neither", true, false, false, false, QVClientFolder::Way::kNotPermitted},
      {"the package manager's", true, true, true, true, QVClientFolder::Way::kPackageManaged},
      {"no manifest", false, false, true, true, QVClientFolder::Way::kNoManifest},
  };
  const bool root_user = geteuid() == 0;
  fs::create_directories(folder);
  for (const auto& c : cases) {
    if (!c.writable && root_user) continue;  // the administrator writes anywhere
    fs::permissions(root + "/lib", fs::perms(0755));
    fs::remove_all(folder);
    WriteFile(folder + "/quorvel", "program");
    if (c.manifest) WriteFile(folder + "/install-manifest", "# quorvel install manifest 1\nquorvel\n");
    if (c.marked) WriteFile(folder + "/self-upgrade", "");
    WriteFile(root + "/owned", c.owned ? "0" : "1");
    if (!c.writable) fs::permissions(root + "/lib", fs::perms(0555));
    EXPECT_EQ(QVClientFolder::upgradeWay(folder), c.way) << c.what;
  }
  fs::permissions(root + "/lib", fs::perms(0755));
  QVClientFolder::dpkgQueryPath() = saved;
}

// Only what the manifest lists goes; a file it does not list keeps its folder.
TEST(QVClientFolder, RemovedOnlyByItsManifest) {
  const std::string root = qvtest::MakeTempDir("remove");
  for (bool stray : {false, true}) {
    const std::string folder = root + (stray ? "/with-stray" : "/listed");
    WriteFile(folder + "/quorvel", "p");
    WriteFile(folder + "/plugins/deep/a.so", "a");
    WriteFile(folder + "/self-upgrade", "");
    WriteFile(folder + "/install-manifest", "# quorvel install manifest 1\nquorvel\nplugins/deep/a.so\n");
    if (stray) WriteFile(folder + "/plugins/user-file", "mine");
    EXPECT_EQ(QVClientFolder::removeByManifest(folder), !stray);
    EXPECT_EQ(fs::exists(folder), stray);
    EXPECT_FALSE(fs::exists(folder + "/quorvel"));
    EXPECT_FALSE(fs::exists(folder + "/plugins/deep"));
    EXPECT_EQ(fs::exists(folder + "/plugins/user-file"), stray);
  }
}

}  // namespace

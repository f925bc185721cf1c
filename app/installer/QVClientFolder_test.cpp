// The client's folder rules: which manifests count, how an upgrade may
// replace the folder (dpkg asked for real, and through a stand-in), and that
// the old folder goes only by its manifest.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "app/installer/QVClientFolder.h"
#include "testing/QvPeerProcess.h"
#include "testing/TrustedTestFolder.h"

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

constexpr uid_t kNobody = 65534;

// A folder of the test's own; as the administrator, one that only the
// administrator can change, wherever the build tree lies.
std::string TestFolder(const std::string& name) {
  if (geteuid() != 0) return qvtest::MakeTempDir(name);
  std::string why;
  const std::string folder = qvtest::TrustedTestFolder(name, &why);
  EXPECT_FALSE(folder.empty()) << why;
  return folder;
}

// As the administrator the folders of a test lie where only the
// administrator can change them, and another user is given the prefix's lib;
// a user owns every folder of his tests, but can take away his own right to
// write.
TEST(QVClientFolder, UpgradeWay) {
  const bool administrator = geteuid() == 0;
  const std::string root = TestFolder("way");
  ASSERT_FALSE(root.empty());
  const std::string lib = root + "/lib";
  const std::string folder = lib + "/quorvel";
  const std::string dpkg = root + "/dpkg-query";
  WriteFile(dpkg, "#!/bin/sh\nexit \"$(cat " + root + "/owned)\"\n");
  fs::permissions(dpkg, fs::perms(0755));
  const std::string saved = QVClientFolder::dpkgQueryPath();
  QVClientFolder::dpkgQueryPath() = dpkg;
  fs::create_directories(folder);
  using Way = QVClientFolder::Way;
  const struct {
    const char* what;
    bool manifest;
    bool owned;
    bool writable;     // for a user: his lib is left writable
    bool marked;
    bool othersLib;    // for the administrator: lib is another user's
    std::optional<Way> asUser;           // none: not a user's case
    std::optional<Way> asAdministrator;  // none: not the administrator's case
  } cases[] = {
      {"the user's", true, false, true, false, false, Way::kAsUser, Way::kAsUser},
      // A user's own folders above it: he could swap it for another.
      {"marked, not the user's", true, false, false, true, false, Way::kOthersCanChange, std::nullopt},
      {"neither", true, false, false, false, false, Way::kNotPermitted, std::nullopt},
      {"marked, lib another user's", true, false, true, true, true, std::nullopt, Way::kOthersCanChange},
      {"unmarked, lib another user's", true, false, true, false, true, std::nullopt, Way::kNotPermitted},
      {"the package manager's", true, true, true, true, false, Way::kPackageManaged, Way::kPackageManaged},
      {"no manifest", false, false, true, true, false, Way::kNoManifest, Way::kNoManifest},
  };
  for (const auto& c : cases) {
    const std::optional<Way> expected = administrator ? c.asAdministrator : c.asUser;
    if (!expected) continue;
    fs::permissions(lib, fs::perms(0755));
    ASSERT_EQ(chown(lib.c_str(), geteuid(), getegid()), 0);
    fs::remove_all(folder);
    WriteFile(folder + "/quorvel", "program");
    if (c.manifest) WriteFile(folder + "/install-manifest", "# quorvel install manifest 1\nquorvel\n");
    if (c.marked) WriteFile(folder + "/self-upgrade", "");
    WriteFile(root + "/owned", c.owned ? "0" : "1");
    if (!c.writable) fs::permissions(lib, fs::perms(0555));
    if (c.othersLib) {
      ASSERT_EQ(chown(lib.c_str(), kNobody, kNobody), 0);
    }
    EXPECT_EQ(QVClientFolder::upgradeWay(folder), *expected) << c.what;
  }
  fs::permissions(lib, fs::perms(0755));
  QVClientFolder::dpkgQueryPath() = saved;
}

// Who can change the folders on the way to the client's folder, as the
// administrator sets them up.
TEST(QVClientFolder, OnlyTheAdministratorCanChangeTheWayToIt) {
  if (geteuid() != 0) GTEST_SKIP() << "the folders are the administrator's";
  const std::string root = TestFolder("changeable");
  ASSERT_FALSE(root.empty());
  const std::string lib = root + "/prefix/lib";
  const std::string folder = lib + "/quorvel";
  const struct {
    const char* what;
    std::function<void()> change;
    std::optional<std::string> found;
  } cases[] = {
      {"root's alone", [] {}, std::nullopt},
      {"its group may write the folder", [&] { fs::permissions(folder, fs::perms(0775)); }, folder},
      {"others may write lib", [&] { fs::permissions(lib, fs::perms(0757)); }, lib},
      {"lib is sticky and everybody's, as /tmp", [&] { fs::permissions(lib, fs::perms(01777)); }, lib},
      {"lib is another user's", [&] { ASSERT_EQ(chown(lib.c_str(), kNobody, 0), 0); }, lib},
      {"the folder is another user's", [&] { ASSERT_EQ(chown(folder.c_str(), kNobody, 0), 0); }, folder},
      {"lib is a link to a folder of root's",
       [&] {
         fs::rename(lib, root + "/prefix/real-lib");
         fs::create_directory_symlink("real-lib", lib);
       },
       lib},
      {"no such folder", [&] { fs::remove_all(folder); }, folder},
  };
  for (const auto& c : cases) {
    fs::remove_all(root + "/prefix");
    fs::create_directories(folder);
    for (const std::string& each : {root + "/prefix", lib, folder}) fs::permissions(each, fs::perms(0755));
    c.change();
    EXPECT_EQ(QVClientFolder::changeableByOthers(folder), c.found) << c.what;
    EXPECT_EQ(QVClientFolder::isAdministratorsAlone(folder), !c.found) << c.what;
  }
  EXPECT_EQ(QVClientFolder::changeableByOthers("prefix/lib/quorvel"), "prefix/lib/quorvel") << "a relative path";
  EXPECT_EQ(QVClientFolder::changeableByOthers(folder + "/../../.."), std::nullopt) << root << " reached by \"..\"";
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

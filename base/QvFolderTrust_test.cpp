// Which folder on the way others can change, and what the walk says of it:
// the words a refused folder is reported with.
#include "base/QvFolderTrust.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "testing/TrustedTestFolder.h"

namespace fs = std::filesystem;

namespace {

// Builds one folder for each kind of permission, then runs both walks over paths through them and
// compares the folder named and the words given. It needs a top folder that passes the strict
// walk, as the first untrusted folder on the way ends the walk and would be named in place of the
// row's own.
TEST(QvFolderTrust, NamesTheFolderOthersCanChangeAndHow) {
  std::string why;
  const fs::path top = qvtest::TrustedTestFolder("folder trust", &why);
  ASSERT_FALSE(top.empty()) << why;
  const struct {
    const char* name;
    fs::perms mode;
  } folders[] = {{"mine", fs::perms(0755)},      {"group", fs::perms(0775)},
                 {"others", fs::perms(0757)},    {"everyone", fs::perms(0777)},
                 {"sticky", fs::perms(01777)},   {"sticky/mine", fs::perms(0755)},
                 {"stranger's", fs::perms(0755)}};
  for (const auto& folder : folders) {
    fs::create_directories(top / folder.name);
    // Set after creation, because the process's umask may strip write bits from the mode a new
    // folder gets.
    fs::permissions(top / folder.name, folder.mode);
  }
  // The target is relative to the link's own folder, so it leads to top/mine, which would pass:
  // what stops the walk is the link itself.
  fs::create_directory_symlink("mine", top / "link");
  std::ofstream(top / "file") << "";
  // Only the administrator can give a folder to another user: for a user
  // that row is not run, and the test says so.
  const bool stranger = chown((top / "stranger's").c_str(), 65534, 65534) == 0;
  ASSERT_TRUE(stranger || geteuid() != 0);

  // The folders called below are never made, as the walk has to stop above them; found is relative
  // to top. In sticky/mine the sticky folder is on the way and passes when stickyPasses is set,
  // while in sticky it is the last folder, where the sticky bit no longer counts.
  const struct {
    const char* what;
    std::string folder;
    bool stickyPasses;  // QvReplaceableByOthers, else QvChangeableByOthers
    std::optional<std::string> found;
    const char* why;
  } cases[] = {
      {"only the user's", "mine", false, std::nullopt, ""},
      {"its group may write", "group", false, "group", "may be changed by its group"},
      {"others may write", "others", true, "others", "may be changed by others"},
      {"both may write", "everyone/below", false, "everyone", "may be changed by its group and by others"},
      {"a sticky folder on the way", "sticky/mine", false, "sticky",
       "may be changed by its group and by others"},
      {"a sticky folder on the way, where it passes", "sticky/mine", true, std::nullopt, ""},
      {"a sticky folder itself never passes", "sticky", true, "sticky",
       "may be changed by its group and by others"},
      {"a link on the way", "link/below", true, "link", "is a link or no folder"},
      {"a file on the way", "file/below", false, "file", "is a link or no folder"},
      {"nothing there", "missing/below", true, "missing", "cannot be opened (No such file or directory)"},
      {"another user's", stranger ? "stranger's" : "", false, "stranger's", "belongs to user 65534"},
  };
  for (const auto& row : cases) {
    // The stranger's row has an empty folder when the chown did not succeed.
    if (row.folder.empty()) continue;
    SCOPED_TRACE(row.what);
    std::string said = "untouched";
    const std::string folder = (top / row.folder).string();
    const std::optional<std::string> found = row.stickyPasses
                                                 ? QvReplaceableByOthers(folder, geteuid(), &said)
                                                 : QvChangeableByOthers(folder, geteuid(), &said);
    EXPECT_EQ(found, row.found ? std::optional((top / *row.found).string()) : std::nullopt);
    EXPECT_EQ(said, row.found ? row.why : "untouched") << "why is left alone where none can";
  }
  // A relative path is answered before any folder is opened, so prefix/lib need not exist and
  // comes back whole, not cut to its first part.
  for (const bool stickyPasses : {false, true}) {
    std::string said;
    EXPECT_EQ((stickyPasses ? QvReplaceableByOthers : QvChangeableByOthers)("prefix/lib", geteuid(), &said),
              "prefix/lib");
    EXPECT_EQ(said, "is a relative path");
  }
  // Comes last because it leaves the test: the other rows have been checked by then.
  if (!stranger) GTEST_SKIP() << "another user's folder takes the administrator to make";
}

}  // namespace

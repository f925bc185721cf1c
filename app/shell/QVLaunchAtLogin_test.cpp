// Launch at login only for a program nobody but the user and the
// administrator can change, with folders given their modes and owners (the
// tests run as root, who may hand them to another user).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "app/config/QVAgentInformation.h"
#include "app/config/QVAppPaths.h"
#include "platform/services/LaunchAtLogin.h"
#include "platform/services/MemorySettingsStore.h"
#include "testing/TrustedTestFolder.h"

namespace {

namespace fs = std::filesystem;

// Another user's id.
constexpr uid_t kNobody = 65534;

// The folder the tests' programs lie below: one that nobody but the user
// and the administrator can change, wherever the build tree lies.
const fs::path& LaunchFolder() {
  static const fs::path folder = [] {
    std::string why;
    const std::string made = qvtest::TrustedTestFolder("launch", &why);
    EXPECT_FALSE(made.empty()) << why;
    return fs::path(made);
  }();
  return folder;
}

// The first folder on the way to path that owner owns.
fs::path FirstOwnedBy(const fs::path& path, uid_t owner) {
  fs::path at = path.root_path();
  for (const fs::path& part : path.relative_path()) {
    at /= part;
    struct stat info {};
    if (stat(at.c_str(), &info) == 0 && info.st_uid == owner) return at;
  }
  return {};
}

// <launch folder>/<name>/lib/quorvel/quorvel, a plain program 0755, with the
// folder <name> given its mode and owner; its path.
std::string ProgramBelow(const std::string& name, mode_t mode, uid_t owner) {
  const fs::path top = LaunchFolder() / name;
  fs::remove_all(top);
  fs::create_directories(top / "lib/quorvel");
  const fs::path program = top / "lib/quorvel/quorvel";
  std::ofstream(program) << "#!/bin/sh\n";
  fs::permissions(program, fs::perms(0755));
  chmod(top.c_str(), mode);
  EXPECT_EQ(chown(top.c_str(), owner, owner), 0);
  return program.string();
}

// Launch at login only for a program that nobody but the user and the
// administrator can change: a copy below a folder others may write (even
// with the sticky bit, as /tmp) or below another user's folder gets no entry
// and loses the one an older run wrote; what blocks it is named. Only the
// administrator can give a folder to another user: for a user that row is
// not run, and the test says so.
TEST(QVAgentInformationStart, LaunchAtLoginOnlyForAProgramOthersCannotChange) {
  const struct {
    const char* name;
    mode_t mode;
    uid_t owner;
    bool starts;
  } cases[] = {
      {"the user's own", 0755, getuid(), true},
      {"writable by others", 0777, getuid(), false},
      {"sticky like tmp", 01777, getuid(), false},
      {"writable by the group", 0775, getuid(), false},
      {"another user's", 0755, kNobody, false},
  };
  bool notRun = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.owner != getuid() && geteuid() != 0) {
      notRun = true;
      continue;
    }
    const bool starts = c.starts;
    const std::string program = ProgramBelow(c.name, c.mode, c.owner);
    MemorySettingsStore settings;
    MemoryLaunchAtLogin login;
    login.enable(program);
    settings.setString("FirstInstall", "1");
    settings.setInteger("StartupMode", 1);
    QVAgentInformation information(settings, login, true, program);
    EXPECT_EQ(login.program(), starts ? std::optional<std::string>(program) : std::nullopt);
    EXPECT_EQ(information.launchAtLoginBlock().has_value(), !starts);
    information.setPreferenceStartupMode(0);
    information.setPreferenceStartupMode(1);
    EXPECT_EQ(login.isEnabled(), starts);
  }
  if (notRun) GTEST_SKIP() << "another user's folder takes the administrator to make";
}

// Whatever program runs, even one of the build tree, an entry left for a
// program others can change goes at start, also when the program is gone
// (a prefix below /tmp removed, which anybody may make again); one for a
// program nobody else can change, there or gone, stays.
TEST(QVAgentInformationStart, AnyStartRemovesAnEntryOthersCanChange) {
  const struct {
    const char* name;
    mode_t mode;
    bool gone;
    bool kept;
  } cases[] = {
      {"below a folder like /tmp", 01777, false, false},
      {"gone below a folder like /tmp", 01777, true, false},
      {"the user's own", 0755, false, true},
      {"gone below the user's own", 0755, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string program = ProgramBelow("left", c.mode, getuid());
    if (c.gone) fs::remove_all(fs::path(program).parent_path().parent_path());
    MemorySettingsStore settings;
    MemoryLaunchAtLogin login;
    login.enable(program);
    settings.setString("FirstInstall", "1");
    settings.setInteger("StartupMode", 1);
    QVAgentInformation information(settings, login, false);
    EXPECT_EQ(login.isEnabled(), c.kept);
  }
}

// The way to a program of the user's own prefix (~/.local) passes the
// user's folders: they count as the administrator's do, for that user only.
// The administrator hands the folders to nobody; a user's test is his own.
TEST(QVAgentInformationNames, TheUsersOwnFoldersCountForThatUser) {
  const uid_t user = geteuid() == 0 ? kNobody : geteuid();
  const fs::path home = LaunchFolder() / "home";
  fs::remove_all(home);
  const fs::path program = home / ".local/lib/quorvel/quorvel";
  fs::create_directories(program.parent_path());
  std::ofstream(program) << "#!/bin/sh\n";
  fs::permissions(program, fs::perms(0755));
  for (const fs::path& path : {home, home / ".local", home / ".local/lib", home / ".local/lib/quorvel", program}) {
    ASSERT_EQ(chown(path.c_str(), user, user), 0);
  }
  // For another user, the first folder of this one's on the way.
  const std::string theirs = FirstOwnedBy(home, user).string();
  EXPECT_EQ(QVAppPaths::changeableByOthers(program.string(), user), std::nullopt);
  EXPECT_EQ(QVAppPaths::changeableByOthers(program.string(), 1234), theirs);
  // The program itself writable by the group, or not a plain file.
  fs::permissions(program, fs::perms(0775));
  EXPECT_EQ(QVAppPaths::changeableByOthers(program.string(), user), program.string());
  fs::permissions(program, fs::perms(0755));
  fs::remove(home.parent_path() / "linked home");
  fs::create_directory_symlink(home, home.parent_path() / "linked home");
  EXPECT_EQ(QVAppPaths::changeableByOthers((home.parent_path() / "linked home/.local/lib/quorvel/quorvel").string(),
                                           user),
            (home.parent_path() / "linked home").string());
  // Gone, it is judged by what is left: a folder of the user's.
  EXPECT_EQ(QVAppPaths::changeableByOthers((home / ".local/lib/gone/quorvel").string(), user), std::nullopt);
  EXPECT_EQ(QVAppPaths::changeableByOthers((home / ".local/lib/gone/quorvel").string(), 1234), theirs);
}

}  // namespace

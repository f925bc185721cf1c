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
#include "testing/OpenToOthers.h"

namespace {

namespace fs = std::filesystem;

// Another user's id.
constexpr uid_t kNobody = 65534;

// <home>/launch/<name>/lib/quorvel/quorvel, a plain program 0755, with the
// folder <name> given its mode and owner; its path.
std::string ProgramBelow(const std::string& name, mode_t mode, uid_t owner) {
  const fs::path top = fs::path(std::getenv("QV_TEST_HOME")) / "launch" / name;
  fs::remove_all(top);
  fs::create_directories(top / "lib/quorvel");
  const fs::path program = top / "lib/quorvel/quorvel";
  std::ofstream(program) << "#!/bin/sh\n";
  fs::permissions(program, fs::perms(0755));
  chmod(top.c_str(), mode);
  EXPECT_EQ(chown(top.c_str(), owner, owner), 0);
  return program.string();
}

// Whether the test's own folders let a program below them start at login:
// not in a build tree below /tmp, say.
bool TestHomeMayStart() {
  return !qvtest::OpenToOthers(std::string(std::getenv("QV_TEST_HOME")) + "/launch");
}

// Launch at login only for a program that nobody but the user and the
// administrator can change: a copy below a folder others may write (even
// with the sticky bit, as /tmp) or below another user's folder gets no entry
// and loses the one an older run wrote; what blocks it is named.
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
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool starts = c.starts && TestHomeMayStart();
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
    EXPECT_EQ(login.isEnabled(), c.kept && TestHomeMayStart());
  }
}

// The way to a program of the user's own prefix (~/.local) passes the
// user's folders: they count as the administrator's do, for that user only.
TEST(QVAgentInformationNames, TheUsersOwnFoldersCountForThatUser) {
  const fs::path home = fs::path(std::getenv("QV_TEST_HOME")) / "launch/home";
  if (!TestHomeMayStart()) GTEST_SKIP() << "others can change a folder above " << home;
  fs::remove_all(home);
  const fs::path program = home / ".local/lib/quorvel/quorvel";
  fs::create_directories(program.parent_path());
  std::ofstream(program) << "#!/bin/sh\n";
  fs::permissions(program, fs::perms(0755));
  for (const fs::path& path : {home, home / ".local", home / ".local/lib", home / ".local/lib/quorvel", program}) {
    ASSERT_EQ(chown(path.c_str(), kNobody, kNobody), 0);
  }
  EXPECT_EQ(QVAppPaths::changeableByOthers(program.string(), kNobody), std::nullopt);
  EXPECT_EQ(QVAppPaths::changeableByOthers(program.string(), 1234), home.string());
  // The program itself writable by the group, or not a plain file.
  fs::permissions(program, fs::perms(0775));
  EXPECT_EQ(QVAppPaths::changeableByOthers(program.string(), kNobody), program.string());
  fs::permissions(program, fs::perms(0755));
  fs::remove(home.parent_path() / "linked home");
  fs::create_directory_symlink(home, home.parent_path() / "linked home");
  EXPECT_EQ(QVAppPaths::changeableByOthers((home.parent_path() / "linked home/.local/lib/quorvel/quorvel").string(),
                                           kNobody),
            (home.parent_path() / "linked home").string());
  // Gone, it is judged by what is left: a folder of the user's.
  EXPECT_EQ(QVAppPaths::changeableByOthers((home / ".local/lib/gone/quorvel").string(), kNobody), std::nullopt);
  EXPECT_EQ(QVAppPaths::changeableByOthers((home / ".local/lib/gone/quorvel").string(), 1234), home.string());
}

}  // namespace

// test-label: acceptance
// test-timeout: 400
// The client started through the dynamic loader ("ld.so <program>", where
// /proc/self/exe names the loader), from a copy of the client's folder: it
// finds its modules beside itself, signs in against the test server and
// opens its web windows. With a module removed from such a copy the start
// ends at once: standard error says which module and why, so does the log
// where the tracing library is there, and the login window shows it on its
// banner, with no sign-in to wait for; the program ends with 1 once the
// user closes that window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/DynamicLoader.h"
#include "testing/ProcessState.h"
#include "testing/QvPeerProcess.h"
#include "testing/acceptance/QuorvelRun.h"

namespace fs = std::filesystem;

namespace {

// The login window's banner of messages.
constexpr uint32_t kBannerRed = 0xd9474a;

// A copy of the build's client folder, without the module named, as a
// prefix holds it (<prefix>/lib/quorvel); its program.
std::string CopyOfTheClientFolder(const std::string& name, const std::string& without = {}) {
  const fs::path folder = fs::path(qvtest::MakeTempDir(name)) / "lib" / "quorvel";
  fs::create_directories(folder.parent_path());
  fs::copy(QV_BINARY_DIR "/lib/quorvel", folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  if (!without.empty()) fs::remove(folder / without);
  return fs::canonical(folder / "quorvel").string();
}

TEST(LoaderStart, SignsInFromACopyOfTheClientsFolder) {
  const std::string program = CopyOfTheClientFolder("loader-start");
  const std::string folder = fs::path(program).parent_path().string();
  qvtest::QuorvelRun run;
  run.StartThrough(qvtest::DynamicLoader());
  ASSERT_TRUE(run.Start({}, program)) << run.Failure("login-window");
  run.Step("login-window", {"Log In"});
  ASSERT_TRUE(run.SignIn()) << "not signed in: " << run.Failure("signed-in");
  // The timeline's web window needs the web windows' module.
  EXPECT_EQ(run.CloseFirstSignInWindows(), "");
  const std::string log = run.Log();
  EXPECT_NE(log.find("transport library " + folder + "/libqvtp.so"), std::string::npos) << run.LogPath();
  EXPECT_NE(log.find("web windows library " + folder + "/libqvwebwindows.so"), std::string::npos)
      << run.LogPath();
}

TEST(LoaderStart, WithoutAModuleTheStartEndsAndSaysWhy) {
  const struct {
    const char* module;
    // The tracing library writes the log.
    bool logged;
  } cases[] = {
      {"libqvtp.so", true},
      {"libqvtracer.so", false},
      {"libqvwebwindows.so", true},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.module);
    const std::string program = CopyOfTheClientFolder(std::string("without-") + row.module, row.module);
    qvtest::QuorvelRun run;
    run.StartThrough(qvtest::DynamicLoader());
    ASSERT_TRUE(run.Launch({}, program));
    const std::string said = run.WaitForOutput("quorvel: cannot start: ");
    ASSERT_FALSE(said.empty()) << "nothing on standard error: " << run.Failure("no-message");
    EXPECT_EQ(said.rfind(row.module, 0), 0u) << said;
    EXPECT_NE(said.find(fs::path(program).parent_path().string() + "/" + row.module), std::string::npos)
        << said;
    const auto login =
        run.WaitForWindow("Log In", [&](const auto& shown) { return run.Shows(shown, kBannerRed); });
    const std::string picture = run.Step("the-start-failed", {"Log In"});
    ASSERT_TRUE(login) << "no login window with the banner: " << picture;
    const std::string message = std::string("Quorvel cannot start: ") + row.module +
                                " could not be loaded. Please install Quorvel again.";
    if (row.logged) {
      const std::string log = run.Log();
      EXPECT_NE(log.find("cannot start: " + said), std::string::npos) << run.LogPath();
      EXPECT_NE(log.find("login message shown: " + message), std::string::npos) << run.LogPath();
    } else {
      EXPECT_TRUE(run.LoggedPids().empty());
    }
    // No core was started, so nothing waits for the server.
    EXPECT_FALSE(run.SignedInAfter(""));
    EXPECT_EQ(run.Arrived("USER_REQUEST_LOGIN"), 0);
    // Closed as the user closes it: its close button, at its top left.
    run.desktop().MovePointer(static_cast<int16_t>(login->frame.x + 14), static_cast<int16_t>(login->frame.y + 14));
    run.desktop().Click();
    const int pid = run.Pid();
    EXPECT_TRUE(run.WaitFor([pid] { return qvtest::ProcessEnded(pid); })) << "still running: " << run.Failure("closed");
    const int status = run.Quit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  }
}

}  // namespace

// test-label: acceptance
// test-timeout: 400
// The client started through the dynamic loader ("ld.so <program>", where
// /proc/self/exe names the loader), from a copy of the client's folder: it
// finds its modules beside itself, signs in against the test server and
// opens its web windows. A copy under another name, in a folder that others
// may write and where another user put modules in <parent>/lib/quorvel, does
// the same with its own modules alone. With a module removed from such a copy the start
// ends at once: standard error says which module and why, so does the log
// where the tracing library is there, and the login window shows it on its
// banner, with no sign-in to wait for; under a window manager (openbox), the
// program ends with 1 once the user closes that window, however: its close
// button, the window manager's close (as a pager or `wmctrl -c` asks it),
// Alt+F4 or Escape. A start while that window shows (the client installed
// again) runs as a first start: the failed one took no instance name.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "testing/ChildOfTest.h"
#include "testing/DynamicLoader.h"
#include "testing/ProcessState.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"
#include "testing/acceptance/QuorvelRun.h"

namespace fs = std::filesystem;

namespace {

// The login window's banner of messages.
constexpr uint32_t kBannerRed = 0xd9474a;
constexpr uint32_t kEscape = 0xff1b;  // XK_Escape
constexpr uint32_t kAlt = 0xffe9;     // XK_Alt_L
constexpr uint32_t kF4 = 0xffc1;      // XK_F4

// How the user closes the window.
enum class Closed { kByItsButton, kByTheWindowManager, kByAltF4, kByEscape };

void Close(qvtest::QuorvelRun& run, const qvtest::QuorvelRun::Window& window, Closed how) {
  switch (how) {
    case Closed::kByItsButton:
      // At its top left.
      run.desktop().ClickAt(window.frame.x + 14, window.frame.y + 14);
      break;
    case Closed::kByTheWindowManager:
      run.desktop().CloseThroughWindowManager(window.window);
      break;
    case Closed::kByAltF4:
      run.desktop().Focus(window.window);
      run.desktop().PressChord({kAlt, kF4});
      break;
    case Closed::kByEscape:
      run.desktop().Focus(window.window);
      run.desktop().PressKey(kEscape);
      break;
  }
}

// The failure's login window, with its banner, once it shows.
std::optional<qvtest::QuorvelRun::Window> FailureWindow(qvtest::QuorvelRun& run) {
  return run.WaitForWindow("Log In", [&](const auto& shown) { return run.Shows(shown, kBannerRed); });
}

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

// A complete copy of the client's folder named quorvel-copy in a folder that
// others may write, with copies of the modules another user put beside it
// (where the client's folder of a <prefix>/bin program would be) or not: it
// signs in and opens its web windows with its own modules, and nothing of
// those beside it is mapped into the process.
void SignsInWithItsOwnModulesAlone(bool planted) {
  const fs::path shared = qvtest::MakeTempDir(planted ? "shared-planted" : "shared-alone");
  const fs::path folder = shared / "quorvel-copy";
  fs::copy(QV_BINARY_DIR "/lib/quorvel", folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const fs::path beside = shared / "lib" / "quorvel";
  if (planted) {
    fs::create_directories(beside);
    for (const char* module : {"libqvtracer.so", "libqvtp.so", "libqvwebwindows.so"}) {
      fs::copy_file(folder / module, beside / module);
    }
  }
  fs::permissions(shared, fs::perms(0777));
  const std::string program = fs::canonical(folder / "quorvel").string();
  qvtest::QuorvelRun run;
  ASSERT_TRUE(run.Start({}, program)) << run.Failure("login-window");
  run.Step("login-window", {"Log In"});
  ASSERT_TRUE(run.SignIn()) << "not signed in: " << run.Failure("signed-in");
  // The timeline's web window needs the web windows' module.
  EXPECT_EQ(run.CloseFirstSignInWindows(), "");
  const std::string log = run.Log();
  const std::string own = fs::canonical(folder).string();
  EXPECT_NE(log.find("transport library " + own + "/libqvtp.so"), std::string::npos) << run.LogPath();
  EXPECT_NE(log.find("web windows library " + own + "/libqvwebwindows.so"), std::string::npos) << run.LogPath();
  const std::string maps = qvtest::ReadFile("/proc/" + std::to_string(run.Pid()) + "/maps");
  EXPECT_NE(maps.find(own + "/libqvtracer.so"), std::string::npos);
  EXPECT_EQ(maps.find(beside.string()), std::string::npos) << "nothing planted runs:\n" << maps;
  fs::permissions(shared, fs::perms(0755));
}

TEST(LoaderStart, ACopyUnderAnotherNameSignsIn) { SignsInWithItsOwnModulesAlone(false); }

TEST(LoaderStart, ACopyBesidePlantedModulesRunsItsOwnAlone) { SignsInWithItsOwnModulesAlone(true); }

TEST(LoaderStart, WithoutAModuleTheStartEndsAndSaysWhy) {
  const struct {
    const char* module;
    // The tracing library writes the log.
    bool logged;
    Closed closed;
  } cases[] = {
      {"libqvtp.so", true, Closed::kByItsButton},
      {"libqvtracer.so", false, Closed::kByTheWindowManager},
      {"libqvwebwindows.so", true, Closed::kByAltF4},
      {"libqvtp.so", true, Closed::kByEscape},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.module) + ", closed " + std::to_string(static_cast<int>(row.closed)));
    const std::string program = CopyOfTheClientFolder(std::string("without-") + row.module, row.module);
    qvtest::QuorvelRun run;
    run.UseWindowManager();
    run.StartThrough(qvtest::DynamicLoader());
    ASSERT_TRUE(run.Launch({}, program));
    const std::string said = run.WaitForOutput("quorvel: cannot start: ");
    ASSERT_FALSE(said.empty()) << "nothing on standard error: " << run.Failure("no-message");
    EXPECT_EQ(said.rfind(row.module, 0), 0u) << said;
    EXPECT_NE(said.find(fs::path(program).parent_path().string() + "/" + row.module), std::string::npos)
        << said;
    const auto login = FailureWindow(run);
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
    Close(run, *login, row.closed);
    const int pid = run.Pid();
    const bool ended = run.WaitFor([pid] { return qvtest::ProcessEnded(pid); });
    const std::string closed = ended ? run.StepOfNothingShown("closed") : run.Failure("closed");
    EXPECT_TRUE(ended) << "still running: " << closed;
    const int status = run.Quit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  }
}

// The user installs the client again as the banner asks and starts it while
// the failure still shows: that start runs as a first start, its own login
// window beside the failure's, and hands nothing over to the failed one,
// which still ends with 1 once its window is closed.
TEST(LoaderStart, AStartWhileTheFailureShowsRunsAsAFirstStart) {
  const std::string failing = CopyOfTheClientFolder("failing", "libqvtp.so");
  qvtest::QuorvelRun run;
  run.UseWindowManager();
  ASSERT_TRUE(run.Launch({}, failing));
  const auto failure = FailureWindow(run);
  const std::string picture = run.Step("the-start-failed", {"Log In"});
  ASSERT_TRUE(failure) << "no login window with the banner: " << picture;

  const std::string installed = CopyOfTheClientFolder("installed-again");
  char* argv[] = {const_cast<char*>(installed.c_str()), nullptr};
  const pid_t second = qvtest::StartChild(installed.c_str(), argv);
  ASSERT_GT(second, 0);
  // Its own login window, without the banner; or its end, had it handed over.
  int status = -1;
  std::optional<qvtest::QuorvelRun::Window> login;
  run.WaitFor([&] {
    if (waitpid(second, &status, WNOHANG) == second) return true;
    login.reset();
    for (const auto& window : run.desktop().WindowsTitled("Log In")) {
      if (window.window != failure->window && run.Painted(window)) login = window;
    }
    return login.has_value();
  });
  const bool running = status == -1;
  const std::string started =
      login ? run.Step("started-again",
                       {"Log In", [&](const auto& shown) { return shown.window == login->window; }})
            : run.Failure("started-again");
  EXPECT_TRUE(running) << "the second start ended (" << status << "): " << started;
  EXPECT_TRUE(login) << "no login window of the second start: " << started;
  EXPECT_FALSE(login && run.Shows(*login, kBannerRed)) << "the second start failed too: " << started;
  EXPECT_EQ(run.Log().find("a later start handed over"), std::string::npos) << run.LogPath();

  // The second start ends as the desktop ends it; the failed one by its window.
  if (running) {
    kill(second, SIGTERM);
    const bool ended = run.WaitFor([&] { return waitpid(second, &status, WNOHANG) == second; });
    if (!ended) {
      kill(second, SIGKILL);
      waitpid(second, &status, 0);
    }
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  Close(run, *failure, Closed::kByTheWindowManager);
  const int pid = run.Pid();
  EXPECT_TRUE(run.WaitFor([pid] { return qvtest::ProcessEnded(pid); }))
      << "still running: " << run.Failure("closed");
  const int failed = run.Quit();
  EXPECT_TRUE(WIFEXITED(failed) && WEXITSTATUS(failed) == 1) << failed;
}

}  // namespace

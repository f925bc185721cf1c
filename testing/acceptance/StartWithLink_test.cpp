// test-label: acceptance
// test-timeout: 400
// A meeting link that starts the client, with the account remembered from an
// earlier sign-in: the link waits until the user is online and is then asked
// about once. Opened with xdg-open while the client is not running (its
// desktop entry installed, no desktop xdg-open knows): one question, and
// Join opens the meeting. Ten starts at once, each with its own link: the
// start that stays and the nine that hand over give ten questions, one for
// each link, counted from the question windows on the screen.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/ChildOfTest.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"
#include "testing/ScopedEnvironment.h"
#include "testing/acceptance/AccessibleTexts.h"
#include "testing/acceptance/Questions.h"
#include "testing/acceptance/QuorvelRun.h"

namespace {

constexpr char kMeetId[] = "Meet ID: ";

std::string Link(const std::string& key) {
  return "quorvel://?action=meetlist&boardid=B1&sessionKey=" + key;
}

// The build installed where Debian's xdg-open can start it on a desktop it
// does not know: its generic way splits the folders it searches at spaces,
// and the suite's own prefix has one. Removed with the test.
class PlainInstall {
 public:
  PlainInstall() : folder_(qvtest::MakeTempDir("installed-plain")) {
    status_ = qvtest::RunTool("cmake --install " + qvtest::ShellQuote(QV_BINARY_DIR) + " --prefix " +
                              qvtest::ShellQuote(Prefix()) + " 2>&1")
                  .status;
  }
  ~PlainInstall() { std::filesystem::remove_all(folder_); }
  PlainInstall(const PlainInstall&) = delete;
  PlainInstall& operator=(const PlainInstall&) = delete;

  bool installed() const { return status_ == 0; }
  std::string Prefix() const { return folder_ + "/usr"; }

 private:
  std::string folder_;
  int status_ = -1;
};

// The README's account signs in once (to the program given, else the
// installed one), closes the first sign-in's windows and quits: the next
// start is signed in from what it kept.
void RememberAccount(qvtest::QuorvelRun& run, const std::string& program = {}) {
  ASSERT_TRUE(run.Start({}, program)) << run.Failure("login-window");
  ASSERT_TRUE(run.SignIn()) << "not online: " << run.Failure("typed");
  ASSERT_EQ(run.CloseFirstSignInWindows(), "");
  ASSERT_EQ(run.Quit(), 0) << run.Log();
}

// A question about a meeting link as it shows: its window and the key it
// names.
struct Question : qvtest::ShownQuestion {
  std::string key;
};

// The next question on the screen that is not the one before; none when
// none came in time.
std::optional<Question> NextQuestion(qvtest::QuorvelRun& run, qvtest::AccessibleTexts& texts,
                                     xcb_window_t before) {
  std::optional<Question> found;
  texts.WaitFor(
      [&](const qvtest::AccessibleTexts::Texts& shown) {
        for (const auto& text : shown) {
          if (text.name.rfind(kMeetId, 0) != 0) continue;
          // The dialog that holds the text: the top-most window there.
          std::optional<Question> top;
          for (const auto& window : run.desktop().ViewableWindows()) {
            const QRect frame(window.frame.x, window.frame.y, window.frame.width, window.frame.height);
            if (frame.contains(text.frame)) top = Question{{window.window, frame}, text.name.substr(std::string(kMeetId).size())};
          }
          if (top && top->window != before) found = top;
        }
        return found.has_value();
      },
      std::chrono::seconds(90));
  return found;
}

TEST(StartWithLink, AMeetingLinkOpenedWhileTheClientIsNotRunningIsAskedOnceAndJoins) {
  const PlainInstall plain;
  ASSERT_TRUE(plain.installed());
  const std::string prefix = plain.Prefix();
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  RememberAccount(run, prefix + "/bin/quorvel");
  if (HasFatalFailure()) return;
  const std::vector<int> logged = run.LoggedPids();

  // The desktop knows the installed entry as the handler of the links (as
  // it records the user's choice), and xdg-open no desktop.
  std::ofstream(run.Home() + "/config/mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/quorvel=quorvel.desktop\n";
  qvtest::ScopedEnvironment desktop;
  for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                           "MATE_DESKTOP_SESSION_ID", "BROWSER"}) {
    desktop.Unset(name);
  }
  desktop.Set("XDG_DATA_DIRS", prefix + "/share");
  desktop.Set("XDG_CONFIG_DIRS", run.Home() + "/config");
  qvtest::QvPeerProcess xdgOpen;
  ASSERT_TRUE(xdgOpen.Start({"xdg-open", Link("K1")}));

  // The client xdg-open started.
  int started = -1;
  const bool running = run.WaitFor([&] {
    for (const int pid : run.LoggedPids()) {
      if (std::find(logged.begin(), logged.end(), pid) == logged.end()) started = pid;
    }
    return started > 0;
  });
  ASSERT_TRUE(running) << "xdg-open started no client: " << run.Failure("xdg-open");
  run.Adopt(started);

  const std::optional<Question> question = NextQuestion(run, texts, 0);
  std::string picture = run.Step("question");
  ASSERT_TRUE(question) << "no question about the link: " << picture << "\n" << texts.Last() << "\n" << run.Log();
  EXPECT_EQ(question->key, "K1");
  // The windows of the application's name but the question: the timeline's.
  const auto webWindows = [&] {
    size_t count = 0;
    for (const auto& window : run.desktop().WindowsTitled("Quorvel")) count += window.window != question->window;
    return count;
  };
  const size_t before = webWindows();
  std::vector<xcb_window_t> shownBefore;
  for (const auto& window : run.desktop().WindowsTitled("Quorvel")) shownBefore.push_back(window.window);
  ASSERT_TRUE(qvtest::AnswerQuestion(run, texts, *question, "Join")) << run.Failure("joined") << texts.Last();
  const std::string joined = "api.joinMeet/K1";
  // The meeting's window shows its page.
  const bool opened = run.WaitFor([&] { return run.Log().find(joined) != std::string::npos && webWindows() > before; });
  // The meeting's window: one that did not show before, drawn.
  const auto meeting = [&](const qvtest::QuorvelRun::Window& window) {
    return std::find(shownBefore.begin(), shownBefore.end(), window.window) == shownBefore.end();
  };
  picture = run.Step("joined", {"Quorvel", meeting});
  EXPECT_TRUE(opened) << "the meeting did not open: " << picture << "\n" << run.Log();
  // Asked once: no second question about it.
  EXPECT_EQ(run.Log().find(joined, run.Log().find(joined) + 1), std::string::npos) << run.Log();
  const qvtest::AccessibleTexts::Texts shown = texts.Showing();
  EXPECT_FALSE(std::any_of(shown.begin(), shown.end(), [](const auto& text) {
    return text.name.rfind(kMeetId, 0) == 0;
  })) << "asked again: " << picture;
}

TEST(StartWithLink, TenStartsAtOnceAskAboutEachLinkOnce) {
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  RememberAccount(run);
  if (HasFatalFailure()) return;

  constexpr int kStarts = 10;
  std::vector<pid_t> starts;
  for (int i = 0; i < kStarts; ++i) {
    const std::string link = Link("K" + std::to_string(i));
    char* argv[] = {const_cast<char*>(run.Program().c_str()), const_cast<char*>(link.c_str()), nullptr};
    const pid_t pid = qvtest::StartChild(run.Program().c_str(), argv);
    ASSERT_GT(pid, 0);
    starts.push_back(pid);
  }
  // All but one end by themselves, once the one that stays took their link.
  std::vector<int> statuses(kStarts, -1);
  const bool handedOver = run.WaitFor([&] {
    for (int i = 0; i < kStarts; ++i) {
      int status = 0;
      if (statuses[i] == -1 && waitpid(starts[i], &status, WNOHANG) == starts[i]) statuses[i] = status;
    }
    return std::count(statuses.begin(), statuses.end(), -1) <= 1;
  });
  for (int i = 0; i < kStarts; ++i) {
    if (statuses[i] == -1) {
      run.Adopt(starts[i]);
    } else {
      EXPECT_TRUE(WIFEXITED(statuses[i]) && WEXITSTATUS(statuses[i]) == 0) << "start " << i << ": " << statuses[i];
    }
  }
  ASSERT_TRUE(handedOver && run.Pid() > 0) << run.Failure("ten-starts");

  // Each question answered as it shows.
  std::multiset<std::string> asked;
  xcb_window_t last = 0;
  for (int n = 0; n < kStarts; ++n) {
    const std::optional<Question> question = NextQuestion(run, texts, last);
    if (!question) break;
    if (n == 0) run.Step("first-question");
    asked.insert(question->key);
    last = question->window;
    ASSERT_TRUE(qvtest::AnswerQuestion(run, texts, *question, "Cancel")) << run.Failure("answered") << texts.Last();
  }
  // After the tenth nothing is left to ask: the next would open as the
  // tenth closed.
  const std::string picture = run.Step("all-answered");
  std::multiset<std::string> expected;
  for (int i = 0; i < kStarts; ++i) expected.insert("K" + std::to_string(i));
  EXPECT_EQ(asked, expected) << picture << "\n" << run.Log();
  const qvtest::AccessibleTexts::Texts shown = texts.Showing();
  EXPECT_FALSE(std::any_of(shown.begin(), shown.end(), [](const auto& text) {
    return text.name.rfind(kMeetId, 0) == 0;
  })) << "an eleventh question: " << picture;
}

}  // namespace

#include "testing/acceptance/QuorvelRun.h"

#include "testing/OutsideTool.h"
#include "testing/ProcessState.h"
#include "testing/QvTracerTesting.h"
#include "testing/acceptance/InstalledBuild.h"

#include <gtest/gtest.h>
#include <json/reader.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>
#include "testing/TestTime.h"

namespace qvtest {

namespace {

Json::Value Requests(const QvTestServer& server, const std::string& query) {
  std::string body;
  server.Control("GET", "/requests" + query, {}, &body);
  Json::Value requests;
  Json::Reader().parse(body, requests);
  return requests["requests"];
}

// Every pixel the same colour: nothing painted. (The X server's pictures
// leave the unused byte of their 32-bit pixels as it finds it.)
bool OneColour(const QImage& picture) {
  if (picture.isNull()) return true;
  const QRgb first = picture.pixel(0, 0) & 0xffffff;
  for (int y = 0; y < picture.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < picture.width(); ++x) {
      if ((row[x] & 0xffffff) != first) return false;
    }
  }
  return true;
}

// The share of the picture's pixels of that colour (0xRRGGBB).
double Share(const QImage& picture, QRgb rgb) {
  if (picture.isNull() || picture.width() == 0 || picture.height() == 0) return 0;
  long count = 0;
  for (int y = 0; y < picture.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
    for (int x = 0; x < picture.width(); ++x) count += (row[x] & 0xffffff) == rgb;
  }
  return static_cast<double>(count) / (static_cast<double>(picture.width()) * picture.height());
}

// The two pictures differ inside area in more than that share of its pixels
// and at least 32 of them (the unused byte aside).
bool Differ(const QImage& one, const QImage& other, const QRect& area, double share) {
  if (one.size() != other.size()) return true;
  const QRect inside = area.intersected(one.rect());
  const long enough = std::max<long>(32, static_cast<long>(share * inside.width() * inside.height()));
  long differing = 0;
  for (int y = inside.top(); y <= inside.bottom(); ++y) {
    const QRgb* a = reinterpret_cast<const QRgb*>(one.constScanLine(y));
    const QRgb* b = reinterpret_cast<const QRgb*>(other.constScanLine(y));
    for (int x = inside.left(); x <= inside.right(); ++x) differing += (a[x] & 0xffffff) != (b[x] & 0xffffff);
  }
  return differing > enough;
}

QRect Frame(const QuorvelRun::Window& window) {
  return QRect(window.frame.x, window.frame.y, window.frame.width, window.frame.height);
}

// The pictures of the test that runs: numbered through the whole test (a
// test can start several runs), the last kept to compare the next with.
struct TestPictures {
  std::filesystem::path folder;
  int steps = 0;
  QImage last;
};

TestPictures& Pictures() {
  static TestPictures pictures;
  return pictures;
}

// The folder of the pictures of the test that runs.
std::filesystem::path TestFolder() {
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  return std::filesystem::path(QV_BINARY_DIR) / "acceptance" /
         (test ? std::string(test->test_suite_name()) + "." + test->name() : "run");
}

}  // namespace

bool QuorvelRun::Start(const std::string& fixture, const std::string& program,
                       const std::vector<std::string>& serverArguments) {
  if (!Launch(fixture, program, serverArguments)) return false;
  const auto started = launched_;
  // Typing goes to the login window once the network was found reachable
  // (a login sent before that fails), which takes seconds on a busy machine.
  // The reports of "signed out" that follow keep the same window.
  const std::regex reachable(R"(networkStateChanged\(uint64_t\).*>state=[1-9])");
  // Watched closely until the first login window has painted, for the time
  // it took; the network found reachable is what the start needs.
  const auto until = started + Scaled(std::chrono::seconds(60));
  for (;;) {
    const bool found = std::regex_search(Log(), reachable);
    if (!firstWindow_) {
      const std::optional<Window> login = desktop_.WindowTitled("Log In");
      if (login && Painted(*login))
        firstWindow_ =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    }
    if (found && firstWindow_) break;
    if (std::chrono::steady_clock::now() > until) {
      if (!found) return false;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const std::optional<Window> login = WaitForWindow("Log In");
  if (!login) return false;
  // No window manager runs here to give the window the keyboard.
  desktop_.Focus(login->window);
  return true;
}

std::vector<std::string> QuorvelRun::Command() const {
  if (loader_.empty()) return {program_};
  return {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh", loader_, program_};
}

std::string QuorvelRun::WaitForOutput(const std::string& prefix, std::chrono::milliseconds timeout) {
  return app_.WaitForLine(prefix, Scaled(timeout));
}

bool QuorvelRun::Launch(const std::string& fixture, const std::string& program,
                        const std::vector<std::string>& serverArguments) {
  if (program.empty()) {
    const InstalledBuild& installed = InstalledBuild::Get();
    if (installed.status != 0) {
      ADD_FAILURE() << "cmake --install failed:\n" << installed.output;
      return false;
    }
    program_ = installed.Program();
  } else {
    program_ = program;
  }
  if (!desktop_.Start("1024x768x24") || !secrets_.Ready() || !server_.Start(fixture, serverArguments)) return false;
  if (windowManager_ && !desktop_.StartWindowManager()) return false;
  const char* testHome = std::getenv("QV_TEST_HOME");
  home_ = (testHome ? std::filesystem::path(testHome)
                    : std::filesystem::temp_directory_path() / ("qv-run-" + std::to_string(getpid()))) /
          "run";
  std::filesystem::remove_all(home_);
  for (const char* folder : {"config", "data", "cache", "state", "runtime", "tmp"}) {
    std::filesystem::create_directories(home_ + "/" + folder);
  }
  for (const char* folder : {"runtime", "tmp"}) chmod((home_ + "/" + folder).c_str(), 0700);
  // As a desktop session starts it, in a home of its own.
  environment_.Set("HOME", home_);
  environment_.Set("XDG_CONFIG_HOME", home_ + "/config");
  environment_.Set("XDG_DATA_HOME", home_ + "/data");
  environment_.Set("XDG_CACHE_HOME", home_ + "/cache");
  environment_.Set("XDG_STATE_HOME", home_ + "/state");
  environment_.Set("XDG_RUNTIME_DIR", home_ + "/runtime");
  environment_.Set("TMPDIR", home_ + "/tmp");
  environment_.Set("QV_SERVER_DOMAIN", "127.0.0.1:" + std::to_string(server_.Port()));
  environment_.Set("QV_ACCEPT_BAD_CERTIFICATES", "1");
  environment_.Set("QT_QPA_PLATFORM", "xcb");
  if (getuid() == 0) environment_.Set("QTWEBENGINE_DISABLE_SANDBOX", "1");
  for (const char* name : {"QV_ACCOUNT_EMAIL", "QV_ACCOUNT_PASSWORD", "QV_LOGIN_REPORTS_FINISHED"})
    environment_.Unset(name);
  firstWindow_.reset();
  launched_ = std::chrono::steady_clock::now();
  if (!app_.Start(Command())) return false;
  logPid_ = app_.Pid();
  return true;
}

bool QuorvelRun::Restart() {
  if (!app_.Start(Command())) return false;
  logPid_ = app_.Pid();
  return true;
}

std::optional<QuorvelRun::Window> QuorvelRun::WaitForWindow(const std::string& title,
                                                            const std::function<bool(const Window&)>& fits,
                                                            std::chrono::milliseconds timeout) {
  std::optional<Window> found;
  const bool shown = WaitFor(
      [&] {
        found.reset();
        for (const Window& window : desktop_.WindowsTitled(title)) {
          if (!fits || fits(window)) found = window;
        }
        return found && Painted(*found);
      },
      timeout);
  return shown ? found : std::nullopt;
}

bool QuorvelRun::Painted(const Window& window) {
  return !OneColour(desktop_.Picture(window.frame));
}

bool QuorvelRun::Shows(const xcb_rectangle_t& area, uint32_t rgb) {
  const QImage picture = desktop_.Picture(area);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      if ((picture.pixel(x, y) & 0xffffff) == rgb) return true;
    }
  }
  return false;
}

void QuorvelRun::TypeCredentials(const std::string& email, const std::string& password) {
  constexpr uint32_t kTab = 0xff09;     // XK_Tab
  constexpr uint32_t kReturn = 0xff0d;  // XK_Return
  desktop_.TypeText(email);
  desktop_.PressKey(kTab);
  desktop_.TypeText(password);
  desktop_.PressKey(kReturn);
}

bool QuorvelRun::SignIn(const std::string& email, const std::string& password) {
  TypeCredentials(email, password);
  return WaitFor([this] { return SignedInAfter("USER_REQUEST_LOGIN"); });
}

std::string QuorvelRun::CloseFirstSignInWindows() {
  for (const char* title : {"Remote Agent", "Quorvel"}) {
    const auto window = WaitForWindow(title, [](const Window& shown) { return !IsPopup(shown); });
    if (!window) return std::string("no window ") + title + ": " + Failure("signed-in");
    desktop_.CloseWindow(window->window);
  }
  return {};
}

int QuorvelRun::Arrived(const std::string& type) const {
  return static_cast<int>(Requests(server_, "?type=" + type).size());
}

bool QuorvelRun::SignedInAfter(const std::string& type) const {
  bool after = type.empty();
  for (const Json::Value& request : Requests(server_, "")) {
    if (after && !request["user_id"].asString().empty()) return true;
    after = after || request["type"].asString() == type;
  }
  return false;
}

std::string QuorvelRun::Step(const std::string& name, const StepShows& shows) {
  return CheckedStep(name, shows, true);
}

std::string QuorvelRun::StepOfSameScreen(const std::string& name, const StepShows& shows) {
  return CheckedStep(name, shows, false);
}

std::string QuorvelRun::StepOfNothingShown(const std::string& name) {
  QImage picture;
  const bool nothing = WaitFor([&] { return OneColour(picture = desktop_.Picture()); });
  const std::string path = SaveStep(name, picture);
  if (!nothing) ADD_FAILURE() << "the picture of the step \"" << name << "\" shows a window: " << path;
  return path;
}

std::string QuorvelRun::CheckedStep(const std::string& name, const StepShows& shows, bool changed) {
  // The grab checked is the one kept: the screen may change (a window
  // closing shows the black below) between two grabs.
  // What else the step shows is asked before the grab: the screen drawn
  // after the state, not the state after the screen.
  QImage picture;
  std::string lacking;
  bool holds = false;
  const auto grab = [&] {
    holds = !shows.holds || shows.holds();
    return desktop_.Picture();
  };
  const auto lacks = [&](const QImage& grabbed) {
    std::string missing = Lacks(grabbed, shows, changed);
    return missing.empty() && !holds ? "does not show " + shows.what : missing;
  };
  const bool shown = ShowingPicture(grab, lacks, &picture, &lacking);
  const std::string path = SaveStep(name, picture);
  if (!shown) ADD_FAILURE() << "the picture of the step \"" << name << "\" " << lacking << ": " << path;
  return path;
}

std::string QuorvelRun::Lacks(const QImage& picture, const StepShows& shows, bool changed) {
  // The windows of the application carry titles; the test's own coloured
  // windows (a stand-in desktop, a dock) do not.
  std::vector<Window> titled;
  for (Window& window : desktop_.ViewableWindows()) {
    if (!window.title.empty()) titled.push_back(std::move(window));
  }
  const Window* named = nullptr;
  for (const Window& window : titled) {
    if (window.title == shows.window && (!shows.fits || shows.fits(window))) named = &window;
  }
  if (!shows.window.empty() && !named) return "does not show the window \"" + shows.window + "\"";
  return PictureLacks(picture, titled, changed ? LastStep() : QImage(), named, shows.ofTheScreen);
}

bool QuorvelRun::ShowingPicture(const std::function<QImage()>& grab,
                                const std::function<std::string(const QImage&)>& lacks, QImage* picture,
                                std::string* lacking, std::chrono::milliseconds timeout) {
  return WaitFor(
      [&] {
        *picture = grab();
        *lacking = lacks(*picture);
        return lacking->empty();
      },
      timeout);
}

std::string QuorvelRun::PictureLacks(const QImage& picture, const std::vector<Window>& windows,
                                     const QImage& before, const Window* named, bool ofTheScreen) {
  if (OneColour(picture)) return "is one colour, it shows nothing";
  for (const Window& window : windows) {
    // Off the screen nothing shows; a helper window of a pixel shows nothing.
    const QRect shown = Frame(window).intersected(picture.rect());
    if (shown.width() < 2 || shown.height() < 2) continue;
    const QImage frame = picture.copy(shown);
    if (OneColour(frame)) return "shows the window \"" + window.title + "\" undrawn (one colour)";
    // Black where the window has not painted yet: the screen below shows.
    if (!ofTheScreen && Share(frame, 0x000000) > 0.5)
      return "shows the window \"" + window.title + "\" mostly black (not drawn)";
  }
  if (before.isNull()) return {};
  // More than a blinking caret, a button's highlight.
  if (!Differ(picture, before, picture.rect(), 0.001)) return "is the same as the step before's";
  // A window mapped but not yet painted still shows what was there: its
  // frame, once drawn, shows something else in a good part of it.
  if (named && !Differ(picture, before, Frame(*named), 0.01))
    return "shows in the window \"" + named->title + "\" what the step before showed there (not drawn)";
  return {};
}

std::string QuorvelRun::SaveStep(const std::string& name, const QImage& picture) {
  // The pictures of an earlier run of the test go first.
  TestPictures& pictures = Pictures();
  const std::filesystem::path testFolder = TestFolder();
  if (testFolder != pictures.folder) {
    pictures = {testFolder, 0, {}};
    std::filesystem::remove_all(pictures.folder);
    std::filesystem::create_directories(pictures.folder);
  }
  pictures.last = picture;
  char number[16];
  std::snprintf(number, sizeof number, "%02d-", ++pictures.steps);
  const std::string path = (pictures.folder / (number + name + ".png")).string();
  if (picture.isNull() || !picture.save(QString::fromStdString(path), "PNG")) return path + " (not saved)";
  return path;
}

QImage QuorvelRun::LastStep() {
  // Another test's last picture is not this one's step before.
  const TestPictures& pictures = Pictures();
  return pictures.folder == TestFolder() ? pictures.last : QImage();
}

int QuorvelRun::Quit(std::chrono::milliseconds timeout) {
  const int pid = app_.Pid();
  if (pid > 0 && kill(pid, SIGTERM) == 0) {
    WaitFor([pid] { return ProcessEnded(pid); }, timeout);
  }
  return app_.Stop();
}

void QuorvelRun::Adopt(int pid) {
  EndAdopted();
  adopted_ = pid;
  logPid_ = pid;
}

std::vector<int> QuorvelRun::LoggedPids() const {
  std::vector<int> pids;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(home_ + "/state/Quorvel", error)) {
    int pid = 0;
    if (std::sscanf(entry.path().filename().c_str(), "qvmeet-app.%d.log", &pid) == 1) pids.push_back(pid);
  }
  return pids;
}

void QuorvelRun::EndAdopted() {
  if (adopted_ <= 0) return;
  const int pid = adopted_;
  if (kill(pid, SIGTERM) == 0) WaitFor([pid] { return ProcessEnded(pid); });
  adopted_ = -1;
}

int QuorvelRun::StartAgain(const std::string& link) {
  return RunTool(ShellQuote(program_) + (link.empty() ? std::string() : " " + ShellQuote(link)) + " >/dev/null")
      .status;
}

std::string QuorvelRun::Log() const {
  return ReadFile(LogPath());
}

std::string QuorvelRun::LogPath() const {
  return home_ + "/state/Quorvel/qvmeet-app." + std::to_string(logPid_) + ".log";
}

std::string QuorvelRun::Failure(const std::string& step) {
  // Already failing: the screen as it is.
  const std::string picture = SaveStep(step, desktop_.Picture());
  return "picture " + picture + "\nlog " + LogPath() + ":\n" + Log();
}

bool QuorvelRun::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto until = std::chrono::steady_clock::now() + Scaled(timeout);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

}  // namespace qvtest

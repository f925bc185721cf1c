// test-label: acceptance
// test-timeout: 300
// What the client leaves in a fresh home is the user's alone: after a
// sign-in, a download from the timeline's page, a search in the popup and
// the quit, no folder or file below the home (its cache, data, settings,
// logs, the downloaded-file list, the download itself) has a bit for the
// group or others, as stat(1) reads them (the caches that the graphics
// library and Qt share among all the user's programs aside). Then the modes
// an older run left (folders 0755 or 0775, files 0644) are narrowed by the
// next start, the client's own folders before anything of it uses them.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "testing/OutsideTool.h"
#include "testing/acceptance/PopupTimeline.h"

namespace {

namespace fs = std::filesystem;

// The download link of the default fixture's page (testing/server/downloads.py).
constexpr char kDownload[] = "quarterly.bin";
constexpr uintmax_t kDownloadSize = 300000;

// Every folder and file below the home as stat(1) reads it (links not
// followed): "mode ./path" lines.
std::string AllModes(const fs::path& home) {
  return qvtest::RunTool("cd " + qvtest::ShellQuote(home.string()) + " && find . -exec stat -c '%a %n' {} +").output;
}

// The folders the test's home starts with (the session's XDG folders): the
// desktop's, not the client's.
bool IsSessionFolder(const std::string& relative) {
  static const std::set<std::string> kSession = {".", "./config", "./data", "./cache", "./state", "./runtime", "./tmp"};
  return kSession.count(relative) > 0;
}

// What the libraries and the desktop's services keep for every program of
// the user, whichever wrote first: the graphics library's and Qt's shader
// caches, the accessibility bus, the settings service's runtime file.
bool IsShared(const std::string& relative) {
  for (const char* shared : {"./cache/mesa_shader_cache", "./cache/qtshadercache-", "./runtime/at-spi",
                             "./runtime/dconf"}) {
    if (relative.rfind(shared, 0) == 0) return true;
  }
  return false;
}

// The lines of AllModes, the session's folders and the shared caches left
// out, whose mode has a bit for the group or others.
std::string OpenToOthers(const fs::path& home) {
  std::istringstream modes(AllModes(home));
  std::string open;
  for (std::string line; std::getline(modes, line);) {
    const size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string relative = line.substr(space + 1);
    if (IsSessionFolder(relative) || IsShared(relative)) continue;
    if (std::stoi(line.substr(0, space), nullptr, 8) & 077) open += line + "\n";
  }
  return open;
}

// What an older run of the client left: its folders 0755, its files 0644,
// and its own folders open to the group (0775, as a umask of 002 leaves
// them), which no part of the start may take as they are. Among them the
// URL cache's store, which this run's steps do not fill (a download goes
// past the cache), left as a run that kept an answer there leaves it.
void Widen(const fs::path& home) {
  const fs::path store = home / "cache/org.quorvel.Quorvel/127.0.0.1";
  fs::create_directories(store);
  std::ofstream(store / "0cc175b9c0f1b6a831c399e269772661") << "an answer kept by an older run";
  for (const char* folder : {"config/Quorvel", "data/Quorvel", "state/Quorvel", "cache/Quorvel",
                             "cache/org.quorvel.Quorvel"}) {
    fs::permissions(home / folder, fs::perms(0775));
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(home / folder)) {
      if (!entry.is_symlink()) fs::permissions(entry.path(), entry.is_directory() ? fs::perms(0755) : fs::perms(0644));
    }
  }
}

TEST(PrivateHome, WhatTheClientLeavesInAFreshHomeIsTheUsersAlone) {
  // The desktop's usual mask, whatever the runner's: under 077 a file the
  // client made 0644 by mistake would come out 0600 and pass.
  umask(022);
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  std::string failure;
  const std::optional<qvtest::Timeline> timeline = qvtest::OpenTimeline(run, texts, &failure);
  ASSERT_TRUE(timeline) << failure << "\n" << run.Log();
  const fs::path home = run.Home();

  qvtest::ClickAt(run, timeline->links[qvtest::kGeneratedDownload].center());
  const bool downloaded = run.WaitFor([&] {
    std::error_code error;
    return fs::file_size(home / "Downloads" / kDownload, error) == kDownloadSize &&
           fs::exists(home / "data/Quorvel/Plist/DownloadFileList.plist", error);
  });
  ASSERT_TRUE(downloaded) << "no download listed: " << run.Failure("downloaded");

  // Without a tray host the popup is a window of its own from the sign-in
  // on, below the web window, which the user closes.
  const auto web = run.WaitForWindow("Quorvel", [](const auto& window) { return !qvtest::QuorvelRun::IsPopup(window); });
  ASSERT_TRUE(web) << run.Failure("web-window");
  run.desktop().CloseWindow(web->window);
  ASSERT_TRUE(run.WaitFor([&] { return qvtest::WindowsTitled(run, "Quorvel").size() == 1; }))
      << "the web window stayed: " << run.Failure("closed");
  const std::optional<qvtest::QuorvelRun::Window> popup = run.WaitForWindow("Quorvel", qvtest::QuorvelRun::IsPopup);
  ASSERT_TRUE(popup) << "no popup: " << run.Failure("popup");
  const QRect frame(popup->frame.x, popup->frame.y, popup->frame.width, popup->frame.height);
  ASSERT_TRUE(qvtest::Search(run, texts, frame, "Engine", 1)) << "no search answered: " << run.Failure("searched");
  run.Step("searched");
  ASSERT_EQ(run.Quit(), 0) << "no clean end: " << run.Failure("quit");

  EXPECT_EQ(OpenToOthers(home), "") << "open to the group or others; every mode:\n" << AllModes(home);
  // The data, the settings and the logs were written.
  for (const char* written : {"data/Quorvel/User", "config/Quorvel/Quorvel.conf", "state/Quorvel"}) {
    EXPECT_TRUE(fs::exists(home / written)) << written << " missing:\n" << AllModes(home);
  }

  Widen(home);
  ASSERT_NE(OpenToOthers(home), "");
  ASSERT_TRUE(run.Restart()) << run.Log();
  const bool checked = run.WaitFor([&] { return run.Log().find("private folders checked") != std::string::npos; });
  EXPECT_TRUE(checked) << run.Log();
  EXPECT_EQ(OpenToOthers(home), "") << "left open by the start; every mode:\n" << AllModes(home);
  // Each was narrowed before the start used it: none was refused.
  EXPECT_EQ(run.Log().find("no private folder"), std::string::npos) << run.Log();
  EXPECT_EQ(run.Quit(), 0) << run.Log();
}

}  // namespace

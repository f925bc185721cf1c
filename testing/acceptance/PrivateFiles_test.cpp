// test-label: acceptance
// test-timeout: 300
// What the client leaves in a fresh home is the user's alone: after a
// sign-in, a download from the timeline's page, a search in the popup and
// the quit, no folder or file below the home (its cache, data, settings,
// logs, the downloaded-file list, the download itself) has a bit for the
// group or others, as stat(1) reads them. Then the modes an older run left
// (folders 0755, files 0644) are narrowed again by the next start.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>

#include "OutsideTool.h"
#include "PopupTimeline.h"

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

// The lines of AllModes, the session's folders left out, whose mode has a
// bit for the group or others.
std::string OpenToOthers(const fs::path& home) {
  std::istringstream modes(AllModes(home));
  std::string open;
  for (std::string line; std::getline(modes, line);) {
    const size_t space = line.find(' ');
    if (space == std::string::npos || IsSessionFolder(line.substr(space + 1))) continue;
    if (std::stoi(line.substr(0, space), nullptr, 8) & 077) open += line + "\n";
  }
  return open;
}

// What an older run left: folders 0755, files 0644, the user's documents
// (the Downloads folder) aside.
void Widen(const fs::path& home) {
  for (auto it = fs::recursive_directory_iterator(home); it != fs::recursive_directory_iterator(); ++it) {
    const std::string relative = "./" + it->path().lexically_relative(home).string();
    if (relative == "./Downloads") it.disable_recursion_pending();
    if (it->is_symlink() || IsSessionFolder(relative) || relative == "./Downloads") continue;
    fs::permissions(it->path(), it->is_directory() ? fs::perms(0755) : fs::perms(0644));
  }
}

TEST(PrivateFiles, WhatTheClientLeavesInAFreshHomeIsTheUsersAlone) {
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

  // Without a tray host the popup is a window of its own from the sign-in on.
  const std::optional<qvtest::QuorvelRun::Window> popup = run.WaitForWindow("Quorvel", qvtest::QuorvelRun::IsPopup);
  ASSERT_TRUE(popup) << "no popup: " << run.Failure("popup");
  const QRect frame(popup->frame.x, popup->frame.y, popup->frame.width, popup->frame.height);
  ASSERT_TRUE(qvtest::Search(run, texts, frame, "Engine", 1)) << "no search answered: " << run.Failure("searched");
  run.Step("searched");
  ASSERT_EQ(run.Quit(), 0) << "no clean end: " << run.Failure("quit");

  EXPECT_EQ(OpenToOthers(home), "") << "open to the group or others; every mode:\n" << AllModes(home);
  // The URL cache, the data and the settings were written.
  for (const char* written : {"cache/org.quorvel.Quorvel", "data/Quorvel/User", "config/Quorvel/Quorvel.conf",
                              "state/Quorvel"}) {
    EXPECT_TRUE(fs::exists(home / written)) << written << " missing:\n" << AllModes(home);
  }

  Widen(home);
  ASSERT_NE(OpenToOthers(home), "");
  ASSERT_TRUE(run.Restart()) << run.Log();
  const bool checked = run.WaitFor([&] { return run.Log().find("private folders checked") != std::string::npos; });
  EXPECT_TRUE(checked) << run.Log();
  EXPECT_EQ(OpenToOthers(home), "") << "left open by the start; every mode:\n" << AllModes(home);
  EXPECT_EQ(run.Quit(), 0) << run.Log();
}

}  // namespace

// test-label: acceptance
// test-timeout: 300
// A file the server's page links in the timeline web window is downloaded by
// a click: it lands in the Downloads folder of the user's home with every
// byte the server sent, the toolbar shows the download control, and its
// popover lists the file, as the downloaded-file list on disk does; its
// row, double-clicked, opens the folder the file is in.
#include <gtest/gtest.h>
#include <json/reader.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "testing/acceptance/QuorvelRun.h"
#include "testing/acceptance/WebWindowSteps.h"

namespace {

namespace fs = std::filesystem;

// What the page's generated download link names (testing/server/downloads.py:
// byte i of the body is (i * 7 + version) % 251).
constexpr char kName[] = "quarterly.bin";
constexpr size_t kSize = 300000;
constexpr int kVersion = 7;

Json::Value ServedDownloads(qvtest::QuorvelRun& run) {
  std::string body;
  run.server().Control("GET", "/downloads", {}, &body);
  Json::Value answer;
  Json::Reader().parse(body, answer);
  return answer["downloads"];
}

bool ServedWhole(qvtest::QuorvelRun& run) {
  for (const Json::Value& download : ServedDownloads(run)) {
    if (download["name"].asString() == kName && download["status"].asInt() == 200) return true;
  }
  return false;
}

// The user id of the requests that the signed-in application sent.
std::string SignedInUser(qvtest::QuorvelRun& run) {
  std::string body;
  run.server().Control("GET", "/requests", {}, &body);
  Json::Value answer;
  Json::Reader().parse(body, answer);
  std::string user;
  for (const Json::Value& request : answer["requests"]) {
    if (!request["user_id"].asString().empty()) user = request["user_id"].asString();
  }
  return user;
}

std::string FileText(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The names in the downloaded-file list under the home, as Python's plistlib
// reads the file.
std::string ListedNames(const fs::path& home) {
  for (const auto& entry : fs::recursive_directory_iterator(home)) {
    if (entry.path().filename() != "DownloadFileList.plist") continue;
    const std::string command = "/usr/bin/python3 -c 'import plistlib, sys; "
                                "print(*plistlib.load(open(sys.argv[1], \"rb\")))' '" +
                                entry.path().string() + "'";
    std::string names;
    if (FILE* pipe = popen(command.c_str(), "r")) {
      char buffer[256];
      while (fgets(buffer, sizeof buffer, pipe)) names += buffer;
      pclose(pipe);
    }
    return names;
  }
  return "(no downloaded-file list)";
}

TEST(WebWindowDownload, APagesLinkDownloadsIntoDownloadsIsListedAndShownInItsFolder) {
  const qvtest::RecordingOpener opener;
  qvtest::QuorvelRun run;
  qvtest::AccessibleTexts texts(run);
  std::string failure;
  const std::optional<qvtest::Timeline> timeline = qvtest::OpenTimeline(run, texts, &failure);
  ASSERT_TRUE(timeline) << failure << "\n" << run.Log();
  const QRect& web = timeline->window;
  const QImage before(QString::fromStdString(timeline->picture));

  qvtest::ClickAt(run, timeline->links[qvtest::kGeneratedDownload].center());
  const fs::path home = std::getenv("HOME");
  const fs::path downloaded = home / "Downloads" / kName;
  const bool landed = run.WaitFor([&] {
    std::error_code error;
    return ServedWhole(run) && fs::file_size(downloaded, error) == kSize;
  });
  const std::string picture = run.Step("downloaded");
  ASSERT_TRUE(landed) << "served whole: " << ServedWhole(run) << ", " << downloaded << " not there whole: " << picture
                      << "\n" << run.Log();
  const std::string bytes = FileText(downloaded);
  ASSERT_EQ(bytes.size(), kSize);
  size_t wrong = 0;
  for (size_t i = 0; i < kSize; ++i) wrong += static_cast<unsigned char>(bytes[i]) != (i * 7 + kVersion) % 251;
  EXPECT_EQ(wrong, 0u) << "bytes other than the server's";
  // The engine's look at the response (then left to the download manager)
  // and the manager's download, each whole, in the signed-in user's session.
  const Json::Value served = ServedDownloads(run);
  EXPECT_EQ(served.size(), 2u);
  const std::string session = "c_user=" + SignedInUser(run) + ";";
  for (const Json::Value& download : served) {
    EXPECT_EQ(download["name"].asString(), kName);
    EXPECT_TRUE(download["range"].isNull()) << "a whole file asks for no range";
    // (The cookie's token stays out of the message.)
    EXPECT_EQ(download["cookie"].asString().rfind(session, 0), 0u) << "no cookie of " << session;
  }

  // The toolbar's new control at its right end (the title moved over to
  // make room for it), once it holds still, opens the popover below it.
  const QRect toolbar(web.left(), web.top(), web.width(), qvtest::PageTop(before, web).value_or(0) - web.top());
  QRect control;
  const bool shown = run.WaitFor([&] {
    const std::vector<QRect> changed = qvtest::ChangedSpots(before, qvtest::ScreenNow(run), toolbar);
    const QRect now = changed.empty() ? QRect() : changed.back();
    const bool still = !now.isEmpty() && now == control;
    control = now;
    return still;
  });
  ASSERT_TRUE(shown) << "no download control: " << run.Step("no-control");
  const std::vector<qvtest::QuorvelRun::Window> windows = run.desktop().ViewableWindows();
  qvtest::ClickAt(run, control.center());
  // Open once a new window below the control is drawn and holds still.
  const QImage downloadedPicture(QString::fromStdString(picture));
  std::optional<QRect> popover;
  QImage last;
  const bool opened = run.WaitFor([&] {
    for (const qvtest::QuorvelRun::Window& window : run.desktop().ViewableWindows()) {
      const bool isNew = std::none_of(windows.begin(), windows.end(), [&](const qvtest::QuorvelRun::Window& old) {
        return old.window == window.window;
      });
      const QRect frame(window.frame.x, window.frame.y, window.frame.width, window.frame.height);
      if (isNew && frame.top() >= control.bottom() - 4) popover = frame;
    }
    if (!popover) return false;
    QImage now = qvtest::ScreenNow(run);
    const bool still = now == last && !qvtest::ChangedSpots(downloadedPicture, now, *popover).empty();
    last = std::move(now);
    return still;
  });
  const std::string listed = run.Step("downloads-popover");
  ASSERT_TRUE(opened) << "no popover below the control at " << control.center().x() << "," << control.center().y()
                      << ": " << listed;
  // Below the control, and whole on the screen.
  EXPECT_LE(popover->left(), control.right()) << listed;
  EXPECT_GE(popover->right(), control.left()) << listed;
  EXPECT_TRUE(before.rect().contains(*popover)) << listed;
  // Drawn over its whole frame (a popover moved onto the screen by the X
  // server but drawn where it was asked for leaves the page showing at its
  // left and loses its right part).
  const std::vector<QRect> drawn =
      qvtest::ChangedSpots(downloadedPicture, QImage(QString::fromStdString(listed)), *popover);
  ASSERT_FALSE(drawn.empty()) << listed;
  EXPECT_LE(drawn.front().left(), popover->left() + 2) << listed;
  EXPECT_GE(drawn.back().right(), popover->right() - 2) << listed;
  EXPECT_NE(ListedNames(home).find(kName), std::string::npos) << ListedNames(home) << "\n" << listed;

  // The file's row, double-clicked, shows the file in its folder: with no
  // file manager on the bus, the desktop's opener opens the Downloads folder.
  // (The bridge reads the list's heading, not its rows: the first row is
  // the one below the heading.)
  QRect heading;
  texts.WaitFor([&](const qvtest::AccessibleTexts::Texts& shown) {
    // The heading's label, not the popover's window of the same name.
    for (const auto& text : shown) {
      if (text.role == "label" && text.name == "Download Files" && popover->contains(text.frame.center())) {
        heading = text.frame;
      }
    }
    return !heading.isEmpty();
  });
  ASSERT_FALSE(heading.isEmpty()) << "no list heading: " << run.Failure("no-row") << texts.Last();
  const QPoint row(heading.left() + 60, heading.bottom() + 35);
  qvtest::ClickAt(run, row);
  qvtest::ClickAt(run, row);
  const bool revealed = run.WaitFor([&] {
    const std::vector<std::string> calls = opener.Calls();
    return std::any_of(calls.begin(), calls.end(), [&](const std::string& call) {
      return call.find((home / "Downloads").string()) != std::string::npos;
    });
  });
  const std::string shownInFolder = run.Step("revealed");
  EXPECT_TRUE(revealed) << "the Downloads folder was not opened: " << shownInFolder;
}

}  // namespace

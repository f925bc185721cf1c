// Links the web windows hand to the desktop reach the programs found on PATH:
// a recording xdg-open and a recording browser stand first on it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/web/QVWebDesktopServices.h"
#include "testing/ScopedEnvironment.h"
#include "testing/TestTime.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder with bin/ first on PATH and data/ the only XDG data
// folder; restores both at its end.
class RecordingDesktop {
 public:
  RecordingDesktop() : root_(fs::temp_directory_path() / ("qv-desktop-" + std::to_string(getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "data" / "applications");
    for (const char* name : {"xdg-open", "plain-browser"}) {
      const fs::path script = root_ / "bin" / name;
      std::ofstream(script) << "#!/bin/sh\necho \"" << name << " $*\" >> '" << (root_ / "calls").string() << "'\n";
      chmod(script.c_str(), 0700);
    }
    const char* path = std::getenv("PATH");
    environment_.Set("PATH", (root_ / "bin").string() + ":" + (path ? path : ""));
    environment_.Set("XDG_DATA_DIRS", (root_ / "data").string());
    environment_.Set("XDG_DATA_HOME", (root_ / "data").string());
  }
  ~RecordingDesktop() {
    environment_.Restore();
    fs::remove_all(root_);
  }

  // A desktop entry of that id whose Exec names the bare program.
  void addEntry(const std::string& id, const std::string& program) {
    std::ofstream(root_ / "data" / "applications" / id)
        << "[Desktop Entry]\nType=Application\nName=Browser\nExec=" << program << " %u\n";
  }

  // The calls recorded, once count have come (or the time ran out).
  std::vector<std::string> calls(size_t count) const {
    std::vector<std::string> lines;
    qvtest::PollUntil(
        [&] {
          lines.clear();
          std::ifstream file(root_ / "calls");
          for (std::string line; std::getline(file, line);) lines.push_back(line);
          return lines.size() >= count;
        },
        std::chrono::seconds(5));
    return lines;
  }

 private:
  fs::path root_;
  qvtest::ScopedEnvironment environment_;
};

TEST(QVWebDesktopServices, LinksReachTheProgramsOnPath) {
  const struct {
    const char* what;
    const char* browserEntry;  // null: no browser installed
    void (QVWebDesktopServices::*open)(const std::string&);
    std::string url, expected;
  } cases[] = {
      {"external link", nullptr, &QVWebDesktopServices::openInBrowser, "https://other.example/page",
       "xdg-open https://other.example/page"},
      {"mail address", nullptr, &QVWebDesktopServices::openWithSystem, "mailto:ada@example.test",
       "xdg-open mailto:ada@example.test"},
      {"meeting without a preferred browser", nullptr, &QVWebDesktopServices::openMeetWithBrowser,
       "https://server.example/123456789", "xdg-open https://server.example/123456789"},
      {"meeting in Debian's Firefox", "firefox-esr.desktop", &QVWebDesktopServices::openMeetWithBrowser,
       "https://server.example/123456789", "plain-browser https://server.example/123456789"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingDesktop desktop;
    if (c.browserEntry) desktop.addEntry(c.browserEntry, "plain-browser");
    QVWebDesktopServices services;
    (services.*c.open)(c.url);
    EXPECT_EQ(desktop.calls(1), std::vector<std::string>{c.expected});
  }
}

}  // namespace

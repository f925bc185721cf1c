// test-label: peer
// The desktop entry as the build and `cmake --install` write it, for
// installation paths of every kind: desktop-file-validate accepts it whole
// (one main category), GLib's parser (the desktops' own) reads the program's
// path back as the first argument of Exec= and the link after it, and a path
// that needs no quotes stands without them, so that Debian 12's xdg-open on a
// desktop it does not recognise (XDG_CURRENT_DESKTOP unset) starts the
// program with one of the application's links.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "testing/DesktopEntryExec.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"

namespace {

namespace fs = std::filesystem;
using qvtest::RunTool;
using qvtest::ShellQuote;

// The entry for program, written as the install script writes it.
std::string WriteEntry(const std::string& program, const std::string& output) {
  const qvtest::ToolResult written =
      RunTool("cmake -DQV_DESKTOP_TEMPLATE=" + ShellQuote(QV_SOURCE_DIR "/app/resources/quorvel.desktop.in") +
              " -DQV_DESKTOP_PROGRAM=" + ShellQuote(program) + " -DQV_DESKTOP_OUTPUT=" + ShellQuote(output) +
              " -P " + ShellQuote(QV_SOURCE_DIR "/cmake/QvDesktopEntry.cmake") + " 2>&1");
  EXPECT_EQ(written.status, 0) << written.output;
  return qvtest::ReadFile(output);
}

TEST(QVDesktopEntry, EveryInstallationPathIsReadBackWhole) {
  const std::string folder = qvtest::MakeTempDir("desktop-entry");
  const struct {
    const char* name;
    const char* program;
    const char* exec;  // the line written
  } cases[] = {
      {"plain", "/usr/lib/quorvel/quorvel", "Exec=/usr/lib/quorvel/quorvel %u"},
      {"space", "/opt/my apps/lib/quorvel/quorvel", "Exec=\"/opt/my apps/lib/quorvel/quorvel\" %u"},
      {"shell characters", "/opt/a$b\"c`d\\e/quorvel", "Exec=\"/opt/a\\\\$b\\\\\"c\\\\`d\\\\\\\\e/quorvel\" %u"},
      {"percent and hash", "/opt/100%/#1/quorvel", "Exec=\"/opt/100%%/#1/quorvel\" %u"},
      {"quote and brackets", "/home/o'hara/(apps)/quorvel", "Exec=\"/home/o'hara/(apps)/quorvel\" %u"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder + "/" + c.name + ".desktop";
    const std::string entry = WriteEntry(c.program, path);
    EXPECT_NE(entry.find("\n" + std::string(c.exec) + "\n"), std::string::npos) << entry;
    const qvtest::ToolResult validated = RunTool("desktop-file-validate " + ShellQuote(path) + " 2>&1");
    EXPECT_EQ(validated.status, 0) << validated.output;
    EXPECT_EQ(validated.output, "");
    EXPECT_EQ(qvtest::GlibExecArguments(path), std::string(c.program) + "\n%u\n");
  }
}

TEST(QVDesktopEntry, XdgOpenOnAnUnknownDesktopStartsTheProgramWithTheLink) {
  const fs::path root = qvtest::MakeTempDir("xdg-open");
  const fs::path program = root / "prefix/lib/quorvel/quorvel";
  const fs::path opened = root / "opened";
  fs::create_directories(program.parent_path());
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > " << ShellQuote(opened.string()) << "\n";
  chmod(program.c_str(), 0755);
  fs::create_directories(root / "data/applications");
  fs::create_directories(root / "config");
  fs::create_directories(root / "system");
  WriteEntry(program.string(), (root / "data/applications/quorvel.desktop").string());
  std::ofstream(root / "config/mimeapps.list") << "[Default Applications]\nx-scheme-handler/quorvel=quorvel.desktop\n";
  const std::string link = "quorvel://?action=meetlist&boardid=B1&sessionKey=K1";
  // No desktop xdg-open knows: its generic way, which reads Exec= itself.
  const qvtest::ToolResult run = RunTool(
      "env -u XDG_CURRENT_DESKTOP -u DESKTOP_SESSION -u KDE_FULL_SESSION -u GNOME_DESKTOP_SESSION_ID "
      "-u MATE_DESKTOP_SESSION_ID -u BROWSER DISPLAY=:99 HOME=" + ShellQuote(root.string()) +
      " XDG_DATA_HOME=" + ShellQuote((root / "data").string()) + " XDG_DATA_DIRS=" +
      ShellQuote((root / "system").string()) + " XDG_CONFIG_HOME=" + ShellQuote((root / "config").string()) +
      " XDG_CONFIG_DIRS=" + ShellQuote((root / "system").string()) + " xdg-open " + ShellQuote(link) + " 2>&1");
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(qvtest::ReadFile(opened.string()), link + "\n");
}

}  // namespace

// test-label: e2e
// test-timeout: 600
// The client as it is installed: `cmake --install` into a temporary prefix
// gives the client's own folder with its manifest and self-upgrade mark, the
// bin link, the desktop entry and the icons; the installed program, started
// through the link on a private X server against the protocol test server,
// loads its libraries from its folder and signs the typed account in; started
// again, it signs in on the single sign-on page answering to the scheme its
// installed desktop entry names. `cpack -G DEB` packs the same layout under
// /usr without the mark, and dpkg-deb lists only the client's paths and the
// dependencies it needs, each once; lintian finds no error or warning in it,
// and its programs are built with the distribution's hardening.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "testing/OutsideTool.h"
#include "testing/QvTracerTesting.h"
#include "testing/acceptance/InstalledBuild.h"
#include "testing/acceptance/QuorvelRun.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ReadFile;
using qvtest::RunTool;
using qvtest::ShellQuote;

constexpr uint32_t kTab = 0xff09;  // XK_Tab
// The sign-on page's "Sign in" button.
constexpr uint32_t kSignInGreen = 0x2e7d32;

const std::vector<std::string> kClientPrograms = {"libqvtp.so", "libqvtracer.so", "libqvwebwindows.so", "quorvel",
                                                  "quorvel-upgrade-helper"};
const std::vector<std::string> kClientFiles = [] {
  std::vector<std::string> files = kClientPrograms;
  files.push_back("upgrade-key.pem");
  files.push_back("version");
  return files;
}();

std::string Manifest() {
  std::string manifest = "# quorvel install manifest 1\n";
  for (const std::string& file : kClientFiles) manifest += file + "\n";
  return manifest;
}

TEST(QVInstalledClient, CmakeInstallGivesTheClientsFolderWhoseProgramSignsIn) {
  const qvtest::InstalledBuild& install = qvtest::InstalledBuild::Get();
  ASSERT_EQ(install.status, 0) << install.output;
  const std::string prefix = install.prefix;
  const std::string folder = prefix + "/lib/quorvel";
  EXPECT_EQ(fs::read_symlink(prefix + "/bin/quorvel"), "../lib/quorvel/quorvel");
  EXPECT_EQ(ReadFile(folder + "/install-manifest"), Manifest());
  EXPECT_TRUE(fs::is_regular_file(folder + "/self-upgrade"));
  std::vector<std::string> held;
  for (const auto& entry : fs::directory_iterator(folder)) held.push_back(entry.path().filename().string());
  std::sort(held.begin(), held.end());
  std::vector<std::string> expected = kClientFiles;
  expected.push_back("install-manifest");
  expected.push_back("self-upgrade");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(held, expected);
  const std::string entry = ReadFile(prefix + "/share/applications/quorvel.desktop");
  EXPECT_NE(entry.find("\nExec=\"" + folder + "/quorvel\" %u\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nIcon=quorvel\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nSSoLoginScheme=quorvel-sso;\n"), std::string::npos) << entry;
  EXPECT_EQ(RunTool("file -b " + ShellQuote(prefix + "/share/icons/hicolor/48x48/apps/quorvel.png")).output.substr(0, 25),
            "PNG image data, 48 x 48, ");
  EXPECT_EQ(RunTool("/usr/bin/python3 -c 'import sys, xml.dom.minidom as m; "
                    "print(m.parse(sys.argv[1]).documentElement.tagName)' " +
                    ShellQuote(prefix + "/share/icons/hicolor/scalable/apps/quorvel.svg"))
                .output,
            "svg\n");
  // The upgrade helper runs as the administrator: it holds no Qt.
  EXPECT_EQ(RunTool("readelf -d " + ShellQuote(folder + "/quorvel-upgrade-helper") + " | grep -c Qt6").output, "0\n");

  const std::string program = install.Program();
  {
    // A user's first run: the login window, the account typed in, signed in.
    qvtest::QuorvelRun run;
    ASSERT_TRUE(run.Start({}, program)) << "no login window";
    // The login window came without the web engine, which the web windows'
    // module brings.
    const std::string before = ReadFile("/proc/" + std::to_string(run.Pid()) + "/maps");
    EXPECT_EQ(before.find("libQt6WebEngineCore"), std::string::npos);
    EXPECT_EQ(before.find("/libqvwebwindows.so"), std::string::npos);
    run.TypeCredentials("ada@example.test", "lovelace-1815");
    ASSERT_TRUE(run.WaitFor([&run] { return run.Arrived("USER_REQUEST_LOGIN") == 1; }))
        << "no login reached the server\n" << run.Log();
    EXPECT_TRUE(run.WaitFor([&run] { return run.SignedInAfter("USER_REQUEST_LOGIN"); })) << run.Log();
    // Its libraries came from its own folder, reached through the link.
    const std::string maps = ReadFile("/proc/" + std::to_string(run.Pid()) + "/maps");
    for (const char* library : {"/libqvtp.so", "/libqvtracer.so"}) {
      EXPECT_NE(maps.find(folder + library), std::string::npos) << library;
    }
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(run.Pid()) + "/exe"), folder + "/quorvel");
  }

  // Single sign-on answers to the scheme the installed desktop entry names:
  // one of this test's own there, which no other entry gives.
  const std::string scheme = "quorvel-sso-installed";
  std::string named = entry;
  named.replace(named.find("SSoLoginScheme=quorvel-sso;"), 27, "SSoLoginScheme=" + scheme + ";");
  std::ofstream(prefix + "/share/applications/quorvel.desktop") << named;
  qvtest::QuorvelRun sso;
  ASSERT_TRUE(sso.Start({}, program)) << "no login window";
  const auto login = sso.desktop().WindowTitled("Log In");
  ASSERT_TRUE(login);
  // "Single Sign On", centred in the form's column at the right.
  sso.desktop().MovePointer(static_cast<int16_t>(login->frame.x + login->frame.width - 175),
                            static_cast<int16_t>(login->frame.y + 457));
  sso.desktop().Click();
  // The page takes keys once it shows its form (its green "Sign in"), a
  // while after its title on a busy machine; a click on its empty corner
  // gives it the keyboard, Tab goes into its first field.
  const auto page = sso.WaitForWindow(
      "Example Org Sign-On", [&sso](const qvtest::QuorvelRun::Window& shown) { return sso.Shows(shown, kSignInGreen); });
  ASSERT_TRUE(page) << "no sign-on page\n" << sso.Log();
  sso.desktop().Focus(page->window);
  sso.desktop().MovePointer(static_cast<int16_t>(page->frame.x + 10),
                            static_cast<int16_t>(page->frame.y + page->frame.height - 10));
  sso.desktop().Click();
  sso.desktop().PressKey(kTab);
  EXPECT_NE(ReadFile("/proc/" + std::to_string(sso.Pid()) + "/maps").find(folder + "/libqvwebwindows.so"),
            std::string::npos);
  sso.TypeCredentials("ada@example.test", "lovelace-1815");
  EXPECT_TRUE(sso.WaitFor([&sso] { return sso.SignedInAfter(""); })) << sso.Log();
  EXPECT_NE(sso.Log().find("url = " + scheme + ":"), std::string::npos) << sso.Log();
  EXPECT_EQ(sso.Arrived("USER_REQUEST_LOGIN"), 0) << "signed in by the page's token, not a password";
}

// The package as the archive wants it: its programs and libraries stripped,
// their debug information in quorvel-dbgsym by build id, a copyright file,
// and a desktop entry desktop-file-validate passes without a word.
void ExpectStrippedWithDebugPackage(const std::string& out, const std::string& package) {
  const std::string root = out + "/unpacked";
  ASSERT_EQ(RunTool("dpkg-deb -x " + ShellQuote(package) + " " + ShellQuote(root)).status, 0);
  for (const std::string& file : kClientPrograms) {
    const std::string path = root + "/usr/lib/quorvel/" + file;
    EXPECT_EQ(RunTool("readelf -S --wide " + ShellQuote(path) + " | grep -c -e '\\.symtab' -e '\\.debug_'").output,
              "0\n")
        << file;
    const std::string id = RunTool("readelf -n " + ShellQuote(path) + " | sed -n 's/.*Build ID: //p'").output;
    ASSERT_GT(id.size(), 3u) << file;
    const std::string debug = "/usr/lib/debug/.build-id/" + id.substr(0, 2) + "/" + id.substr(2, id.size() - 3) + ".debug";
    EXPECT_EQ(RunTool("dpkg-deb -c " + ShellQuote(out) + "/quorvel-dbgsym_*.ddeb | grep -c " + ShellQuote("." + debug))
                  .output,
              "1\n")
        << file << " " << debug;
  }
  EXPECT_EQ(ReadFile(root + "/usr/share/doc/quorvel/copyright")
                .rfind("Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n", 0),
            0u);
  const qvtest::ToolResult validated =
      RunTool("desktop-file-validate " + ShellQuote(root + "/usr/share/applications/quorvel.desktop") + " 2>&1");
  EXPECT_EQ(validated.status, 0);
  EXPECT_EQ(validated.output, "");
}

// What the archive's own checker says of the package, all of it (its notes
// too) in the test's output: no error, no warning, and no note of a program
// built without the distribution's hardening; its changelog's version, as
// dpkg reads it, the package's.
// Its temporary folder is the test's: it leaves a database there at each run.
void ExpectLintianFindsNoError(const std::string& out, const std::string& package) {
  const qvtest::ToolResult lintian = RunTool(
      "TMPDIR=" + ShellQuote(out) + " lintian -I --fail-on error,warning " + ShellQuote(package) + " 2>&1");
  std::cout << "lintian:\n" << lintian.output;
  EXPECT_EQ(lintian.status, 0) << lintian.output;
  EXPECT_EQ(lintian.output.find(" hardening-"), std::string::npos) << lintian.output;
  const std::string changelog = out + "/changelog";
  ASSERT_EQ(RunTool("gzip -dc " + ShellQuote(out + "/unpacked/usr/share/doc/quorvel/changelog.gz") + " > " +
                    ShellQuote(changelog))
                .status,
            0);
  EXPECT_EQ(RunTool("dpkg-parsechangelog -S Version -l " + ShellQuote(changelog)).output,
            RunTool("dpkg-deb -f " + ShellQuote(package) + " Version").output);
}

// Every ELF file of the unpacked package (found by its magic, not by its
// name) built with the distribution's hardening, as hardening-check reads it
// (control-flow protection aside, which Debian's defaults do not give): no
// "no" on any line. A file whose every call glibc could check has a size the
// compiler cannot know (libqvwebwindows.so's memcpy and memmove) holds no
// checked call: its fortify line is said and let pass while it imports none.
void ExpectHardened(const std::string& root) {
  size_t checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    char magic[4] = {};
    if (entry.is_symlink() || !entry.is_regular_file() || !std::ifstream(entry.path()).read(magic, 4) ||
        std::string(magic, 4) != "\177ELF") {
      continue;
    }
    ++checked;
    const std::string path = entry.path().string();
    const qvtest::ToolResult report =
        RunTool("hardening-check --nocfprotection " + ShellQuote(path) + " 2>&1");
    std::cout << report.output;
    // The tool ran and read the file.
    EXPECT_NE(report.output.find("Stack protected: "), std::string::npos) << path << ": " << report.output;
    std::istringstream lines(report.output);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(": no") == std::string::npos || line.ends_with("(ignored)")) continue;
      const bool fortify =
          line.find("Fortify Source functions: no, only unprotected functions found") != std::string::npos;
      const std::string checkedCalls =
          RunTool("nm -D --undefined-only " + ShellQuote(path) + " | grep -c '__.*_chk@'").output;
      if (fortify && checkedCalls == "0\n") {
        std::cout << "  (" << entry.path().filename().string()
                  << " calls none of the functions glibc checks with a known size)\n";
        continue;
      }
      ADD_FAILURE() << path << ": " << line;
    }
  }
  EXPECT_EQ(checked, kClientPrograms.size());
}

TEST(QVInstalledClient, TheDebianPackageHoldsOnlyTheClientsPaths) {
  const std::string out = qvtest::MakeTempDir("package");
  const qvtest::ToolResult pack = RunTool("cd " + ShellQuote(out) + " && cpack -G DEB --config " +
                                          ShellQuote(QV_BINARY_DIR "/CPackConfig.cmake") + " -B " + ShellQuote(out) +
                                          " 2>&1");
  ASSERT_EQ(pack.status, 0) << pack.output;
  std::string package;
  for (const auto& entry : fs::directory_iterator(out)) {
    if (entry.path().extension() == ".deb") package = entry.path().string();
  }
  ASSERT_FALSE(package.empty()) << pack.output;
  const qvtest::ToolResult listing = RunTool("dpkg-deb -c " + ShellQuote(package) + " | awk '{print $6}'");
  ASSERT_EQ(listing.status, 0);
  const std::regex allowed(
      R"(\./(usr/(bin/(quorvel)?|lib/(quorvel/.*)?|share/(applications/(quorvel\.desktop)?|)"
      R"(doc/(quorvel/(copyright|changelog\.gz)?)?|man/(man1/(quorvel\.1\.gz)?)?|)"
      R"(icons/(hicolor/((48x48|scalable)/(apps/(quorvel\.(png|svg))?)?)?)?)?)?)?)");
  std::istringstream lines(listing.output);
  size_t paths = 0;
  for (std::string line; std::getline(lines, line); ++paths) {
    EXPECT_TRUE(std::regex_match(line, allowed)) << line;
  }
  EXPECT_GT(paths, 10u);
  for (const std::string& file : kClientFiles) {
    EXPECT_NE(listing.output.find("./usr/lib/quorvel/" + file + "\n"), std::string::npos) << file;
  }
  EXPECT_EQ(listing.output.find("self-upgrade"), std::string::npos) << "never marked for self-upgrade";
  EXPECT_EQ(RunTool("dpkg-deb --fsys-tarfile " + ShellQuote(package) + " | tar -xOf - ./usr/lib/quorvel/install-manifest")
                .output,
            Manifest());
  const std::string control = RunTool("dpkg-deb -f " + ShellQuote(package) + " Depends Recommends").output;
  for (const char* needed : {"pkexec", "qt6-qpa-plugins", "libqt6webenginecore6-bin", "gstreamer1.0-plugins-good",
                             "libqt6core6", "libqt6webenginecore6 ", "libssl3"}) {
    EXPECT_NE(control.find(needed), std::string::npos) << needed << " in " << control;
  }
  EXPECT_NE(control.find("Recommends: xdg-utils"), std::string::npos) << control;
  // Each package once, whether named here or found by dpkg-shlibdeps.
  const std::string depends = RunTool("dpkg-deb -f " + ShellQuote(package) + " Depends").output;
  const std::regex relation(R"((?:^|,)\s*([a-z0-9][a-z0-9+.-]+))");
  std::set<std::string> named;
  for (auto it = std::sregex_iterator(depends.begin(), depends.end(), relation); it != std::sregex_iterator(); ++it) {
    EXPECT_TRUE(named.insert((*it)[1]).second) << (*it)[1] << " twice in " << depends;
  }
  EXPECT_GT(named.size(), 5u) << depends;
  ExpectStrippedWithDebugPackage(out, package);
  ExpectHardened(out + "/unpacked");
  ExpectLintianFindsNoError(out, package);
}

}  // namespace

// test-label: e2e
// test-timeout: 300
// The client as it is installed: `cmake --install` into a temporary prefix
// gives the client's own folder with its manifest and self-upgrade mark, the
// bin link, the desktop entry and the icons; the installed program, started
// through the link on a private X server against the protocol test server,
// loads its libraries from its folder and shows its login window. `cpack -G
// DEB` packs the same layout under /usr without the mark, and dpkg-deb lists
// only the client's paths and the dependencies it needs.
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "OutsideTool.h"
#include "QvPeerProcess.h"
#include "QvTracerTesting.h"
#include "XvfbDesktop.h"
#include "server/QvTestServer.h"

namespace {

namespace fs = std::filesystem;
using qvtest::ReadFile;
using qvtest::RunTool;
using qvtest::ShellQuote;

const std::vector<std::string> kClientFiles = {"libqvtp.so", "libqvtracer.so", "quorvel", "quorvel-upgrade-helper",
                                               "upgrade-key.pem"};

std::string Manifest() {
  std::string manifest = "# quorvel install manifest 1\n";
  for (const std::string& file : kClientFiles) manifest += file + "\n";
  return manifest;
}

// The WM_NAME of every top-level window of the display.
std::vector<std::string> WindowNames() {
  std::vector<std::string> names;
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(connection)) return names;
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr);
  if (tree) {
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      xcb_get_property_reply_t* name = xcb_get_property_reply(
          connection, xcb_get_property(connection, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
          nullptr);
      if (name && xcb_get_property_value_length(name) > 0) {
        names.emplace_back(static_cast<const char*>(xcb_get_property_value(name)),
                           static_cast<size_t>(xcb_get_property_value_length(name)));
      }
      std::free(name);
    }
    std::free(tree);
  }
  xcb_disconnect(connection);
  return names;
}

TEST(QVInstalledClient, CmakeInstallGivesTheClientsFolderAndTheInstalledProgramStarts) {
  const std::string prefix = qvtest::MakeTempDir("installed") + "/prefix dir";
  const qvtest::ToolResult install = RunTool("cmake --install " + ShellQuote(QV_BINARY_DIR) + " --prefix " +
                                             ShellQuote(prefix) + " 2>&1");
  ASSERT_EQ(install.status, 0) << install.output;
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

  qvtest::QvTestServer server;
  ASSERT_TRUE(server.Start());
  qvtest::XvfbDesktop desktop;
  ASSERT_TRUE(desktop.Start("1280x800x24"));
  const std::string url = server.Url("http", "");
  setenv("QV_SERVER_DOMAIN", url.substr(url.find("//") + 2).c_str(), 1);
  setenv("QV_ACCEPT_BAD_CERTIFICATES", "1", 1);
  setenv("QT_QPA_PLATFORM", "xcb", 1);
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  qvtest::QvPeerProcess program;
  ASSERT_TRUE(program.Start({prefix + "/bin/quorvel"}));
  bool shown = false;
  for (int i = 0; i < 300 && !shown; ++i) {
    const std::vector<std::string> names = WindowNames();
    shown = std::find(names.begin(), names.end(), "Log In") != names.end();
    if (!shown) usleep(100000);
  }
  EXPECT_TRUE(shown) << "no login window";
  // Its libraries came from its own folder, reached through the link.
  const std::string maps = ReadFile("/proc/" + std::to_string(program.Pid()) + "/maps");
  for (const char* library : {"/libqvtp.so", "/libqvtracer.so"}) {
    EXPECT_NE(maps.find(folder + library), std::string::npos) << library;
  }
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(program.Pid()) + "/exe"), folder + "/quorvel");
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
}

}  // namespace

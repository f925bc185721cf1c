// test-label: peer
// The desktop layers against the real services: the Qt settings file, the XDG
// autostart entry, a Secret Service on a private session bus (checked with
// secret-tool), shell tasks through /bin/sh, archives made by Python's zipfile,
// property lists read by plistlib, and inotify on a temporary folder.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/services/LibsecretStore.h"
#include "platform/services/MonitorFileChangeHelp.h"
#include "platform/services/PrivilegedTask.h"
#include "platform/services/PropertyList.h"
#include "platform/services/QtSettingsStore.h"
#include "platform/services/ShellTask.h"
#include "platform/services/XdgAutostart.h"
#include "platform/services/ZipFileRender.h"
#include "testing/DesktopEntryExec.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"
#include "testing/ScopedEnvironment.h"
#include "testing/SecretServiceSession.h"
#include "testing/TestTime.h"
#include "testing/server/QvTestLoop.h"

namespace {

namespace fs = std::filesystem;
using qvtest::RunTool;

// A file that is missing or cannot be opened gives an empty string, the same as an empty file; the
// polling in AsynchronousTasksAreReaped counts on that.
std::string ReadFile(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(DesktopSettingsFile, ValuesReadBackFromTheFile) {
  // The variable has to be set: a std::string cannot be made from the null that getenv gives
  // otherwise.
  const std::string config = std::getenv("XDG_CONFIG_HOME");
  // Starts without the folder, so that the modes checked below are those the store gives to what
  // it creates, and no key from an earlier run is read back.
  fs::remove_all(config + "/Quorvel");
  std::vector<std::string> changed;
  {
    // The inner block ends this store's life before a second one reads the file, so the later
    // values can only come from disk.
    QtSettingsStore settings;
    EXPECT_EQ(settings.fileName(), config + "/Quorvel/Quorvel.conf");
    settings.setChangeHandler([&](const std::string& key) { changed.push_back(key); });
    settings.setString("TarnelSkipVersion", "1.2.3");
    settings.setInteger("StartupMode", 1);
    settings.setBool("DisableAgent", true);
    settings.setString("qvproxysetting.proxy.example.name", "ada");
    settings.setString("gone", "x");
    settings.remove("gone");
    // Written through at once: the file holds the values before the store goes.
    EXPECT_NE(ReadFile(settings.fileName()).find("1.2.3"), std::string::npos);
    // It holds account data: the user's alone from the first write on.
    EXPECT_EQ(RunTool("stat -c '%a %n' " + qvtest::ShellQuote(config + "/Quorvel") + " " +
                      qvtest::ShellQuote(settings.fileName()))
                  .output,
              "700 " + config + "/Quorvel\n600 " + settings.fileName() + "\n");
  }
  // The key "gone" stands twice, once for setString and once for remove, so a removal is reported
  // just as a write is.
  const std::vector<std::string> expected = {"TarnelSkipVersion", "StartupMode", "DisableAgent",
                                             "qvproxysetting.proxy.example.name", "gone", "gone"};
  EXPECT_EQ(changed, expected);
  QtSettingsStore again;
  EXPECT_EQ(again.stringValue("TarnelSkipVersion"), "1.2.3");
  EXPECT_EQ(again.integerValue("StartupMode"), 1);
  EXPECT_TRUE(again.boolValue("DisableAgent"));
  EXPECT_EQ(again.stringValue("qvproxysetting.proxy.example.name"), "ada");
  // A removed key is gone from the file too, not merely blank: contains tells it apart from an
  // empty value.
  EXPECT_FALSE(again.contains("gone"));
  EXPECT_EQ(again.stringValue("missing"), std::nullopt);
  // A missing integer reads as 0, while a missing string reads as nullopt; a caller that must tell
  // 0 from missing has to ask contains.
  EXPECT_EQ(again.integerValue("missing"), 0);
}

TEST(DesktopAutostart, EntryWrittenAndRemoved) {
  XdgAutostart autostart("Quorvel", "quorvel.desktop");
  EXPECT_EQ(autostart.entryPath(), std::string(std::getenv("XDG_CONFIG_HOME")) + "/autostart/quorvel.desktop");
  // Clears what an earlier run may have left; the result does not matter here, only the state that
  // isEnabled reports next.
  autostart.disable();
  EXPECT_FALSE(autostart.isEnabled());
  ASSERT_TRUE(autostart.enable("/opt/quorvel dir/bin/quorvel"));
  EXPECT_TRUE(autostart.isEnabled());
  // Read by Python's own parser of the key file format.
  const auto tool = RunTool(
      "/usr/bin/python3 -c 'import configparser,sys; c=configparser.RawConfigParser(); c.optionxform=str; "
      "c.read(sys.argv[1]); e=c[\"Desktop Entry\"]; "
      "print(e[\"Type\"], e[\"Name\"], e[\"TryExec\"], e[\"Exec\"], sep=\"|\")' " +
      qvtest::ShellQuote(autostart.entryPath()));
  // TryExec carries the bare path and Exec the quoted one: without the quotes the space in
  // "quorvel dir" would split the program's path into two words.
  EXPECT_EQ(tool.output, "Application|Quorvel|/opt/quorvel dir/bin/quorvel|\"/opt/quorvel dir/bin/quorvel\"\n");
  // The user's alone, as everything the client writes.
  EXPECT_EQ(RunTool("stat -c %a " + qvtest::ShellQuote(autostart.entryPath())).output, "600\n");
  EXPECT_EQ(autostart.program(), "/opt/quorvel dir/bin/quorvel");
  EXPECT_TRUE(autostart.disable());
  // With the entry's file removed there is no program to name, so the answer is nullopt and not an
  // empty string.
  EXPECT_EQ(autostart.program(), std::nullopt);
  EXPECT_FALSE(fs::exists(autostart.entryPath()));
  EXPECT_TRUE(autostart.disable());  // nothing to remove is no error
}

// The autostart folder is every program's of the desktop: one that is there
// keeps its mode (one the group may write takes no entry, and is named as
// the folder that refuses it before anything is tried), one made for the
// entry is 0700.
TEST(DesktopAutostart, TheSharedFolderKeepsItsMode) {
  // The folder is removed and made again: one of the test's own.
  qvtest::ScopedEnvironment environment;
  // Set before entryPath is first asked, since the folder below is taken from that path and then
  // removed again and again.
  environment.Set("XDG_CONFIG_HOME", qvtest::MakeTempDir("autostart-config"));
  XdgAutostart autostart("Quorvel", "quorvel.desktop");
  const std::string folder = fs::path(autostart.entryPath()).parent_path().string();
  // Each row is the folder's mode before, whether an entry may be written, and the mode after. 755
  // and 750 have no group write bit and pass; 775 has it (octal 020) and is refused.
  const struct {
    const char* before;  // "": not there
    bool written;
    const char* after;
  } cases[] = {{"", true, "700"}, {"755", true, "755"}, {"750", true, "750"}, {"775", false, "775"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    fs::remove_all(folder);
    // An empty string begins with its terminator, so the first row skips this block and leaves it
    // to enable to make the folder.
    if (*c.before) {
      fs::create_directories(folder);
      // The mode is set by chmod because a folder is created less the umask: under 022 a wanted
      // 775 would come out as 755 and the refusal would go untested. The text is read as octal.
      ASSERT_EQ(::chmod(folder.c_str(), static_cast<mode_t>(std::stoul(c.before, nullptr, 8))), 0);
    }
    // Asked before enable, so the answer has to come from the folder's state alone and not from a
    // failed attempt.
    EXPECT_EQ(autostart.refusingFolder(), c.written ? std::nullopt : std::optional<std::string>(folder));
    EXPECT_EQ(autostart.enable("/opt/quorvel/bin/quorvel"), c.written);
    EXPECT_EQ(autostart.isEnabled(), c.written);
    // Checked for the refused row as well: 775 stays 775, so a refusal does not tighten the folder
    // either.
    EXPECT_EQ(RunTool("stat -c %a " + qvtest::ShellQuote(folder)).output, std::string(c.after) + "\n");
  }
}

// Whatever the program's path holds, GLib's parser (the desktops' own) reads
// it back whole as the first argument of Exec=.
TEST(DesktopAutostart, ExecNamesThePathWhateverItHolds) {
  XdgAutostart autostart("Quorvel", "quorvel.desktop");
  // The paths hold what the Exec syntax treats specially: a space, a dollar sign, a double quote,
  // a backquote, a backslash, a percent sign, and further characters that mean something to a
  // shell.
  for (const std::string path : {"/usr/lib/quorvel/quorvel", "/opt/quorvel dir/bin/quorvel",
                                 "/opt/a$b\"c`d\\e/quorvel", "/opt/100%/#1/quorvel", "/home/o'hara/(x)/quorvel"}) {
    // Each round writes over the entry of the round before, as the file name stays the same.
    ASSERT_TRUE(autostart.enable(path));
    // The whole output has to be the path and one newline, so a path split in two or a stray
    // further argument fails the comparison.
    EXPECT_EQ(qvtest::GlibExecArguments(autostart.entryPath()), path + "\n");
    // The class has to undo its own escaping too, giving the same path that GLib reads.
    EXPECT_EQ(autostart.program(), path);
  }
  EXPECT_TRUE(autostart.disable());
}

// GLib's reading of an entry: shown while its TryExec program is there,
// passed by once it is gone, as after the package's removal.
TEST(DesktopAutostart, AnEntryWhoseProgramIsGoneIsPassedBy) {
  // The space in the folder's name makes sure that TryExec is read as one path and not as a
  // command line.
  const std::string folder = std::string(std::getenv("QV_TEST_HOME")) + "/try exec";
  fs::create_directories(folder);
  const std::string program = folder + "/quorvel";
  // The temporary stream closes at the end of the statement, so the script is complete before its
  // mode changes.
  std::ofstream(program) << "#!/bin/sh\n";
  // The execute bit matters: GLib takes a TryExec file that cannot be executed for a missing
  // program.
  fs::permissions(program, fs::perms(0755));
  XdgAutostart autostart("Quorvel", "quorvel.desktop");
  ASSERT_TRUE(autostart.enable(program));
  // The constructor gives null for an entry whose TryExec fails, which the Python binding raises
  // as a TypeError; the script turns that into "passed by".
  const std::string glib =
      "/usr/bin/python3 -c 'import sys, gi; gi.require_version(\"Gio\", \"2.0\"); from gi.repository import Gio\n"
      "try:\n  info = Gio.DesktopAppInfo.new_from_filename(sys.argv[1])\nexcept TypeError:\n  info = None\n"
      "print(\"shown\" if info else \"passed by\")' " +
      qvtest::ShellQuote(autostart.entryPath());
  EXPECT_EQ(RunTool(glib).output, "shown\n");
  // Only the program goes; the entry's file stays as it was, so the change in the answer comes
  // from TryExec.
  fs::remove(program);
  EXPECT_EQ(RunTool(glib).output, "passed by\n");
  EXPECT_TRUE(autostart.disable());
}

// An entry an older version wrote names its program in Exec alone.
TEST(DesktopAutostart, AnOlderEntrysProgramIsReadFromExec) {
  XdgAutostart autostart("Quorvel", "quorvel.desktop");
  // The entry is written by hand here and not by enable, so the folder may not be there yet.
  fs::create_directories(fs::path(autostart.entryPath()).parent_path());
  // Pairs of an Exec value and the program expected from it. In the third, the key file's own
  // escaping turns two backslashes into one, the quoting then turns backslash and quote into a
  // quote, and %% becomes %. The second shows that arguments after the program are left out.
  for (const auto& [exec, program] : std::vector<std::pair<std::string, std::string>>{
           {"/tmp/prefix/lib/quorvel/quorvel", "/tmp/prefix/lib/quorvel/quorvel"},
           {"\"/tmp/a dir/quorvel\" %u", "/tmp/a dir/quorvel"},
           {"\"/opt/a$b\\\\\"c/100%%/quorvel\"", "/opt/a$b\"c/100%/quorvel"},
           {"", ""}}) {
    // Opening the stream empties the file, so each round holds one Exec line. The spaces around
    // the equals sign are allowed by the format and must not end up in the value.
    std::ofstream(autostart.entryPath()) << "[Desktop Entry]\nType=Application\nExec = " << exec << "\n";
    // For the empty Exec both nullopt and an empty string pass, as value_or makes them the same.
    EXPECT_EQ(autostart.program().value_or(""), program) << exec;
  }
  EXPECT_TRUE(autostart.disable());
}

// One session for every case: libsecret keeps its connection to the service
// for the life of the process.
class DesktopSecrets : public ::testing::Test {
 protected:
  // Made once before the first case and deleted after the last; the cases reach it through the
  // static pointer.
  static void SetUpTestSuite() { session_ = new qvtest::SecretServiceSession; }
  static void TearDownTestSuite() { delete session_; }
  void SetUp() override {
    // A fatal failure here leaves SetUp at once and the case's body does not run, so the cases
    // need not check the session themselves.
    ASSERT_TRUE(session_->Ready()) << "no Secret Service on the private bus";
    // The service outlives a single case, so proxy passwords stored by an earlier one would spoil
    // the counts. An empty attribute map stands for the whole kind.
    secrets_.clear(SecretStore::Kind::ProxyPassword, {});
  }
  static inline qvtest::SecretServiceSession* session_ = nullptr;
  LibsecretStore secrets_;
};

TEST_F(DesktopSecrets, ProxyPasswordsStoredFoundAndCleared) {
  using Kind = SecretStore::Kind;
  // The umlaut shows that the secret passes as UTF-8 in both directions, to the service and on to
  // secret-tool.
  ASSERT_TRUE(secrets_.store(Kind::ProxyPassword, "proxy a", {{"host", "a.test"}, {"user", "ada"}}, "pässword 1"));
  ASSERT_TRUE(secrets_.store(Kind::ProxyPassword, "proxy b", {{"host", "b.test"}, {"user", "bob"}}, "second"));
  // Storing again under the same attributes replaces the secret.
  ASSERT_TRUE(secrets_.store(Kind::ProxyPassword, "proxy b", {{"host", "b.test"}, {"user", "bob"}}, "third"));
  // The search names the host alone, yet finds an item stored with host and user: the given
  // attributes have to match, the others need not be named.
  const auto found = secrets_.search(Kind::ProxyPassword, {{"host", "b.test"}});
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].secret, "third");
  EXPECT_EQ(found[0].attributes.at("user"), "bob");
  // secret-tool finds the item by its plain attributes, which shows that they are stored under the
  // names given here.
  EXPECT_EQ(RunTool("secret-tool lookup host a.test user ada").output, "pässword 1");
  // Three calls stored two items, since the second "proxy b" took the place of the first.
  EXPECT_EQ(secrets_.search(Kind::ProxyPassword, {}).size(), 2u);
  EXPECT_TRUE(secrets_.clear(Kind::ProxyPassword, {}));
  EXPECT_TRUE(secrets_.search(Kind::ProxyPassword, {}).empty());
  EXPECT_EQ(RunTool("secret-tool lookup host a.test user ada").output, "");
}

TEST_F(DesktopSecrets, NetworkPasswordsByServerAndProtocol) {
  using Kind = SecretStore::Kind;
  ASSERT_TRUE(secrets_.store(Kind::NetworkPassword, "web proxy",
                             {{"server", "web-proxy"}, {"protocol", "http"}, {"user", "u1"}}, "p1"));
  ASSERT_TRUE(secrets_.store(Kind::NetworkPassword, "web proxy tls",
                             {{"server", "web-proxy"}, {"protocol", "https"}, {"user", "u2"}}, "p2"));
  // Both items share the server, so the protocol has to narrow the search: the server alone would
  // match two.
  const auto https = secrets_.search(Kind::NetworkPassword, {{"server", "web-proxy"}, {"protocol", "https"}});
  ASSERT_EQ(https.size(), 1u);
  EXPECT_EQ(https[0].attributes.at("user"), "u2");
  EXPECT_EQ(https[0].secret, "p2");
  EXPECT_TRUE(secrets_.search(Kind::NetworkPassword, {{"server", "other"}}).empty());
  // The application's proxy passwords are another kind.
  EXPECT_TRUE(secrets_.search(Kind::ProxyPassword, {}).empty());
}

// ---- shell tasks ----

TEST(DesktopShellTasks, SynchronousOutput) {
  // Standard error comes back in the same text as standard output, in the order written, and the
  // umlaut comes through as UTF-8.
  EXPECT_EQ(ShellTask::executeShellCommandSynchronously("echo out; echo err >&2; echo 'ü'"), "out\nerr\nü\n");
  EXPECT_EQ(ShellTask::executeShellCommandSynchronously("true"), "");
  EXPECT_EQ(ShellTask::executeShellCommandSynchronously("read x; echo \"[$x]\""), "[]\n");  // input is empty
  const std::vector<std::string> expected = {"/bin/sh", "-c", "ls"};
  // The command stays one argument after -c, so splitting and quoting are left to the shell.
  EXPECT_EQ(ShellTask::taskForShellCommand("ls"), expected);
}

// A task started in the background is reaped when it ends: no zombie stays.
TEST(DesktopShellTasks, AsynchronousTasksAreReaped) {
  const std::string folder = qvtest::MakeTempDir("async");
  // The shell expands $$ to its own process id, which makes the file name the very process that
  // has to be reaped.
  ASSERT_TRUE(ShellTask::executeShellCommandAsynchronously("echo $$ > " + folder + "/pid"));
  std::string pid;
  ASSERT_TRUE(qvtest::PollUntil(
      [&] {
        // The shell creates the file before echo fills it, so an empty reading means "not yet",
        // just as a missing file does.
        pid = ReadFile(folder + "/pid");
        return !pid.empty();
      },
      std::chrono::seconds(2)));
  // Drops the newline that echo adds; with it the path under /proc would never exist and the check
  // below would pass for nothing.
  pid.pop_back();
  // A process that has ended but was not waited for keeps its folder under /proc, so the folder's
  // going shows that it was reaped.
  EXPECT_TRUE(qvtest::PollUntil([&] { return !fs::exists("/proc/" + pid); }, std::chrono::seconds(5)))
      << "process " << pid << " left as a zombie";
}

// pkexec's place taken by a script that records its words one a line and
// answers the status it is given.
class DesktopPrivilegedRun : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = qvtest::MakeTempDir("pkexec");
    // pkexecPath gives a reference to a path shared by the whole process, so the old value is kept
    // here and put back by TearDown for the tests that follow.
    saved_ = PrivilegedTask::pkexecPath();
    PrivilegedTask::pkexecPath() = folder_ + "/pkexec";
  }
  void TearDown() override { PrivilegedTask::pkexecPath() = saved_; }
  void Answer(int status) {
    // The stream is a temporary and closed by the end of the statement: Linux refuses to run a
    // script that is still open for writing. A later call replaces the script, so one case can go
    // through several statuses.
    std::ofstream(folder_ + "/pkexec") << "#!/bin/sh\nfor w in \"$@\"; do printf '%s\\n' \"$w\"; done > " << folder_
                                        << "/words\nexit " << status << "\n";
    // owner_all includes the execute bit, without which the script could not be started.
    fs::permissions(folder_ + "/pkexec", fs::perms::owner_all);
  }
  std::string folder_;
  std::string saved_;
};

TEST_F(DesktopPrivilegedRun, ArgumentsPassUnchanged) {
  Answer(0);
  EXPECT_TRUE(PrivilegedTask::launchWithRootPrivilege("/usr/bin/install", {"-m", "755", "Grüße dir/ä b", ""}));
  // The program comes first, then its arguments. The empty last argument shows as the empty line
  // at the end, so it was neither dropped nor joined to its neighbour.
  EXPECT_EQ(ReadFile(folder_ + "/words"), "/usr/bin/install\n-m\n755\nGrüße dir/ä b\n\n");
}

TEST_F(DesktopPrivilegedRun, RefusedOrFailed) {
  // Two of the statuses are pkexec's own refusals and 1 is an ordinary failure;
  // launchWithRootPrivilege gives false for all three.
  for (const int status : {PrivilegedTask::kNotAuthorized, PrivilegedTask::kAuthenticationFailed, 1}) {
    Answer(status);
    EXPECT_FALSE(PrivilegedTask::launchWithRootPrivilege("/bin/true", {})) << status;
  }
  // Here nothing can be started at all, and the result is the same false as for a refusal.
  PrivilegedTask::pkexecPath() = folder_ + "/missing";
  EXPECT_FALSE(PrivilegedTask::launchWithRootPrivilege("/bin/true", {}));
}

// ---- zip archives ----

// An archive made by Python's zipfile: "name=text" entries, "link:name=target"
// for a symbolic link, "mode:<octal>:name=text" for a Unix file of that mode.
std::string MakeZip(const std::string& path, const std::vector<std::string>& entries) {
  // partition cuts at the first equals sign, so a text may hold more of them but a name may not.
  // create_system 3 marks the entry as made on Unix, where the upper 16 bits of external_attr are
  // the file's type and mode. The entries are stored uncompressed, which CutEntryFails needs.
  std::string script =
      "import sys, zipfile, stat\n"
      "z = zipfile.ZipFile(sys.argv[1], 'w')\n"
      "for entry in sys.argv[2:]:\n"
      "    name, _, text = entry.partition('=')\n"
      "    if name.startswith('link:'):\n"
      "        info = zipfile.ZipInfo(name[5:])\n"
      "        info.create_system = 3\n"
      "        info.external_attr = (stat.S_IFLNK | 0o777) << 16\n"
      "        z.writestr(info, text)\n"
      "    elif name.startswith('mode:'):\n"
      "        _, mode, name = name.split(':', 2)\n"
      "        info = zipfile.ZipInfo(name)\n"
      "        info.create_system = 3\n"
      "        info.external_attr = (stat.S_IFREG | int(mode, 8)) << 16\n"
      "        z.writestr(info, text)\n"
      "    else:\n"
      "        z.writestr(zipfile.ZipInfo(name), text)\n"
      "z.close()\n";
  std::string command = "/usr/bin/python3 -c " + qvtest::ShellQuote(script) + " " + qvtest::ShellQuote(path);
  // Each entry is quoted by itself and reaches Python as one argument, whatever spaces or signs it
  // holds.
  for (const std::string& entry : entries) command += " " + qvtest::ShellQuote(entry);
  RunTool(command);
  return path;
}

TEST(DesktopZip, UnpacksWholeArchives) {
  const std::string folder = qvtest::MakeTempDir("zip-ok");
  // A name that ends in a slash is a folder, so "empty/=" makes one without a file in it.
  const std::string archive = MakeZip(folder + "/a.zip", {"a.txt=alpha", "sub/b.txt=beta", "empty/="});
  fs::create_directories(folder + "/out");
  // A file already there under an entry's name has to be replaced, not kept or added to.
  std::ofstream(folder + "/out/a.txt") << "old";
  EXPECT_TRUE(ZipFileRender::unzipFile(archive, folder + "/out"));
  EXPECT_EQ(ReadFile(folder + "/out/a.txt"), "alpha");
  EXPECT_EQ(ReadFile(folder + "/out/sub/b.txt"), "beta");
  EXPECT_TRUE(fs::is_directory(folder + "/out/empty"));
  EXPECT_FALSE(ZipFileRender::unzipFile(folder + "/none.zip", folder + "/out"));
}

TEST(DesktopZip, UnixModesKeptWithoutSetIdOrOthersWriting) {
  const std::string folder = qvtest::MakeTempDir("zip-modes");
  // Mode 6777 carries set-user-id, set-group-id and write access for all. Without the two id bits
  // and without writing for group and others, 755 is left.
  const std::string archive = MakeZip(folder + "/a.zip", {"mode:755:bin/run=#!/bin/sh", "mode:6777:wide=w",
                                                          "mode:600:own=o", "plain=p"});
  // The target folder is not made beforehand here, so unzipFile has to create it.
  ASSERT_TRUE(ZipFileRender::unzipFile(archive, folder + "/out"));
  // permissions() includes the set-id bits, so one that was kept would show as 4755 or 2755 and
  // fail the comparison.
  const auto mode = [&](const char* name) {
    return static_cast<unsigned>(fs::status(folder + "/out/" + name).permissions());
  };
  EXPECT_EQ(mode("bin/run"), 0755u);
  EXPECT_EQ(mode("wide"), 0755u);
  EXPECT_EQ(mode("own"), 0600u);
  // Only the execute bits are checked, as the entry asked for no mode of its own.
  EXPECT_EQ(mode("plain") & 0111u, 0u);
}

TEST(DesktopZip, RefusesEntriesThatLeaveTheFolder) {
  const struct {
    const char* name;
    std::vector<std::string> entries;
  } cases[] = {
      {"climb", {"good.txt=g", "../evil.txt=evil"}},
      {"deep", {"a/../../evil.txt=evil"}},
      {"absolute", {"/tmp/qv-absolute-evil.txt=evil"}},
      {"link", {"link:escape=/etc/passwd"}},
  };
  for (const auto& c : cases) {
    const std::string folder = qvtest::MakeTempDir(std::string("zip-") + c.name);
    const std::string archive = MakeZip(folder + "/a.zip", c.entries);
    fs::create_directories(folder + "/out");
    EXPECT_FALSE(ZipFileRender::unzipFile(archive, folder + "/out")) << c.name;
    // One step up from "out" is the case's own folder, where both climbing names would land.
    EXPECT_FALSE(fs::exists(folder + "/evil.txt")) << c.name;
    // symlink_status looks at the link itself; a plain exists would follow it and answer for its
    // target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/out/escape"))) << c.name;
  }
  EXPECT_FALSE(fs::exists("/tmp/qv-absolute-evil.txt"));
}

TEST(DesktopZip, CutEntryFails) {
  const std::string folder = qvtest::MakeTempDir("zip-cut");
  // 4000 stored bytes leave ample room for damage well inside the data.
  const std::string archive = MakeZip(folder + "/a.zip", {"big.txt=" + std::string(4000, 'x')});
  // Damage the stored bytes: the entry no longer matches its checksum.
  std::fstream file(archive, std::ios::in | std::ios::out | std::ios::binary);
  // A local file header has 30 fixed bytes, then the name, 7 bytes for "big.txt", and then the
  // data: offset 137 is the data's byte 100. The length stays right, so the checksum alone can
  // show the damage.
  file.seekp(30 + 7 + 100);
  file.write("yyyy", 4);
  // Closing writes the change out before unzipFile opens the archive.
  file.close();
  fs::create_directories(folder + "/out");
  EXPECT_FALSE(ZipFileRender::unzipFile(archive, folder + "/out"));
  EXPECT_FALSE(fs::exists(folder + "/out/big.txt"));
  // Nothing may stay behind under another name either, such as a half-written temporary file.
  EXPECT_TRUE(fs::is_empty(folder + "/out"));
}

TEST(DesktopZip, PacksAFolderThatPythonReads) {
  const std::string folder = qvtest::MakeTempDir("zip-pack");
  fs::create_directories(folder + "/in/sub/empty");
  std::ofstream(folder + "/in/a.txt") << "alpha";
  std::ofstream(folder + "/in/sub/b.bin") << std::string(100000, 'b');
  // The link has to be left out: the listing below shows neither its name nor the contents of its
  // target.
  fs::create_symlink("/etc/passwd", folder + "/in/link");
  ASSERT_TRUE(ZipFileRender::zipFolder(folder + "/in", folder + "/in.zip"));
  // testzip reads each entry and compares its checksum, giving None when all agree; a failed
  // assertion would leave the listing empty.
  const std::string listing = RunTool("/usr/bin/python3 -c " +
                                      qvtest::ShellQuote("import sys, zipfile\n"
                                                         "z = zipfile.ZipFile(sys.argv[1])\n"
                                                         "assert z.testzip() is None\n"
                                                         "for n in sorted(z.namelist()): print(n, len(z.read(n)))\n") +
                                      " " + qvtest::ShellQuote(folder + "/in.zip")).output;
  // Folders are entries of their own with a closing slash and no bytes, so the empty one survives
  // packing.
  EXPECT_EQ(listing, "a.txt 5\nsub/ 0\nsub/b.bin 100000\nsub/empty/ 0\n");
  EXPECT_FALSE(fs::exists(folder + "/in.zip.part"));
  EXPECT_FALSE(ZipFileRender::zipFolder(folder + "/none", folder + "/none.zip"));
  EXPECT_FALSE(fs::exists(folder + "/none.zip"));
}

// ---- property lists ----

TEST(DesktopPropertyList, ReadBackByPlistlib) {
  const std::string folder = qvtest::MakeTempDir("plist");
  const PropertyList::Date date{std::chrono::seconds(1700000000)};
  // The order of the entries is part of the check, as the script prints the keys in the order of
  // the file. The ampersand and the angle brackets need escaping in XML.
  const PropertyList::Entries entries = {
      {"writeDate", date}, {"MIMEType", std::string("text/html & <more>")}, {"count", int64_t{-42}}, {"flag", true}};
  ASSERT_TRUE(PropertyList::write(folder + "/a.plist", entries));
  // plistlib gives a date in UTC without a time zone; the script adds it, or timestamp() would
  // take the date for local time.
  const auto tool = RunTool(
      "/usr/bin/python3 -c 'import plistlib,sys; p=plistlib.load(open(sys.argv[1],\"rb\")); "
      "print(list(p), int(p[\"writeDate\"].replace(tzinfo=__import__(\"datetime\").timezone.utc).timestamp()), "
      "p[\"MIMEType\"], p[\"count\"], p[\"flag\"])' " +
      qvtest::ShellQuote(folder + "/a.plist"));
  EXPECT_EQ(tool.output, "['writeDate', 'MIMEType', 'count', 'flag'] 1700000000 text/html & <more> -42 True\n");
  const auto back = PropertyList::read(folder + "/a.plist");
  ASSERT_TRUE(back);
  EXPECT_EQ(PropertyList::find<PropertyList::Date>(*back, "writeDate"), date);
  EXPECT_EQ(PropertyList::find<std::string>(*back, "MIMEType"), "text/html & <more>");
  EXPECT_EQ(PropertyList::find<int64_t>(*back, "count"), -42);
  EXPECT_EQ(PropertyList::read(folder + "/none.plist"), std::nullopt);
  // The root has to be a dictionary: a well-formed list with an array as its root gives nullopt as
  // well.
  EXPECT_EQ(PropertyList::fromXml("<plist><array/></plist>"), std::nullopt);
}

TEST(DesktopPropertyList, OtherKindsOfValuesAreWrittenBackAsRead) {
  const std::string path = qvtest::MakeTempDir("plist-other") + "/b.plist";
  // A Python literal used both to make the file and to compare it afterwards. It holds a nested
  // dictionary, an array, raw bytes and fractions beside one plain string.
  const std::string dictionary =
      "{\"a\": {\"n\": [1, 2.5, \"x & <y>\", {}], \"d\": b\"\\x00\\xff\", \"e\": []}, \"b\": 1.5, \"c\": \"t\"}";
  // The shell's quote is left open here; each command below adds its own statement and closes it.
  const std::string python = std::string("/usr/bin/python3 -c 'import plistlib,sys; d=") + dictionary + "; ";
  ASSERT_EQ(RunTool(python + "plistlib.dump(d, open(sys.argv[1],\"wb\"))' " + qvtest::ShellQuote(path)).status, 0);
  auto entries = PropertyList::read(path);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  // The nested dictionary under "a" has no type of its own among the entries and is carried as
  // Other.
  EXPECT_TRUE(std::holds_alternative<PropertyList::Other>((*entries)[0].second));
  entries->emplace_back("added", std::string("z"));
  ASSERT_TRUE(PropertyList::write(path, *entries));
  // Python compares the whole contents, nested values included, with the first dictionary plus the
  // added key; a value lost or changed on the way prints False.
  EXPECT_EQ(RunTool(python + "d[\"added\"]=\"z\"; print(plistlib.load(open(sys.argv[1],\"rb\")) == d)' " +
                    qvtest::ShellQuote(path))
                .output,
            "True\n");
}

// ---- path watch ----

class DesktopPathWatch : public ::testing::Test {
 protected:
  // Runs the loop until the kind has been reported.
  bool Heard(uint32_t kind) {
    // The kinds pile up, so one reported earlier satisfies a later wait at once; a test clears
    // kinds_ before it waits for something new.
    return loop_.RunUntil([&] { return std::find(kinds_.begin(), kinds_.end(), kind) != kinds_.end(); });
  }
  MonitorFileChangeHelp::Handler Collect() {
    // The handler holds the fixture's address. Each watch is a local of the test's body, so it is
    // gone before the fixture is.
    return [this](uint32_t kind) { kinds_.push_back(kind); };
  }
  qvtest::QvTestLoop loop_;
  std::vector<uint32_t> kinds_;
};

TEST_F(DesktopPathWatch, WriteThatExtendsGivesTwoCalls) {
  const std::string folder = qvtest::MakeTempDir("watch-file");
  const std::string file = folder + "/f";
  std::ofstream(file) << "a";
  MonitorFileChangeHelp watch(file, Collect());
  ASSERT_TRUE(watch.isWatching());
  std::ofstream(file, std::ios::app) << "more";
  ASSERT_TRUE(Heard(2));
  ASSERT_TRUE(Heard(4));
  // Sorted because the order of the two is not part of the check; what counts is that each came
  // exactly once.
  std::sort(kinds_.begin(), kinds_.end());
  EXPECT_EQ(kinds_, (std::vector<uint32_t>{2, 4}));
}

TEST_F(DesktopPathWatch, DeletedFolderEndsOrFollowsThePath) {
  const std::string base = qvtest::MakeTempDir("watch-folder");
  const std::string folder = base + "/watched";
  fs::create_directories(folder);
  MonitorFileChangeHelp watch(folder, Collect());
  std::ofstream(folder + "/new") << "x";
  ASSERT_TRUE(Heard(2));
  // Forgets the report of the new file, so that what is heard next belongs to the removal.
  kinds_.clear();
  fs::remove_all(folder);
  ASSERT_TRUE(Heard(1));
  // With the path gone and nothing in its place, the watch ends by itself.
  EXPECT_FALSE(watch.isWatching());

  // A folder renamed away while another takes its place, both before the
  // handler hears of it: the new one is watched.
  fs::create_directories(folder);
  MonitorFileChangeHelp second(folder, Collect());
  fs::create_directories(base + "/next");
  kinds_.clear();
  // The loop runs only inside Heard, so both renames are done before the watch can handle the
  // first of them.
  fs::rename(folder, base + "/moved");
  fs::rename(base + "/next", folder);
  ASSERT_TRUE(Heard(32));
  EXPECT_TRUE(second.isWatching());
  kinds_.clear();
  // The old folder goes first: had its end been reported, it would come
  // before the new folder's entry.
  fs::remove_all(base + "/moved");
  std::ofstream(folder + "/in-new") << "x";
  ASSERT_TRUE(Heard(2));
  // The count equals the size only if nothing but kind 2 was heard: an end reported for the old
  // folder would add another kind and break the equality.
  EXPECT_EQ(std::count(kinds_.begin(), kinds_.end(), 2u), static_cast<long>(kinds_.size()));
}

}  // namespace

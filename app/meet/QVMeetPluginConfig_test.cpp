// The meeting plug-in's configuration: records scrambled twice by Python with
// the shipped key table and parsed here (lengths at the field's limit, a
// value with a colon, empty items, keys met twice), the configuration file's
// members, and the installed-state test over plug-in folders in a temporary
// home whose property lists plistlib writes.
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "app/meet/QVMeetPluginConfig.h"
#include "base/QvWideString.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"

namespace {

namespace fs = std::filesystem;

// Python's scrambling, with the table the application is built with.
const char kScramblePy[] =
    "import sys\n"
    "key = open(sys.argv[1], 'rb').read()\n"
    "def scramble(data, offset):\n"
    "    return ('%02x00' % offset + ''.join('%02x' % (b ^ key[(offset + i) % len(key)])\n"
    "            for i, b in enumerate(data))).encode()\n"
    "record = sys.stdin.buffer.read()\n"
    "print(scramble(scramble(record, 17), 200).decode())\n";

// Feeds the record to Python on standard input and passes only the script and the key file on the
// command line. Each pass writes four characters of offset, then two hex digits per byte, so a
// 17-byte record such as "application_ver:1" becomes 38 characters and then 80.
std::string ScrambleTwice(const std::string& record) {
  const auto tool = qvtest::RunTool(std::string(qvtest::kPython) + " -c " + qvtest::ShellQuote(kScramblePy) + " " +
                                        qvtest::ShellQuote(QV_SOURCE_DIR "/app/resources/scrambler-key.txt"),
                                    record);
  EXPECT_EQ(tool.status, 0);
  // Python's print ends the text with a newline that is not part of the scrambled record.
  return tool.output.substr(0, tool.output.find('\n'));
}

// Reads up to the field's first zero, so a field that starts with a zero compares equal to an
// empty string.
std::string Field(const QVPluginConfigRecord& record, QVPluginConfigRecord::Field field) {
  return toNarrowString(record.fields[field]);
}

TEST(QVMeetPluginRecord, ItemsParsed) {
  // The two lengths on either side of kLongestValue: 126 characters are stored, 127 are dropped
  // and leave the field empty.
  const std::string long126(126, 'v');
  const std::string long127(127, 'w');
  struct Case {
    std::string record;
    std::string pkg, folder, ver, name;
  };
  // Each case gives the record, then the expected package, folder, version and name. In "1.2:3"
  // the value ends at the second colon, and items with an unknown key, no colon or no text are
  // passed over.
  const Case cases[] = {
      {"application_pkg:mac/App.zip;application_folder:QuorvelApp;application_name:Quorvel Meet.app;"
       "application_ver:4.1.7",
       "mac/App.zip", "QuorvelApp", "4.1.7", "Quorvel Meet.app"},
      {"application_ver:1.2:3", "", "", "1.2", ""},
      {";;application_name:A;;other:x;nocolon;", "", "", "", "A"},
      {"application_pkg:" + long126, long126, "", "", ""},
      {"application_pkg:" + long127 + ";application_folder:F", "", "F", "", ""},
      // A key met twice keeps the later value that fits.
      {"application_ver:1;application_ver:2;application_ver:" + long127, "", "", "2", ""},
      {"application_name:\xc3\xa9t\xc3\xa9", "", "", "", "\xc3\xa9t\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.substr(0, 60));
    QVPluginConfigRecord record;
    // Fills the record with non-zero bytes, so a field found empty below was cleared by the parser
    // and did not merely start out that way.
    std::memset(&record, 0x7f, sizeof(record));
    // Must stop the test on failure: the filled fields would then hold no zero, and reading them
    // as text would run past their end.
    ASSERT_EQ(parsePluginConfigString(ScrambleTwice(c.record).c_str(), &record), 1);
    EXPECT_EQ(Field(record, QVPluginConfigRecord::kApplicationPkg), c.pkg);
    EXPECT_EQ(Field(record, QVPluginConfigRecord::kApplicationFolder), c.folder);
    EXPECT_EQ(Field(record, QVPluginConfigRecord::kApplicationVer), c.ver);
    EXPECT_EQ(Field(record, QVPluginConfigRecord::kApplicationName), c.name);
    // Indexes 0 to 2 come before kApplicationPkg, which is 3, and must be cleared although no key
    // fills them.
    for (int unused = 0; unused < 3; ++unused) EXPECT_EQ(record.fields[unused][0], L'\0');
    // Index 127 is the last of the 128 characters; it must be zero even beside the 126-character
    // value.
    EXPECT_EQ(record.fields[QVPluginConfigRecord::kApplicationPkg][127], L'\0');
  }
}

TEST(QVMeetPluginRecord, Refusals) {
  QVPluginConfigRecord record;
  EXPECT_EQ(parsePluginConfigString(nullptr, &record), 0);
  EXPECT_EQ(parsePluginConfigString("", &record), 0);
  // Two hex digits are shorter than the four-character offset that starts a scrambled text.
  EXPECT_EQ(parsePluginConfigString("0a", &record), 0);
  // The text is a good one here, so only the missing record can cause the 0.
  EXPECT_EQ(parsePluginConfigString(ScrambleTwice("application_ver:1").c_str(), nullptr), 0);
}

TEST(QVMeetPluginConfigFile, Members) {
  // The scrambled record is hex digits only, so it can be put into the JSON below without
  // escaping.
  const std::string record = ScrambleTwice("application_pkg:p.zip;application_folder:F;application_name:N;"
                                           "application_ver:2");
  const auto config = QVMeetPluginConfig::parseConfig(
      "{\"download_folder\": \"\", \"os_mac\": {\"plugin_name\": \"Quorvel Meet\", \"application_pkg\": \"" + record +
      "\"}}");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->pluginName, "Quorvel Meet");
  EXPECT_EQ(config->downloadFolder, "");
  EXPECT_EQ(config->applicationPkg, "p.zip");
  EXPECT_EQ(config->applicationFolder, "F");
  EXPECT_EQ(config->applicationName, "N");
  EXPECT_EQ(config->applicationVersion, "2");
  // The record is the one that parsed above, so the refusal comes from the missing name alone.
  EXPECT_FALSE(QVMeetPluginConfig::parseConfig("{\"os_mac\": {\"application_pkg\": \"" + record + "\"}}"))
      << "no plug-in name";
  // The reverse case: a name is given, but the empty record does not parse.
  EXPECT_FALSE(QVMeetPluginConfig::parseConfig("{\"os_mac\": {\"plugin_name\": \"x\", \"application_pkg\": \"\"}}"));
  EXPECT_FALSE(QVMeetPluginConfig::parseConfig("not json"));
}

// Builds a temporary home with three plug-in folders and an application property list. googletest
// makes a new fixture for each test, so each starts with nothing installed.
class QVMeetPluginInstalled : public ::testing::Test {
 protected:
  // A property list with one text key, written by plistlib.
  void Plist(const std::string& path, const std::string& key, const std::string& value) {
    // Python's open does not create missing folders, so the parents are made first. Writing to an
    // existing path replaces the old list, which the test uses to change versions and names.
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_EQ(qvtest::RunTool(std::string(qvtest::kPython) +
                              " -c 'import plistlib,sys; plistlib.dump({sys.argv[2]: sys.argv[3]}, "
                              "open(sys.argv[1],\"wb\"))' " +
                              qvtest::ShellQuote(path) + " " + qvtest::ShellQuote(key) + " " +
                              qvtest::ShellQuote(value))
                  .status,
              0);
  }
  void Bundle(const std::string& folder, const std::string& name, const std::string& pluginName) {
    Plist(folder + "/" + name + "/Contents/Info.plist", "WebPluginName", pluginName);
  }

  // Must stay declared before folders_ and appInfo_, whose initial values are built from it.
  std::string home_ = qvtest::MakeTempDir("plugin-home");
  std::vector<std::string> folders_ = {home_ + "/user", home_ + "/system", home_ + "/builtin"};
  std::string appInfo_ = home_ + "/app/Quorvel Meet.app/Contents/Info.plist";
  // Values follow the struct's member order: plug-in name, download folder, package, application
  // folder, application name, version.
  QVMeetPluginConfig config_{"Quorvel Meet", "", "p.zip", "app", "Quorvel Meet.app", "4.1.7"};
};

// The steps build on each other: each changes one thing in the installed state left by the one
// before, so their order matters.
TEST_F(QVMeetPluginInstalled, Cases) {
  EXPECT_TRUE(config_.isNeedUpgrade(folders_, appInfo_)) << "nothing installed";
  Bundle(folders_[0], "MeetHelper.plugin", "Quorvel Meet");
  // The application is now current, which leaves the plug-in as the only reason for an upgrade.
  Plist(appInfo_, "CFBundleShortVersionString", "4.1.7");
  EXPECT_TRUE(config_.isNeedUpgrade(folders_, appInfo_)) << "the name lacks the product word";
  Bundle(folders_[1], "aQUORVELApplicationPlugin.plugin", "Quorvel Meet");
  EXPECT_FALSE(config_.isNeedUpgrade(folders_, appInfo_)) << "any case of the word counts";
  Plist(appInfo_, "CFBundleShortVersionString", "4.1.7b");
  EXPECT_TRUE(config_.isNeedUpgrade(folders_, appInfo_)) << "a version differing by a suffix";
  // Puts the matching version back, so the next result depends on the plug-in folders only.
  Plist(appInfo_, "CFBundleShortVersionString", "4.1.7");
  // The same name in an earlier folder, not this plug-in, hides the later one.
  Bundle(folders_[0], "aQUORVELApplicationPlugin.plugin", "Another Plugin");
  EXPECT_TRUE(config_.isNeedUpgrade(folders_, appInfo_));
  // A name not met in the earlier folders is looked at even in the last one, while the hidden
  // bundle stays hidden.
  Bundle(folders_[2], "bQuorvelApplicationPlugin.plugin", "Quorvel Meet");
  EXPECT_FALSE(config_.isNeedUpgrade(folders_, appInfo_));
  fs::remove(appInfo_);
  EXPECT_TRUE(config_.isNeedUpgrade(folders_, appInfo_)) << "no application";
}

}  // namespace

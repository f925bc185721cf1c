// test-label: gui
// The server settings: the file made on first use with the six defaults, the
// values a stored file gives, the save that keeps other writers' keys (read
// back by Python's plistlib), and the window on the offscreen platform, whose
// Save stores what was typed, closes and restarts the core.
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "app/config/QVConfigureManager.h"
#include "app/settings/QVServerSettingWindowController.h"
#include "app/settings/QVSeverManager.h"
#include "testing/OutsideTool.h"
#include "testing/QtTestApplication.h"
#include "testing/QvPeerProcess.h"

namespace {

namespace fs = std::filesystem;

// Registered during static initialisation, so googletest sets it up before the first test;
// googletest also owns and deletes the object.
const auto* const kServerSettingApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::QtTestApplication<QApplication>("QVServerSetting_test"));

// The file as Python's plistlib reads it: its keys and values as JSON (bytes
// as their repr), or "error".
std::string Plistlib(const std::string& path) {
  // json.dumps keeps the order in which plistlib met the keys, so comparing this text checks key
  // order as well as values. print adds the newline the expected texts end with, and a missing or
  // unreadable file gives "error" instead.
  return qvtest::RunTool(std::string(qvtest::kPython) +
                         " -c 'import plistlib,sys,json; "
                         "print(json.dumps(plistlib.load(open(sys.argv[1],\"rb\")), default=repr))' " +
                         qvtest::ShellQuote(path) + " 2>/dev/null || echo error")
      .output;
}

// Writes a dictionary given as a Python expression with plistlib.
void PlistlibWrite(const std::string& path, const std::string& dictionary) {
  // The expression sits inside a single-quoted shell argument, so its strings must use double
  // quotes. A failed assertion leaves this helper only, not the calling test.
  ASSERT_EQ(qvtest::RunTool(std::string(qvtest::kPython) + " -c 'import plistlib,sys; plistlib.dump(" + dictionary +
                            ", open(sys.argv[1],\"wb\"))' " + qvtest::ShellQuote(path))
                .status,
            0);
}

// A file that cannot be opened gives an empty string.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Spelled with the spacing json.dumps uses and in the order the settings write their keys. The web
// API version is a literal here, so a changed default for it fails the comparison.
std::string Defaults() {
  return "{\"DomainUrl\": \"" + QVConfigureManager::domainUrl() + "\", \"DomainWSS\": \"" +
         QVConfigureManager::domainWSS() + "\", \"EmailDomain\": \"" + QVConfigureManager::emailDomain() +
         "\", \"WebApiVersion\": \"latest\", \"srcDomainCN\": \"" + QVConfigureManager::srcDomainCN() +
         "\", \"srcDomainUS\": \"" + QVConfigureManager::srcDomainUS() + "\"}\n";
}

class QVServerSettingFile : public ::testing::Test {
 protected:
  std::string folder_ = qvtest::MakeTempDir("server-settings") + "/Quorvel/Plist";
  // Built from folder_, so it has to be declared after it.
  std::string path_ = folder_ + "/ServerSettingPList.plist";
};

TEST_F(QVServerSettingFile, FirstUseWritesTheSixDefaults) {
  QVSeverManager settings(folder_);
  EXPECT_EQ(settings.plistPath(), path_);
  EXPECT_EQ(Plistlib(path_), Defaults());
  EXPECT_EQ(settings.domainUrl(), QVConfigureManager::domainUrl());
  EXPECT_EQ(settings.webApiVersion(), "latest");
  EXPECT_EQ(QVConfigureManager::domainUrl().rfind("https://", 0), 0u) << "no test server named";
}

TEST_F(QVServerSettingFile, StoredValuesAndDefaults) {
  struct Case {
    const char* stored;  // a Python dictionary
    std::string domainUrl, domainWSS, webApiVersion;
  };
  // Each value is judged alone: with only WebApiVersion "v9" stored, the other fields take their
  // defaults. An empty DomainWSS counts as missing, while "not a url" is taken as it stands.
  const Case cases[] = {
      {"{\"WebApiVersion\": \"v9\"}", QVConfigureManager::domainUrl(), QVConfigureManager::domainWSS(), "v9"},
      {"{\"DomainWSS\": \"\", \"DomainUrl\": \"not a url\"}", "not a url", QVConfigureManager::domainWSS(),
       "latest"},
      // A value that is no text counts as missing.
      {"{\"DomainUrl\": 7, \"DomainWSS\": {\"a\": 1}, \"WebApiVersion\": [\"v2\"]}", QVConfigureManager::domainUrl(),
       QVConfigureManager::domainWSS(), "latest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // In the first round no settings object has made the folder yet; later rounds find it and this
    // does nothing.
    fs::create_directories(folder_);
    PlistlibWrite(path_, c.stored);
    const std::string before = Slurp(path_);
    QVSeverManager settings(folder_);
    EXPECT_EQ(settings.domainUrl(), c.domainUrl);
    EXPECT_EQ(settings.domainWSS(), c.domainWSS);
    EXPECT_EQ(settings.webApiVersion(), c.webApiVersion);
    EXPECT_EQ(settings.emailDomain(), QVConfigureManager::emailDomain());
    EXPECT_EQ(Slurp(path_), before) << "loading writes nothing";
  }
}

TEST_F(QVServerSettingFile, SaveKeepsOtherWritersKeysAndEmptyTextsKeepValues) {
  fs::create_directories(folder_);
  // Keys another writer keeps there (plistlib writes them sorted); ours follow in their order.
  PlistlibWrite(path_,
                "{\"Count\": 7, \"Nested\": {\"list\": [1, 2.5, \"x & <y>\"], \"blob\": b\"\\x00\\xff\"}, "
                "\"DomainUrl\": \"https://old.example\"}");
  QVSeverManager settings(folder_);
  settings.setDomainUrl("https://new.example");
  settings.setEmailDomain("");
  settings.setWebApiVersion("v2");
  settings.reset();
  EXPECT_EQ(settings.emailDomain(), QVConfigureManager::emailDomain());
  // DomainUrl is changed where it stood, between Count and Nested, and the five absent keys are
  // appended after them. The blob's bytes come back as their Python repr, whose backslashes JSON
  // doubles and the C++ literal doubles again.
  EXPECT_EQ(Plistlib(path_),
            "{\"Count\": 7, \"DomainUrl\": \"https://new.example\", "
            "\"Nested\": {\"blob\": \"b'\\\\x00\\\\xff'\", \"list\": [1, 2.5, \"x & <y>\"]}, \"DomainWSS\": \"" +
                QVConfigureManager::domainWSS() + "\", \"EmailDomain\": \"" + QVConfigureManager::emailDomain() +
                "\", \"WebApiVersion\": \"v2\", \"srcDomainCN\": \"" + QVConfigureManager::srcDomainCN() +
                "\", \"srcDomainUS\": \"" + QVConfigureManager::srcDomainUS() + "\"}\n");
  const std::string saved = Slurp(path_);
  // All six keys are in the file now, so nothing is appended this time.
  settings.reset();
  EXPECT_EQ(Slurp(path_), saved) << "a second save rewrites the same content";
  EXPECT_EQ(QVSeverManager(folder_).domainUrl(), "https://new.example");
}

TEST_F(QVServerSettingFile, ARemovedFileIsNotWrittenAtSave) {
  QVSeverManager settings(folder_);
  // Removed after loading, so reset() finds nothing to merge into and gives up, while the new
  // value stays in memory.
  fs::remove(path_);
  settings.setDomainUrl("https://kept.example");
  settings.reset();
  EXPECT_FALSE(fs::exists(path_));
  EXPECT_EQ(settings.domainUrl(), "https://kept.example");
}

TEST_F(QVServerSettingFile, WindowShowsStoresClosesAndRestarts) {
  QVSeverManager settings(folder_);
  int restarts = 0;
  // The callback captures the QPointer by reference and reads it at the click, when it has long
  // been assigned. It accepts a hidden window or one already deleted, for which the pointer is
  // null.
  QPointer<QVServerSettingWindowController> window = new QVServerSettingWindowController(settings, [&] {
    EXPECT_FALSE(window && window->isVisible()) << "the window is closed before the core restarts";
    ++restarts;
  });
  window->show();
  EXPECT_EQ(window->windowTitle(), "Quorvel Server Setting");
  EXPECT_EQ(window->domainWSSTextField()->text().toStdString(), QVConfigureManager::domainWSS());
  EXPECT_EQ(window->webApiVersionTextField()->text(), "latest");
  // keyClicks types into the text already there, so the default has to be cleared first.
  window->domainUrlTextField()->clear();
  QTest::keyClicks(window->domainUrlTextField(), "ftp://typed");
  window->emailDomainTextField()->clear();
  window->srcDomainUSTextField()->setText("no scheme at all");
  // The click runs the save, the close and the restart before it returns; only the deletion waits
  // for the event loop.
  QTest::mouseClick(window->saveButton(), Qt::LeftButton);
  QTest::qWait(10);  // the deferred delete
  EXPECT_FALSE(window);
  EXPECT_EQ(restarts, 1);
  EXPECT_EQ(settings.domainUrl(), "ftp://typed");
  EXPECT_EQ(settings.emailDomain(), QVConfigureManager::emailDomain()) << "an emptied field keeps its value";
  // A second settings object loads from disk, which shows the values were written and not just
  // held in memory.
  const QVSeverManager reread(folder_);
  EXPECT_EQ(reread.domainUrl(), "ftp://typed");
  EXPECT_EQ(reread.srcDomainUS(), "no scheme at all");
}

}  // namespace

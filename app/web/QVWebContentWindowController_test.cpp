// test-label: gui
// test-timeout: 300
// The web windows in the real engine (offscreen, no sandbox) against the test
// pages on two loopback origins: the bridge table, frames and pages of other
// origins reaching nothing, navigation and opener rules, values carried into
// scripts staying text, meeting pop-ups with the opener's "appstatus", an
// attachment downloaded once, the file chooser's answers, a folder and a file
// chosen together in the open panel and uploaded by the page, the main
// menu's keys in a web window, the offline banner, and the session cookies in
// the web profile's cookie store.
#include <gtest/gtest.h>

#include <json/reader.h>
#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/config/QVAgentInformation.h"
#include "app/shell/QVAppManager.h"
#include "app/shell/QVMainMenu.h"
#include "app/shell/QVModelEvents.h"
#include "app/uikit/QVCursorButton.h"
#include "app/uikit/QVLineSpinnerView.h"
#include "app/web/QVDownloadControl.h"
#include "app/web/QVFileChoosing.h"
#include "app/web/QVOpenPanel.h"
#include "app/web/QVWKWebPopUpViewController.h"
#include "app/web/QVWKWebView.h"
#include "app/web/QVWKWebViewController.h"
#include "app/web/QVWebContentManager.h"
#include "app/web/QVWebContentWindowController.h"
#include "app/web/QVWebDesktopServices.h"
#include "app/web/QVWebEngineCookieStore.h"
#include "app/web/QVWebEnginePage.h"
#include "model/common/QVNotificationCenter.h"
#include "testing/OutsideTool.h"
#include "testing/QvPeerProcess.h"
#include "testing/ScopedEnvironment.h"
#include "testing/fakes/FakeAppParts.h"
#include "testing/fakes/FakeWebServices.h"
#include "testing/fakes/WebTestApplication.h"

namespace {

namespace fs = std::filesystem;

const auto* const kApplication =
    ::testing::AddGlobalTestEnvironment(new qvtest::WebTestApplication("QVWebContentWindowController_test"));

bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

// A new folder holding what a user chooses for a page: the folder "Shots"
// (a.png, inner/b.txt) and the file "note.txt".
std::string FolderAndFileToChoose(const std::string& name) {
  const std::string folder = qvtest::MakeTempDir(name);
  fs::create_directories(folder + "/Shots/inner");
  std::ofstream(folder + "/Shots/a.png") << "png";
  std::ofstream(folder + "/Shots/inner/b.txt") << "bee";
  std::ofstream(folder + "/note.txt") << "note";
  return folder;
}

class RecordingDelegate final : public QVWebContentManagerDelegate {
 public:
  void webContentManagerDidEnterMeet(const std::string& key) override { events.push_back("enter " + key); }
  void webContentManagerDidLeaveMeet(const std::string& key) override { events.push_back("leave " + key); }
  void webContentManagerDidDidBecomeKey() override {}
  void closeRingWindowWithSessinKey(const std::string&) override {}
  std::vector<std::string> events;
};

class WebWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    pages_ = new qvtest::QvPeerProcess;
    pages_->Start({qvtest::kPython, QV_SOURCE_DIR "/testing/pages/webpages.py"});
    const std::string ports = pages_->WaitForLine("PORTS ");
    const size_t blank = ports.find(' ');
    first_ = ports.substr(0, blank);
    second_ = ports.substr(blank + 1);
  }
  static void TearDownTestSuite() { delete pages_; }

  void SetUp() override {
    ASSERT_FALSE(first_.empty());
    environment_.Set("QV_SERVER_DOMAIN", "127.0.0.1:" + first_);
    environment_.Set("QV_ACCEPT_BAD_CERTIFICATES", "1");  // the pages come over plain HTTP
  }
  void TearDown() override {
    manager_.closeAllWindow();
    QCoreApplication::processEvents();
    environment_.Restore();
  }

  qvtest::ScopedEnvironment environment_;

  static std::string Server() { return "http://127.0.0.1:" + first_; }
  static std::string Second() { return "http://127.0.0.1:" + second_; }

  QVWebContentWindowController& window(size_t i) {
    return static_cast<QVWebContentWindowController&>(*manager_.workWindowControllers().at(i));
  }
  // The script's result in the window's page.
  QVariant Eval(QVWebContentWindowController& w, const std::string& script) {
    bool done = false;
    QVariant value;
    w.host()->evaluateJavaScript(script, [&](const QVariant& result) {
      value = result;
      done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done; })) << script;
    return value;
  }
  // The window shows a loaded test page (its bridge script ran).
  bool Loaded(QVWebContentWindowController& w, const std::string& url) {
    const bool loaded = WaitFor([&] {
      return Eval(w, "document.readyState == 'complete' ? location.href : ''").toString().toStdString() == url;
    });
    if (!loaded) ADD_FAILURE() << "shows " << Eval(w, "document.readyState + ' ' + location.href").toString().toStdString() << " browser " << fakes_.desktop.browser.size() << " system " << fakes_.desktop.system.size() << " page " << w.pageUrl();
    return loaded;
  }
  void Post(QVWebContentWindowController& w, const std::string& json) {
    Eval(w, "post(" + QVJSBridge::jsStringLiteral(json) + "); 1");
  }
  // Lets messages on their way arrive.
  void Settle(int ms = 300) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  static inline qvtest::QvPeerProcess* pages_ = nullptr;
  static inline std::string first_;
  static inline std::string second_;
  qvfake::FakeWebServiceSet fakes_;
  RecordingDelegate delegate_;
  QVWebContentManager manager_{delegate_, fakes_.services(),
                               [this](QVWebContentWindowControllerDelegate& owner) {
                                 return std::shared_ptr<QVWebContentWindowController>(
                                     new QVWebContentWindowController(owner, nullptr, fakes_.services()),
                                     [](QVWebContentWindowController* w) { w->deleteLater(); });
                               },
                               [](const std::string&) { return false; }};
};

TEST_F(WebWindowTest, BridgeTable) {
  manager_.openTimeline();
  QVWebContentWindowController& w = window(0);
  ASSERT_TRUE(Loaded(w, Server() + "/latest/#/timeline?header=1&type=agent"));
  EXPECT_FALSE(w.downloadControl()->isVisibleTo(&w));

  Post(w, R"({"action":"start","session_key":12345})");
  ASSERT_TRUE(WaitFor([&] { return w.meetState().isInMeet; }));
  EXPECT_EQ(w.meetState().sessionKey, "12345");
  EXPECT_EQ(w.meetState().meetStatus, QVWebMeetStatusStart);
  EXPECT_EQ(delegate_.events, std::vector<std::string>{"enter 12345"});

  Post(w, R"({"action":"request_copy_text","text":""})");
  Post(w, R"({"action":"unknown_action"})");
  Post(w, R"({"action":"request_download_resource","url":"/board/B/1"})");
  ASSERT_TRUE(WaitFor([&] { return !fakes_.downloads.requested.empty(); }));
  EXPECT_EQ(fakes_.downloads.requested, std::vector<std::string>{Server() + "/board/B/1"});
  EXPECT_TRUE(w.downloadControl()->isVisibleTo(&w));
  EXPECT_TRUE(fakes_.desktop.copied.empty());

  Post(w, R"({"action":"leave_as_ended","session_key":"K"})");
  Post(w, R"({"action":"leave_as_ended","session_key":"K"})");
  ASSERT_TRUE(WaitFor([&] { return delegate_.events.size() >= 2; }));
  Settle();
  EXPECT_EQ(delegate_.events, (std::vector<std::string>{"enter 12345", "leave K"}));
  EXPECT_EQ(fakes_.desktop.messages.size(), 1u);
  EXPECT_FALSE(w.meetState().isInMeet);
  EXPECT_EQ(w.meetState().sessionKey, "");
  // Hidden at once, closed 3 seconds later.
  EXPECT_FALSE(w.isVisible());
  EXPECT_TRUE(WaitFor([&] { return manager_.activeWindowCount() == 0; }, 5000));
}

// A frame of a second origin and a page outside the server reach nothing.
TEST_F(WebWindowTest, OtherOriginsReachNothing) {
  manager_.openTimeline();
  QVWebContentWindowController& w = window(0);
  const std::string frame = Server() + "/latest/pages/frame.html?child=" + Second() + "/latest/pages/child.html";
  w.loadPageWithUrl(frame);
  ASSERT_TRUE(Loaded(w, frame));
  const std::string attempts = "document.getElementById('child').contentWindow ? 1 : 0";
  EXPECT_EQ(Eval(w, attempts).toInt(), 1);
  Settle(1500);
  EXPECT_TRUE(delegate_.events.empty());
  EXPECT_FALSE(w.meetState().isInMeet);

  // about:blank stays in the window but is no page of the server.
  w.loadPageWithUrl("about:blank");
  ASSERT_TRUE(WaitFor([&] { return w.pageUrl() == "about:blank"; }));
  Settle();
  Eval(w, R"(window.webkit.messageHandlers.QVNAtive.postMessage('{"action":"start","session_key":"B"}'); 1)");
  Settle(800);
  EXPECT_TRUE(delegate_.events.empty());
}

TEST_F(WebWindowTest, NavigationAndOpenerRules) {
  manager_.openTimeline();
  QVWebContentWindowController& w = window(0);
  const std::string route = Server() + "/latest/#/timeline?header=1&type=agent";
  ASSERT_TRUE(Loaded(w, route));

  Eval(w, "location.href = '" + Second() + "/latest/pages/child.html'; 1");
  ASSERT_TRUE(WaitFor([&] { return !fakes_.desktop.browser.empty(); }));
  EXPECT_EQ(fakes_.desktop.browser, std::vector<std::string>{Second() + "/latest/pages/child.html"});
  // The engine hands mail links to the system itself.
  Eval(w, "location.href = 'file:///etc/passwd'; 1");
  Settle(800);
  EXPECT_EQ(Eval(w, "location.href").toString().toStdString(), route);
  EXPECT_EQ(fakes_.desktop.browser.size(), 1u);
  EXPECT_TRUE(fakes_.desktop.system.empty());

  // The credential markers: only the server's own link carries them.
  Eval(w, "document.getElementById('urlprocess').click(); document.getElementById('urlprocess-other').click(); 1");
  ASSERT_TRUE(WaitFor([&] { return fakes_.desktop.browser.size() >= 3; }));
  EXPECT_EQ(fakes_.desktop.browser[1], Server() + "/latest/p#urlProcess&c_user=&token=");
  EXPECT_EQ(fakes_.desktop.browser[2], "http://other.invalid/p#urlProcess");
}

TEST_F(WebWindowTest, MeetingPopUpsCarryTheOpenersStatusAsText) {
  manager_.openTimeline();
  QVWebContentWindowController& w = window(0);
  ASSERT_TRUE(Loaded(w, Server() + "/latest/#/timeline?header=1&type=agent"));
  const std::string status = "x'); document.title='pwned'; ('\"";
  Eval(w, "sessionStorage.setItem('appstatus', " + QVJSBridge::jsStringLiteral(status) + "); 1");
  // Twice within 3 seconds: one meeting window.
  Eval(w, "document.getElementById('mymeet').click(); document.getElementById('mymeet').click(); 1");
  ASSERT_TRUE(WaitFor([&] { return manager_.activeWindowCount() == 2; }));
  Settle(1000);
  ASSERT_EQ(manager_.activeWindowCount(), 2u);
  QVWebContentWindowController& meet = window(1);
  EXPECT_FALSE(meet.showsToolbar());
  EXPECT_EQ(meet.meetState().meetStatus, QVWebMeetStatusStart);
  const std::string meetUrl = Server() + "/latest/#/mymeet?session=1&type=agent";
  ASSERT_TRUE(Loaded(meet, meetUrl));
  ASSERT_TRUE(WaitFor([&] { return Eval(meet, "sessionStorage.getItem('appstatus')").toString().toStdString() == status; }));
  EXPECT_EQ(Eval(meet, "document.title").toString(), "Quorvel test page");

  // A redirect URL with quotes stays one address.
  const std::string redirect = Server() + "/latest/#/x';document.title='pwned';'";
  manager_.redirectToUrl(redirect);
  ASSERT_TRUE(WaitFor([&] { return Eval(w, "location.hash").toString().startsWith("#/x"); }));
  EXPECT_EQ(Eval(w, "document.title").toString(), "Quorvel test page");
}

TEST_F(WebWindowTest, AnAttachmentStartsOneDownload) {
  manager_.openTimeline();
  QVWebContentWindowController& w = window(0);
  ASSERT_TRUE(Loaded(w, Server() + "/latest/#/timeline?header=1&type=agent"));
  Eval(w, "document.getElementById('attachment').click(); 1");
  ASSERT_TRUE(WaitFor([&] { return !fakes_.downloads.requested.empty(); }));
  Settle(800);
  EXPECT_EQ(fakes_.downloads.requested, std::vector<std::string>{Server() + "/latest/files/report.txt"});
  EXPECT_TRUE(w.downloadControl()->isVisibleTo(&w));
  // Its popup is a window of its own, which a screen reader names.
  w.downloadControl()->click();
  ASSERT_TRUE(
      WaitFor([&] { return w.downloadControl()->popover() && w.downloadControl()->popover()->isVisible(); }));
  QAccessibleInterface* popup = QAccessible::queryAccessibleInterface(w.downloadControl()->popover());
  ASSERT_NE(popup, nullptr);
  EXPECT_EQ(popup->text(QAccessible::Name), "Download Files");
  w.downloadControl()->popover()->close();
}

TEST_F(WebWindowTest, FileChooserAnswers) {
  manager_.openTimeline();
  QVWebContentWindowController& w = window(0);
  const std::string folder = qvtest::MakeTempDir("web-chooser");
  std::ofstream(folder + "/big.bin").close();
  fs::resize_file(folder + "/big.bin", 150000000);
  fs::create_directories(folder + "/Shots");
  std::ofstream(folder + "/Shots/a.png") << "png";
  // Right after sign-in the server has not told the user's limit yet: a
  // file of a megabyte goes to the page all the same.
  std::ofstream(folder + "/megabyte.bin").close();
  fs::resize_file(folder + "/megabyte.bin", 1000000);
  QVAgentInformation::sharedInfomation().setUserCap(0);
  fakes_.desktop.chosen = std::vector<std::string>{folder + "/megabyte.bin"};
  EXPECT_EQ(w.runOpenPanel(true), QStringList{QString::fromStdString(folder + "/megabyte.bin")});
  EXPECT_TRUE(fakes_.desktop.messages.empty());
  QVAgentInformation::sharedInfomation().setUserCap(100000000);

  fakes_.desktop.chosen = std::vector<std::string>{folder + "/big.bin"};
  EXPECT_TRUE(w.runOpenPanel(true).isEmpty());
  EXPECT_EQ(fakes_.desktop.messages,
            std::vector<std::string>{"You have exceeded the limit on file size, maxsize is 95 MB"});

  // The zip goes to this process's own folder, which no other user can read
  // or plant a link in.
  fakes_.desktop.chosen = std::vector<std::string>{folder + "/Shots"};
  const QStringList chosen = w.runOpenPanel(false);
  ASSERT_EQ(chosen.size(), 1);
  const fs::path zip = chosen[0].toStdString();
  EXPECT_EQ(zip.filename(), "Shots.zip");
  EXPECT_NE(zip.parent_path(), fs::path(QDir::tempPath().toStdString()));
  EXPECT_EQ(fs::status(zip.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_TRUE(fs::exists(zip));
  fs::remove(zip);

  fakes_.desktop.chosen.reset();
  EXPECT_TRUE(w.runOpenPanel(true).isEmpty());
  EXPECT_EQ(fakes_.desktop.panelMultiple, (std::vector<bool>{true, true, false, true}));
}

// A page's file input in the real engine, through the open panel the user
// sees: a folder and a file picked together in its list, its button (still
// "Choose") pressed; the page gets the folder's zip and the file and uploads
// both. What arrived is read by Python's zipfile.
TEST_F(WebWindowTest, AFolderAndAFileChosenTogetherAreUploadedByThePage) {
  const std::string folder = FolderAndFileToChoose("web-upload");
  QVAgentInformation::sharedInfomation().setUserCap(100000000);
  QVWebDesktopServices desktop;
  QVWebServices services = fakes_.services();
  services.desktop = &desktop;
  QVWebContentManager manager{delegate_, services,
                              [&services](QVWebContentWindowControllerDelegate& owner) {
                                return std::shared_ptr<QVWebContentWindowController>(
                                    new QVWebContentWindowController(owner, nullptr, services),
                                    [](QVWebContentWindowController* w) { w->deleteLater(); });
                              },
                              [](const std::string&) { return false; }};
  manager.openTimeline();
  auto& w = static_cast<QVWebContentWindowController&>(*manager.workWindowControllers().at(0));
  ASSERT_TRUE(Loaded(w, Server() + "/latest/#/timeline?header=1&type=agent"));
  Eval(w, "location.href = '/latest/pages/upload.html'; 1");
  ASSERT_TRUE(WaitFor([&] { return Eval(w, "document.readyState + ' ' + document.title").toString() == "complete ready"; }));

  // The user, in the panel: both picked in its list, then its button.
  QString buttonTitle;
  QString startedIn;
  QTimer user;
  QObject::connect(&user, &QTimer::timeout, [&] {
    auto* panel = dynamic_cast<QVOpenPanel*>(QApplication::activeModalWidget());
    if (!panel) return;
    // A click of the page that came twice: the second panel is cancelled.
    if (!buttonTitle.isEmpty()) return panel->reject();
    if (startedIn.isEmpty()) {
      startedIn = panel->directory().absolutePath();
      panel->setDirectory(QString::fromStdString(folder));
    }
    auto* list = panel->findChild<QListView*>(QStringLiteral("listView"));
    int picked = 0;
    for (int row = 0; list && row < list->model()->rowCount(list->rootIndex()); ++row) {
      const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
      if (index.data().toString() != "Shots" && index.data().toString() != "note.txt") continue;
      list->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
      ++picked;
    }
    if (picked < 2) return;
    QPushButton* choose = panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open);
    buttonTitle = choose->text();
    choose->click();
  });
  user.start(100);
  QWidget* view = w.host()->webView()->focusProxy();
  ASSERT_NE(view, nullptr);
  // A click the page did not take yet (a busy machine) is given again.
  for (int click = 0; click < 5 && startedIn.isEmpty(); ++click) {
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(170, 40));
    WaitFor([&] { return !startedIn.isEmpty(); }, 4000);
  }
  ASSERT_TRUE(WaitFor([&] { return Eval(w, "document.title").toString() == "uploaded 2"; }))
      << Eval(w, "document.title").toString().toStdString();
  EXPECT_EQ(startedIn, QDir::homePath());
  EXPECT_EQ(buttonTitle, "Choose");

  const qvtest::ToolResult listed = qvtest::RunTool("curl -s " + Server() + "/latest/uploads");
  Json::Value uploads;
  ASSERT_TRUE(Json::Reader().parse(listed.output, uploads)) << listed.output;
  std::map<std::string, Json::Value> byName;
  for (const Json::Value& upload : uploads["uploads"]) byName[upload["name"].asString()] = upload;
  ASSERT_EQ(byName.size(), 2u) << listed.output;
  EXPECT_EQ(byName["note.txt"]["size"].asInt(), 4);
  std::vector<std::string> zipped;
  for (const Json::Value& name : byName["Shots.zip"]["zipped"]) zipped.push_back(name.asString());
  EXPECT_EQ(zipped, (std::vector<std::string>{"a.png", "inner/", "inner/b.txt"})) << listed.output;
}

// The main menu's keys in a web window, its page focused: Ctrl+Q asks to
// quit, Ctrl+W closes (hides) the window.
TEST_F(WebWindowTest, TheMainMenusKeysWorkInAWebWindow) {
  qvfake::FakeAppParts app;
  app.core.userState = 2;
  QVAppManager appManager(app.parts());
  QVMainMenu menu(appManager, [&app] { return app.core.userState; });
  manager_.openTimeline();
  QVWebContentWindowController& w = window(0);
  ASSERT_TRUE(Loaded(w, Server() + "/latest/#/timeline?header=1&type=agent"));
  QWidget* page = w.host()->webView()->focusProxy();
  ASSERT_NE(page, nullptr);
  QApplication::setActiveWindow(&w);
  page->setFocus();
  ASSERT_TRUE(WaitFor([page] { return QApplication::focusWidget() == page; }));
  QTest::keyClick(page, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(app.Take(), qvfake::CallLog{"shell.terminate"});
  QTest::keyClick(page, Qt::Key_W, Qt::ControlModifier);
  EXPECT_TRUE(WaitFor([&w] { return !w.isVisible(); }));
}

TEST_F(WebWindowTest, OfflineBanner) {
  manager_.openTimeline();
  QVWebContentWindowController& w = window(0);
  EXPECT_FALSE(w.isOfflineBannerShown());
  QVNotificationCenter::defaultCenter().postNotification(QVModelEvents::kNetworkDisconnectedNotification);
  EXPECT_TRUE(w.isOfflineBannerShown());
  QVNotificationCenter::defaultCenter().postNotification(QVModelEvents::kNetworkConnectedNotification);
  EXPECT_FALSE(w.isOfflineBannerShown());
}

// The session cookies reach the server's pages from the profile's store, and
// are gone from it after sign-out.
TEST_F(WebWindowTest, SessionCookiesInTheProfile) {
  QVWebEngineCookieStore store;
  const std::string domainUrl = Server();
  QVSessionCookies::store(QVSessionCookies::sessionCookies("U7", "T7", domainUrl), {&store});
  manager_.openTimeline();
  QVWebContentWindowController& w = window(0);
  ASSERT_TRUE(Loaded(w, Server() + "/latest/#/timeline?header=1&type=agent"));
  ASSERT_TRUE(WaitFor([&] { return Eval(w, "document.cookie").toString().contains("token=T7"); }, 5000))
      << Eval(w, "document.cookie").toString().toStdString();
  EXPECT_TRUE(Eval(w, "document.cookie").toString().contains("c_user=U7"));

  QVSessionCookies::remove(domainUrl, {&store});
  w.reload();
  Settle(500);
  ASSERT_TRUE(Loaded(w, Server() + "/latest/#/timeline?header=1&type=agent"));
  EXPECT_TRUE(WaitFor([&] { return !Eval(w, "document.cookie").toString().contains("T7"); }, 5000))
      << Eval(w, "document.cookie").toString().toStdString();
}

// A pop-up browser over the window: its own page on the profile, with no
// bridge; its toolbar; attachments to the download manager; further windows
// to the browser (http and https only); closing dismisses the overlay.
TEST_F(WebWindowTest, PopUpBrowserReachesNothingNative) {
  manager_.openTimeline();
  QVWebContentWindowController& w = window(0);
  ASSERT_TRUE(Loaded(w, Server() + "/latest/#/timeline?header=1&type=agent"));
  QWebEnginePage* page = w.createWKWebViewWithConfiguration(QWebEngineProfile::defaultProfile());
  ASSERT_NE(page, nullptr);
  QVWKWebPopUpViewController* popUp = w.popupWKWebViewController();
  ASSERT_NE(popUp, nullptr);
  EXPECT_EQ(w.modalOverlayController().content(), popUp);
  EXPECT_NE(page, static_cast<QWebEnginePage*>(w.host()->page()));
  const auto eval = [&](const QString& script) {
    bool done = false;
    QVariant value;
    page->runJavaScript(script, [&](const QVariant& result) {
      value = result;
      done = true;
    });
    EXPECT_TRUE(WaitFor([&] { return done; })) << script.toStdString();
    return value;
  };

  const QUrl first(QString::fromStdString(Server() + "/latest/pages/child.html"));
  const QUrl route(QString::fromStdString(Server() + "/latest/#/timeline"));
  page->load(first);
  ASSERT_TRUE(WaitFor([&] { return !popUp->loadProgressIndicator()->isVisibleTo(popUp); }));
  EXPECT_EQ(eval("typeof window.webkit + ' ' + typeof qt").toString(), "undefined undefined");
  EXPECT_FALSE(popUp->backButton()->isEnabled());
  page->load(route);
  ASSERT_TRUE(WaitFor([&] { return eval("document.readyState == 'complete' ? location.href : ''").toUrl() == route; }));
  EXPECT_EQ(eval("typeof window.webkit + ' ' + typeof qt").toString(), "undefined undefined");
  ASSERT_TRUE(WaitFor([&] { return popUp->backButton()->isEnabled(); }));
  popUp->backButton()->click();
  ASSERT_TRUE(WaitFor([&] { return popUp->forwordButton()->isEnabled(); }));
  EXPECT_EQ(page->url(), first);
  popUp->forwordButton()->click();
  ASSERT_TRUE(WaitFor([&] { return eval("document.readyState == 'complete' ? location.href : ''").toUrl() == route; }));

  eval("document.getElementById('attachment').click(); 1");
  ASSERT_TRUE(WaitFor([&] { return !fakes_.downloads.requested.empty(); }));
  EXPECT_EQ(fakes_.downloads.requested, std::vector<std::string>{Server() + "/latest/files/report.txt"});

  for (const char* target : {"ftp://127.0.0.1/x", "file:///etc/passwd", "https://example.test/doc"}) {
    eval(QStringLiteral("window.open('%1'); 1").arg(target));
  }
  ASSERT_TRUE(WaitFor([&] { return !fakes_.desktop.browser.empty(); }));
  Settle(500);
  EXPECT_EQ(fakes_.desktop.browser, std::vector<std::string>{"https://example.test/doc"});

  popUp->closeButton()->click();
  EXPECT_EQ(popUp->page(), nullptr);
  ASSERT_TRUE(WaitFor([&] { return !w.popupWKWebViewController(); }));
  EXPECT_EQ(w.modalOverlayController().content(), nullptr);
}

// A chosen folder is zipped into the process's own folder, which no other
// user can write; a file goes as it is, a folder that cannot be zipped is
// left out.
TEST(WebPopUpFiles, FoldersZipIntoAPrivateFolder) {
  const std::string folder = FolderAndFileToChoose("popup-chooser");
  const QStringList files = QVWKWebPopUpViewController::filesForChosenPaths(
      {folder + "/note.txt", folder + "/Shots/"});
  ASSERT_EQ(files.size(), 2);
  EXPECT_EQ(files[0].toStdString(), folder + "/note.txt");
  const fs::path zip = files[1].toStdString();
  EXPECT_EQ(zip.filename(), "Shots.zip");
  EXPECT_NE(zip.parent_path(), fs::path(QDir::tempPath().toStdString()));
  EXPECT_EQ(fs::status(zip.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  const qvtest::ToolResult listing = qvtest::RunTool(
      std::string(qvtest::kPython) + " -c \"import sys, zipfile; print(sorted(zipfile.ZipFile(sys.argv[1]).namelist()))\" " +
      qvtest::ShellQuote(zip.string()));
  EXPECT_EQ(listing.output, "['a.png', 'inner/', 'inner/b.txt']\n");
  // A file of the folder's name there already: the next zip takes a number.
  std::ofstream((zip.parent_path() / "Shots").string()) << "x";
  EXPECT_EQ(fs::path(QVFileChoosing::archiveFolder(folder + "/Shots", QVFileChoosing::privateTemporaryFolder()).value_or(""))
                .filename(),
            "Shots (1).zip");
  // A zip that cannot be written is not handed over.
  fs::create_directories(folder + "/Blocked");
  fs::create_directories(zip.parent_path() / "Blocked.zip" / "in-the-way");
  EXPECT_TRUE(QVWKWebPopUpViewController::filesForChosenPaths({folder + "/Blocked"}).isEmpty());
}

TEST(WebDownloadProgress, SumsOfUnfinishedTasks) {
  EXPECT_DOUBLE_EQ(QVDownloadControl::progressOf({{false, 100, 50}, {false, 300, 150}}), 0.5);
  EXPECT_DOUBLE_EQ(QVDownloadControl::progressOf({{false, 100, 50}, {true, 300, 0}}), 0.5);
  EXPECT_DOUBLE_EQ(QVDownloadControl::progressOf({{true, 100, 100}}), 0.0);
  EXPECT_DOUBLE_EQ(QVDownloadControl::progressOf({}), 0.0);
}

}  // namespace

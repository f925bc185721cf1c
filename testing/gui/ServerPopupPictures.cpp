// Runs the whole application under an X server against the protocol test
// server, signed in as the user-board fixture's Ida, and saves pictures of
// the tray popup into the folder given as the only argument (run by
// "capture"): her timeline, the hover strip over the bottom bar, the search
// page spinning for "alpha" and then with a binder expanded, and the empty
// timeline once the server has deleted every entry of her binder list.
#include <QApplication>
#include <QCursor>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include <json/value.h>

#include "app/agent/QVSetUpAgentWindowController.h"
#include "app/desktop/QVHotKeys.h"
#include "app/desktop/QtMainLoop.h"
#include "app/popup/QVGlobalSearchResultItem.h"
#include "app/popup/QVSearchBinderCell.h"
#include "app/popup/QVStatusItemPopupTopViewController.h"
#include "app/shell/QVAppAssembly.h"
#include "platform/services/MemorySettingsStore.h"
#include "testing/fakes/FakeAppParts.h"
#include "testing/gui/PictureSteps.h"
#include "testing/server/QvTestServer.h"

namespace {

constexpr int kWaitMs = 20000;
constexpr char kIda[] = "U0000000000000000000010";
// The sequences of Ida's binder list entries in the fixture.
constexpr int kEntries[] = {1, 2, 3, 4, 5, 6};

class AnyKeyGrabs final : public QVHotKeyRegistry {
 public:
  bool registerHotKey(const std::string&, const std::string&, std::function<void()>) override { return true; }
  void unregisterHotKey(const std::string&) override {}
};

bool WaitFor(const char* what, const std::function<bool()>& done) {
  if (QTest::qWaitFor(done, kWaitMs)) return true;
  std::printf("failed: %s\n", what);
  return false;
}

// Time for the rows' pictures and sentences to arrive and paint.
void Settle() { QTest::qWait(700); }

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  qvpictures::SetUpLook();
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
  const QTemporaryDir home;
  setenv("XDG_DATA_HOME", (home.path() + "/data").toLocal8Bit().constData(), 1);
  qvtest::QvTestServer server;
  if (!server.Start(std::string(QV_SOURCE_DIR) + "/testing/server/fixtures/userboards.textproto")) {
    std::printf("failed: no test server\n");
    return 1;
  }
  const std::string url = server.Url("http", "");
  setenv("QV_SERVER_DOMAIN", url.substr(url.find("//") + 2).c_str(), 1);
  // The client speaks plain HTTP and web sockets to it only when told so.
  setenv("QV_ACCEPT_BAD_CERTIFICATES", "1", 1);
  MainLoop::Install(std::make_shared<QtMainLoop>());
  MemorySettingsStore settings;
  AnyKeyGrabs keyGrabs;
  qvfake::CallLog log;
  qvfake::FakeWebContent web{log};
  QVAppAssembly::Options options;
  options.account = {"ida@example.test", "lamarr-1914", false};
  options.acceptBadCertificates = true;  // the server speaks plain HTTP
  options.webContent = &web;
  auto app = std::make_unique<QVAppAssembly>(settings, keyGrabs, std::move(options));
  app->manager().setUp();
  QVAppCore& core = *app->manager().parts().core;
  QVTrayStatusItem& item = app->statusItem();
  if (!WaitFor("online", [&] { return core.currentUserState() == QVAppManager::kUserStateOnline; }) ||
      !WaitFor("the list", [&] { return !item.isRefreshing(); }))
    return 1;
  // The popup opens at the cursor, put where all of it fits on the screen.
  QCursor::setPos(600, 8);
  item.showPopover();
  QVStatusItemPopupTopViewController& header = *item.header();
  QVStatusItemPopupViewController& timeline = *header.mainPopupViewController();
  // The agent's set-up window, which the first sign-in opens once the
  // agent's state has come (after the popup, at times), would hide part of
  // it: closed before each picture.
  const auto save = [&folder, &app](const char* name) {
    if (QWidget* setUp = app->agent().setUpWindow(); setUp && setUp->isVisible()) {
      setUp->close();
      QTest::qWait(100);
    }
    qvpictures::SaveScreen(folder + "/" + name);
  };

  if (!WaitFor("the fixture's rows", [&] { return timeline.topicArray().size() == 5 && item.text() == "7"; }))
    return 1;
  Settle();
  save("server-popup-timeline.png");

  QVTimelineStatusBarView& bar = *timeline.statusbarView();
  bar.mouseMovedTo(bar.clipScreenButton()->geometry().center());
  Settle();
  save("server-popup-hover-strip.png");
  bar.mouseMovedTo({1, 1});

  // The spinner turns from the search's start until its answer, which cannot
  // arrive before the main loop runs again: painted and saved at once.
  header.controlDidBecomeFirstResponder();
  if (!WaitFor("the search page", [&] { return header.showMode() == QVStatusItemPopupTopViewController::kSearch; }))
    return 1;
  header.searchField()->setText("alpha");
  header.startNewSearchQuery();
  item.header()->window()->repaint();
  save("server-popup-search-spinner.png");

  QVGlobalSearchResultViewController& page = *header.globalSearchViewController();
  if (!WaitFor("the search", [&] {
        return page.sectionArray().size() == 2 && !page.sectionArray()[1]->allSubItems.empty();
      }))
    return 1;
  // Budget review matched by its content: expanded into its chat and page.
  const auto& entries = page.sectionArray()[1]->allSubItems;
  const auto found = std::find_if(entries.begin(), entries.end(),
                                  [](const auto& entry) { return entry->title() == "Budget review"; });
  if (found == entries.end()) {
    std::printf("failed: no Budget review\n");
    return 1;
  }
  const std::shared_ptr<QVGlobalSearchResultItem> budget = *found;
  QCoreApplication::processEvents();
  QVGlobalSearchResultTableView& table = *page.resultTableView();
  const int row = static_cast<int>(table.rows().flatRow({1, found - entries.begin()}));
  auto* cell = dynamic_cast<QVSearchBinderCell*>(table.indexWidget(table.model()->index(row, 0)));
  if (cell == nullptr) {
    std::printf("failed: no binder cell\n");
    return 1;
  }
  page.binderExpandButtonClick(cell);
  if (!WaitFor("the expansion", [&] { return budget->state() == QVGlobalSearchResultItem::kStateExpanded; }))
    return 1;
  Settle();
  save("server-popup-search-expanded.png");

  // Back to the timeline; the server deletes each of her entries and pushes
  // the deletions, leaving an account without binders.
  header.cancelSearchButtonClick();
  for (const int sequence : kEntries) {
    const std::string object = std::string("user { id: \"") + kIda + "\" boards { sequence: " +
                               std::to_string(sequence) + " is_deleted: true } }";
    Json::Value body;
    body["object"] = object;
    if (server.Control("POST", "/push", body.toStyledString()) != 200) {
      std::printf("failed: push of entry %d\n", sequence);
      return 1;
    }
  }
  if (!WaitFor("the empty timeline", [&] { return timeline.topicArray().empty() && item.text().empty(); }))
    return 1;
  Settle();
  save("server-popup-timeline-empty.png");

  app.reset();
  unsetenv("QV_SERVER_DOMAIN");
  unsetenv("QV_ACCEPT_BAD_CERTIFICATES");
  return 0;
}

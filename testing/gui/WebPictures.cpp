// Shows the web windows under an X server against the test pages and saves a
// picture of each into the folder given as the only argument (run by
// "capture"): a normal window with its page, the offline banner, a meeting
// window, the downloads popover, a page's open panel with a folder and a file
// picked, and a pop-up browser.
#include <QApplication>
#include <QListView>
#include <QScreen>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "app/desktop/QtMainLoop.h"
#include "app/shell/QVModelEvents.h"
#include "app/web/QVDownloadControl.h"
#include "app/web/QVOpenPanel.h"
#include "app/web/QVWebContentManager.h"
#include "app/web/QVWebContentWindowController.h"
#include "model/common/QVNotificationCenter.h"
#include "testing/QvPeerProcess.h"
#include "testing/fakes/FakeWebServices.h"
#include "testing/gui/PictureSteps.h"

namespace {

// Takes the manager's callbacks and does nothing with them, as no step below waits for one. In
// main it is declared before the manager and so destroyed after it.
class QuietDelegate final : public QVWebContentManagerDelegate {
 public:
  void webContentManagerDidEnterMeet(const std::string&) override {}
  void webContentManagerDidLeaveMeet(const std::string&) override {}
  void webContentManagerDidDidBecomeKey() override {}
  void closeRingWindowWithSessinKey(const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  // Qt WebEngine reads both variables when it starts up, so they have to be set before the
  // application object and the first page exist.
  setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
  setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
  QApplication application(argc, argv);
  qvpictures::SetUpLook();
  MainLoop::Install(std::make_shared<QtMainLoop>());
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
  qvtest::QvPeerProcess pages;
  pages.Start({qvtest::kPython, QV_SOURCE_DIR "/testing/pages/webpages.py"});
  const std::string ports = pages.WaitForLine("PORTS ");
  setenv("QV_SERVER_DOMAIN", ("127.0.0.1:" + ports.substr(0, ports.find(' '))).c_str(), 1);
  setenv("QV_ACCEPT_BAD_CERTIFICATES", "1", 1);  // the pages come over plain HTTP

  qvfake::FakeWebServiceSet fakes;
  fakes.downloads.listed = true;
  QuietDelegate delegate;
  QVWebContentManager manager(
      delegate, fakes.services(),
      [&fakes](QVWebContentWindowControllerDelegate& owner) {
        // The deleter hands the window to the event loop instead of deleting it on the spot, so
        // the last reference may go while one of the window's own handlers is still running.
        return std::shared_ptr<QVWebContentWindowController>(
            new QVWebContentWindowController(owner, nullptr, fakes.services()),
            [](QVWebContentWindowController* window) { window->deleteLater(); });
      },
      [](const std::string&) { return false; });
  // Looks up the front window afresh at each call, so no step keeps a reference of its own. The
  // cast is unchecked: it relies on the factory above, which makes just this concrete class.
  auto normal = [&manager]() -> QVWebContentWindowController& {
    return static_cast<QVWebContentWindowController&>(*manager.workWindowControllers().front());
  };
  // Lives outside the steps because one step creates the panel and the two after it select in it,
  // save it and close it.
  QVOpenPanel* chooser = nullptr;

  manager.openTimeline();
  qvpictures::RunSteps({
      [&] {
        normal().setGeometry(40, 30, 900, 640);
        qvpictures::SaveScreen(folder + "/web-window.png");
        // Posted after the first picture is saved, so that picture has no banner; the next step
        // saves the banner and takes the state back, which keeps it out of the later pictures.
        QVNotificationCenter::defaultCenter().postNotification(QVModelEvents::kNetworkDisconnectedNotification);
      },
      [&] {
        qvpictures::SaveScreen(folder + "/web-offline.png");
        QVNotificationCenter::defaultCenter().postNotification(QVModelEvents::kNetworkConnectedNotification);
        normal().hide();
        manager.startMeet();
      },
      [&] {
        manager.workWindowControllers().back()->meetState();
        static_cast<QVWebContentWindowController&>(*manager.workWindowControllers().back())
            .setGeometry(60, 40, 860, 600);
      },
      [&] {
        qvpictures::SaveScreen(folder + "/web-meeting.png");
        manager.workWindowControllers().back()->orderOut();
        normal().showWindow();
        normal().showDownloadFileListSegmentedControl();
      },
      [&] { normal().downloadControl()->click(); },
      [&] {
        qvpictures::SaveScreen(folder + "/web-downloads.png");
        // The popover may be missing, so it is checked before it is closed; closing it keeps it
        // out of the chooser picture.
        if (normal().downloadControl()->popover()) normal().downloadControl()->popover()->close();
        // A page's open panel in a folder of the user's, a folder and a file
        // picked together.
        const std::string picked = qvtest::MakeTempDir("web-pictures-chooser");
        std::filesystem::create_directories(picked + "/Shots");
        std::ofstream(picked + "/Shots/a.png") << "png";
        std::ofstream(picked + "/note.txt") << "note";
        std::ofstream(picked + "/Budget 2027.xlsx") << "budget";
        chooser = new QVOpenPanel(&normal(), true);
        chooser->setDirectory(QString::fromStdString(picked));
        chooser->show();
      },
      [&] {
        auto* list = chooser->findChild<QListView*>(QStringLiteral("listView"));
        // Rows are counted under the list's root index, so just the entries of the folder on show
        // are compared. Select adds to the selection where ClearAndSelect would replace it, so
        // Shots and note.txt both stay picked and the spreadsheet does not.
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row) {
          const QModelIndex index = list->model()->index(row, 0, list->rootIndex());
          if (index.data().toString() == "Shots" || index.data().toString() == "note.txt")
            list->selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
      },
      [&] {
        qvpictures::SaveScreen(folder + "/web-chooser.png");
        chooser->close();
        QWebEnginePage* page = normal().createWKWebViewWithConfiguration(QWebEngineProfile::defaultProfile());
        page->load(QUrl(QString::fromStdString("http://127.0.0.1:" + ports.substr(0, ports.find(' ')) +
                                               "/latest/#/timeline")));
      },
      [&] {
        qvpictures::SaveScreen(folder + "/web-popup.png");
        manager.closeAllWindow();
        // The windows are deleted through deleteLater, which needs a running event loop, so
        // quitting waits half a second after the close.
        QTimer::singleShot(500, &application, &QApplication::quit);
      },
  }, 2500);
  const int code = QApplication::exec();
  MainLoop::Install(nullptr);
  return code;
}

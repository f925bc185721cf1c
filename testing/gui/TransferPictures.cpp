// Shows the downloads popup under an X server against the test server and
// saves a picture of each state into the folder given as the only argument
// (run by "capture"): a running, a failed and finished downloads together,
// and the empty list.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/desktop/QtMainLoop.h"
#include "app/transfer/QVDownloadFileListViewController.h"
#include "app/transfer/QVDownloadQueue.h"
#include "app/transfer/QVPlistFileManager.h"
#include "testing/QvPeerProcess.h"
#include "testing/gui/PictureSteps.h"
#include "testing/server/QvTestServer.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  qvpictures::SetUpLook();
  MainLoop::Install(std::make_shared<QtMainLoop>());
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
  qvtest::QvTestServer server;
  if (!server.Start()) {
    std::printf("failed: no test server\n");
    return 1;
  }
  const std::string root = qvtest::MakeTempDir("transfer-pictures");
  const std::string downloads = root + "/Downloads";
  std::filesystem::create_directory(downloads);
  std::ofstream(downloads + "/Quarterly report.pdf") << std::string(1500000, 'x');
  std::ofstream(downloads + "/notes.txt") << std::string(900, 'x');
  QVPlistFileManager list(root + "/Plist/DownloadFileList.plist");
  list.addToFileListWithFileName("notes.txt");
  list.addToFileListWithFileName("Quarterly report.pdf");
  list.addToFileListWithFileName("moved away.zip");
  QVDownloadQueue queue(downloads, list);
  // One download cut short (failed, offering a retry), one that never ends.
  server.Control("POST", "/transfers", R"({"mode": "cut", "after": 1000, "times": 1})");
  queue.downloadFileWithURLRequest(server.Url("http", "/downloads/cut?size=100000&disposition=attachment%3Bfilename%3Dslides.key"));
  QVDownloadFileListViewController::Services services;
  services.queue = &queue;
  services.list = &list;
  services.downloadsFolder = downloads;
  QVDownloadFileListViewController* popup = nullptr;

  qvpictures::RunSteps(
      {[&] {
         server.Control("POST", "/transfers", R"({"mode": "stall"})");
         queue.downloadFileWithURLRequest(server.Url("http", "/downloads/stalled?size=100&d=Design%20review.mov"));
       },
       [&] {
         popup = new QVDownloadFileListViewController(nullptr, services);
         popup->move(200, 100);
         popup->show();
       },
       [&] {
         qvpictures::SaveScreen(folder + "/downloads-popup.png");
         delete popup;
         queue.cancelAllTask();
         list.deleteDownloadFileList();
         popup = new QVDownloadFileListViewController(nullptr, services);
         popup->move(200, 100);
         popup->show();
       },
       [&] {
         qvpictures::SaveScreen(folder + "/downloads-popup-empty.png");
         delete popup;
         application.quit();
       }},
      800);
  return application.exec();
}

// Shows the self-upgrade's windows under an X server and saves a picture of
// each into the folder given as the only argument (run by "capture"): the
// progress window mid-download and after a failure, and the upgrade question.
#include <QApplication>
#include <QWidget>

#include "PictureSteps.h"
#include "upgrade/QVManualUpgradeProgressWindowController.h"
#include "upgrade/QVUpgradeWindows.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
  QVUpgradeWindows windows;

  qvpictures::RunSteps(
      {
          [&] {
            windows.showProgressWindow();
            windows.setProgress(0.42);
          },
          [&] {
            qvpictures::SaveScreen(folder + "/upgrade-progress.png");
            windows.showProgressFailure("Upgrade failed!");
          },
          [&] {
            qvpictures::SaveScreen(folder + "/upgrade-failed.png");
            windows.hideProgressWindow();
            // The question is modal: its picture is taken from inside its loop.
            QTimer::singleShot(700, [&] {
              qvpictures::SaveScreen(folder + "/upgrade-prompt.png");
              if (QWidget* alert = QApplication::activeModalWidget()) alert->close();
            });
            windows.askToInstall("Quorvel 7.3 is available, do you want to install the updates now?");
          },
          [&] { QApplication::quit(); },
      },
      700);
  return application.exec();
}

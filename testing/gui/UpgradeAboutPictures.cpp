// Shows the self-upgrade's windows and the About window under an X server and
// saves a picture of each into the folder given as the only argument (run by
// "capture"): the progress window mid-download and after a failure, the
// upgrade question, and About.
#include <QApplication>
#include <QWidget>

#include "PictureSteps.h"
#include "shell/QVAboutWindowController.h"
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
            auto* about = new QVAboutWindowController([](const QUrl&) {});
            about->move(300, 200);
            about->show();
          },
          [&] {
            qvpictures::SaveScreen(folder + "/about.png");
            QApplication::closeAllWindows();
            // The question is modal: its picture is taken from inside its
            // loop, and leaving every loop ends the program.
            QTimer::singleShot(700, [&] {
              qvpictures::SaveScreen(folder + "/upgrade-prompt.png");
              QApplication::exit(0);
            });
            windows.askToInstall("Quorvel 7.3 is available, do you want to install the updates now?");
          },
      },
      700);
  return application.exec();
}

// Shows the shell's windows under an X server and saves a picture of each
// into the folder given as the only argument (run by "capture"): the tray
// popup stand-in, a custom window with its header bar, the quit question and
// the meeting-link question, the login stand-in, and the meeting ring window
// ringing and after Accept.
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>

#include "PictureSteps.h"
#include "fakes/FakeAppParts.h"
#include "notify/QVMeetRingWindowController.h"
#include "shell/QVAppManager.h"
#include "shell/QVLoginStandIn.h"
#include "shell/QVTrayStatusItem.h"
#include "uikit/QVAlertBlocks.h"
#include "uikit/QVColorExtension.h"
#include "uikit/QVCustomWindow.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
  qvfake::FakeAppParts fakes;
  fakes.core.userState = QVAppManager::kUserStateOnline;
  QVAppManager manager(fakes.parts());
  QVTrayStatusItem item(manager);
  QVCustomWindow window;
  QVAlertBlocks* alert = nullptr;
  auto account =
      std::make_shared<QVLoginStandIn::Account>(QVLoginStandIn::Account{"ada@example.test", "", false});
  QVLoginStandIn login(manager, account, [] { return false; });
  QVNotificationUserInfoModel ringRecord("B1", "S1");
  ringRecord.meetName = "Weekly design review";
  QVMeetRingWindowController ring(ringRecord, nullptr, QVMeetRingParts{});

  qvpictures::RunSteps({
      [&] {
        item.setEnable(true);
        item.showPopover();
      },
      [&] {
        qvpictures::SaveScreen(folder + "/tray-popup.png");
        item.hidePopover();
        window.setTitle("Quorvel");
        window.setBackgroundColor(QVColorExtension::quorvelBackgroundColorStyle3());
        window.headerView()->setBackgroundColor(QVColorExtension::quorvelBrandingColor());
        window.resize(480, 300);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(24, 40, 24, 24);
        layout->addWidget(new QLabel("A custom window: the header bar is the blue band across its top."));
        window.move(60, 60);
        window.show();
      },
      [&] {
        qvpictures::SaveScreen(folder + "/custom-window.png");
        alert = QVAlertBlocks::showSheetModalForWindow(
            &window, "Upload or download file is in progress, Do you want to quit?", "",
            QVAlertBlocks::kWarning, {"Quit", "Cancel"}, nullptr);
      },
      [&] {
        qvpictures::SaveScreen(folder + "/quit-alert.png");
        alert->done(0);
        alert = QVAlertBlocks::showSheetModalForWindow(&window, "Do you want to join the Meet?", "",
                                                       QVAlertBlocks::kWarning, {"Join", "Cancel"}, nullptr);
      },
      [&] {
        qvpictures::SaveScreen(folder + "/meeting-question.png");
        alert->done(0);
        window.hide();
        login.showWindow();
        login.window()->move(60, 60);
      },
      [&] {
        qvpictures::SaveScreen(folder + "/login-stand-in.png");
        login.close();
        ring.showMeetRingWindow();
        ring.move(60, 60);
      },
      [&] {
        qvpictures::SaveScreen(folder + "/ring-window.png");
        ring.acceptButtonClick();
      },
      [&] {
        qvpictures::SaveScreen(folder + "/ring-window-accepted.png");
        ring.close();
        application.quit();
      },
  }, 700);
  return application.exec();
}

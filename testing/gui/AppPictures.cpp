// Shows the shell's windows under an X server and saves a picture of each
// into the folder given as the only argument (run by "capture"): the tray
// popup stand-in, a custom window with its header bar, the quit question and
// the meeting-link question, and the login stand-in.
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>

#include "fakes/FakeAppParts.h"
#include "shell/QVAppManager.h"
#include "shell/QVLoginStandIn.h"
#include "shell/QVTrayStatusItem.h"
#include "uikit/QVAlertBlocks.h"
#include "uikit/QVColorExtension.h"
#include "uikit/QVCustomWindow.h"

namespace {

void Save(const QString& path) {
  const QPixmap picture = QGuiApplication::primaryScreen()->grabWindow(0);
  std::printf("%s %s\n", picture.save(path) ? "saved" : "failed", path.toLocal8Bit().constData());
}

// Runs the steps one after another, each given time to paint.
void RunSteps(std::vector<std::function<void()>> steps, size_t next = 0) {
  if (next >= steps.size()) return;
  QTimer::singleShot(700, [steps = std::move(steps), next]() mutable {
    steps[next]();
    RunSteps(std::move(steps), next + 1);
  });
}

}  // namespace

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

  RunSteps({
      [&] {
        item.setEnable(true);
        item.showPopover();
      },
      [&] {
        Save(folder + "/tray-popup.png");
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
        Save(folder + "/custom-window.png");
        alert = QVAlertBlocks::showSheetModalForWindow(
            &window, "Upload or download file is in progress, Do you want to quit?", "",
            QVAlertBlocks::kWarning, {"Quit", "Cancel"}, nullptr);
      },
      [&] {
        Save(folder + "/quit-alert.png");
        alert->done(0);
        alert = QVAlertBlocks::showSheetModalForWindow(&window, "Do you want to join the Meet?", "",
                                                       QVAlertBlocks::kWarning, {"Join", "Cancel"}, nullptr);
      },
      [&] {
        Save(folder + "/meeting-question.png");
        alert->done(0);
        window.hide();
        login.showWindow();
        login.window()->move(60, 60);
      },
      [&] {
        Save(folder + "/login-stand-in.png");
        login.close();
        application.quit();
      },
  });
  return application.exec();
}

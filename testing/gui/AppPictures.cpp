// Shows the shell's windows under an X server and saves a picture of each
// into the folder given as the only argument (run by "capture"): the tray
// popup as a window (Xvfb has no tray host) with the main menu in its bar and
// with a menu of the bar open, its options menu carrying the main menu, the
// popup opened at the pointer in the screen's lower right corner, a
// custom window with its header bar, the quit question and
// the meeting-link question, the login stand-in, the meeting ring window
// ringing and after Accept, and the agent set-up window light, with folders,
// with an error and dark.
#include <QApplication>
#include <QCheckBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>

#include "app/agent/QVAgentManager.h"
#include "app/agent/QVSetUpAgentWindowController.h"
#include "app/meet/QVMeetRingWindowController.h"
#include "app/popup/QVStatusItemPopupTopViewController.h"
#include "app/shell/QVAppManager.h"
#include "app/shell/QVLoginStandIn.h"
#include "app/shell/QVMainMenu.h"
#include "app/shell/QVTrayStatusItem.h"
#include "app/uikit/QVAlertBlocks.h"
#include "app/uikit/QVColorExtension.h"
#include "app/uikit/QVCustomWindow.h"
#include "platform/services/MemorySettingsStore.h"
#include "platform/services/SecretStore.h"
#include "testing/fakes/FakeAppParts.h"
#include "testing/gui/PictureSteps.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  qvpictures::SetUpLook();
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
  qvfake::FakeAppParts fakes;
  fakes.core.userState = QVAppManager::kUserStateOnline;
  QVAppManager manager(fakes.parts());
  QVTrayStatusItem item(manager);
  QVMainMenu mainMenu(manager, [&fakes] { return fakes.core.userState; });
  manager.parts().statusItem = &item;
  item.setMainMenu(&mainMenu);
  // The options menu's submenu of a title.
  const auto optionsSubmenu = [&item](const QString& title) -> QMenu* {
    for (QAction* action : item.header()->optionsMenu()->actions()) {
      if (action->menu() && action->text() == title) return action->menu();
    }
    return nullptr;
  };
  QVCustomWindow window;
  QVAlertBlocks* alert = nullptr;
  auto account =
      std::make_shared<QVLoginStandIn::Account>(QVLoginStandIn::Account{"ada@example.test", "", false});
  QVLoginStandIn login(manager, account, [] { return false; });
  QVNotificationUserInfoModel ringRecord("B1", "S1");
  ringRecord.meetName = "Weekly design review";
  QVMeetRingWindowController ring(ringRecord, nullptr, QVMeetRingParts{});
  MemorySettingsStore agentSettings;
  MemorySecretStore agentSecrets;
  QVRemoteAgent remoteAgent(agentSettings, agentSecrets);
  const std::shared_ptr<QVAgentManager> agentManager = QVAgentManager::make(remoteAgent, "KOAGENTPICTURE");
  std::weak_ptr<QVAgentManagerDelegate> setUpReports;
  std::unique_ptr<QVSetUpAgentWindowController> setUp;
  const auto makeSetUp = [&](bool dark) {
    QVSetUpAgentWindowController::Parts parts;
    parts.loginName = "ada";
    parts.darkMode = dark;
    parts.chooseFolders = [] {
      return std::optional<std::vector<std::string>>({"/home/ada/Projects", "/home/ada/Photos"});
    };
    parts.startAgent = [&setUpReports](const std::string&, const std::string&,
                                       const std::weak_ptr<QVAgentManagerDelegate>& reports) {
      setUpReports = reports;
    };
    setUp = std::make_unique<QVSetUpAgentWindowController>(remoteAgent, std::move(parts));
    setUp->move(60, 60);
    setUp->show();
  };

  qvpictures::RunSteps({
      [&] {
        item.setEnable(true);
        // Started again: without a tray host the popup comes as a window.
        manager.applicationReOpen();
        item.popover()->move(60, 60);
      },
      [&] {
        qvpictures::SaveScreen(folder + "/popup-window.png");
        QMenuBar* bar = item.menuBar();
        bar->setActiveAction(bar->actions()[1]);
      },
      [&] {
        qvpictures::SaveScreen(folder + "/popup-window-file-menu.png");
        item.menuBar()->actions()[1]->menu()->hide();
        QMenuBar* bar = item.menuBar();
        bar->setActiveAction(bar->actions()[2]);
      },
      [&] {
        // The Edit menu with its Transformations open beside it.
        QMenu* edit = item.menuBar()->actions()[2]->menu();
        for (QAction* action : edit->actions()) {
          if (action->text() != "Transformations") continue;
          edit->setActiveAction(action);
          action->menu()->popup(edit->mapToGlobal(edit->actionGeometry(action).topRight()));
        }
      },
      [&] {
        qvpictures::SaveScreen(folder + "/popup-window-edit-menu.png");
        for (QAction* action : item.menuBar()->actions()[2]->menu()->actions()) {
          if (action->menu()) action->menu()->hide();
        }
        item.menuBar()->actions()[2]->menu()->hide();
        QMenu* menu = item.header()->optionsMenu();
        const QWidget* button = menu->parentWidget();
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
      },
      [&] {
        QMenu* menu = item.header()->optionsMenu();
        optionsSubmenu("Quorvel")->popup(menu->geometry().topRight() + QPoint(0, 120));
      },
      [&] {
        qvpictures::SaveScreen(folder + "/popup-options-menu.png");
        optionsSubmenu("Quorvel")->hide();
        item.header()->optionsMenu()->hide();
        item.hidePopover();
        // Opened at the pointer in the screen's lower right corner: above it
        // and to its left, whole on the screen.
        QCursor::setPos(QGuiApplication::primaryScreen()->availableGeometry().bottomRight() - QPoint(40, 30));
        item.showPopover();
      },
      [&] {
        qvpictures::SaveScreen(folder + "/popup-at-pointer.png");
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
        alert = QVAlertBlocks::showSheetModalForWindow(&window, "Do you want to join the Meet?",
                                                       "Weekly design review", QVAlertBlocks::kWarning,
                                                       {"Join", "Cancel"}, nullptr);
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
        makeSetUp(false);
      },
      [&] {
        qvpictures::SaveScreen(folder + "/agent-setup.png");
        setUp->checkBox()->click();
        setUp->specificFoldersButtonClick();
        setUp->pathAddButtonClick();
      },
      [&] {
        qvpictures::SaveScreen(folder + "/agent-setup-folders.png");
        setUp->accessCodeTextField()->setText("1234");
        setUp->doneButtonClick();
        if (const auto reports = setUpReports.lock())
          reports->agentManagerStartAgentFailed(*agentManager, 0, "The agent could not be started: the server refused it.");
      },
      [&] {
        qvpictures::SaveScreen(folder + "/agent-setup-error.png");
        setUp.reset();
        QApplication::setPalette(qvpictures::DarkPalette());
        makeSetUp(true);
        setUp->checkBox()->click();
      },
      [&] {
        qvpictures::SaveScreen(folder + "/agent-setup-dark.png");
        setUp.reset();
        application.quit();
      },
  }, 700);
  return application.exec();
}

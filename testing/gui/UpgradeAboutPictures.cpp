// Shows the self-upgrade's windows, the About, server-settings and
// preferences windows under an X server and saves a picture of each into the
// folder given as the only argument (run by "capture"): the progress window
// mid-download and after a failure, the meeting plug-in's progress window
// mid-download, About, the server settings, the three
// preference tabs (with a linked agent sharing two folders, and two stored
// shortcuts the hot keys leave ungrabbed), My Account where no autostart
// entry can be written, and the upgrade question.
#include <QApplication>
#include <QWidget>

#include <QStandardPaths>
#include <QTabWidget>

#include "app/desktop/QVHotKeys.h"
#include "app/meet/QVMeetPluginUpgradeController.h"
#include "app/settings/QVAboutWindowController.h"
#include "app/settings/QVPreferencesWindowController.h"
#include "app/settings/QVServerSettingWindowController.h"
#include "app/settings/QVSeverManager.h"
#include "app/upgrade/QVManualUpgradeProgressWindowController.h"
#include "app/upgrade/QVUpgradeWindows.h"
#include "platform/services/MemorySettingsStore.h"
#include "testing/gui/PictureSteps.h"

namespace {

// A linked agent that shares two folders; requests go nowhere.
class PictureAgent final : public QVPreferencesAgent {
 public:
  bool isRegistered() const override { return true; }
  std::optional<std::string> name() const override { return "Ada's workstation"; }
  std::optional<std::string> accessCode() const override { return "2718"; }
  void startAgent(const std::string&, const std::string&) override {}
  void updatePassward(const std::string&) override {}
  void updateName(const std::string&) override {}
  void unregisterAgent() override {}
  std::vector<QVRemoteAgent::Folder> folders() const override {
    return {{"Documents", "/home/ada/Documents"}, {"Designs", "/home/ada/work/Designs"}};
  }
  bool selectedAllFolder() const override { return false; }
  void setSelectedAllFolder(bool) override {}
  void setFolders(const std::vector<QVRemoteAgent::Folder>&) override {}
  void removeFolders() override {}
  void clearAll() override {}
};

// The desktop's grabs: every combination can be taken.
class PictureGrabs final : public QVHotKeyRegistry {
 public:
  bool registerHotKey(const std::string&, const std::string&, std::function<void()>) override { return true; }
  void unregisterHotKey(const std::string&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  qvpictures::SetUpLook();
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
  QVUpgradeWindows windows;
  QVManualUpgradeProgressWindowController pluginWindow;
  QVSeverManager serverSettings(QStandardPaths::writableLocation(QStandardPaths::TempLocation).toStdString() +
                                "/qv-pictures-" + std::to_string(QCoreApplication::applicationPid()));
  PictureAgent agent;
  MemorySettingsStore shortcuts;
  shortcuts.setString("recordScreen", "Ctrl+Shift+A");
  shortcuts.setString("meet", "Ctrl+Alt+M");
  // What an older version let the user store: left ungrabbed.
  shortcuts.setString("clipScreen", "Ctrl+C");
  shortcuts.setString("uploadFile", "Ctrl+W");
  PictureGrabs grabs;
  QVHotKeys hotKeys(grabs, shortcuts,
                    {{QVHotKeys::kClipScreen, {}},
                     {QVHotKeys::kMeet, {}},
                     {QVHotKeys::kRecordScreen, {}},
                     {QVHotKeys::kUploadFile, {}}},
                    {"Ctrl+Q", "Ctrl+W"});
  QVPreferencesWindowController* preferences = nullptr;
  // The window on the agent and the shortcuts; block: why no autostart
  // entry can be written (none: one can).
  const auto openPreferences = [&](std::optional<QVAgentInformation::LaunchAtLoginBlock> block) {
    QVPreferencesWindowController::Parts parts;
    parts.agent = &agent;
    parts.currentUser = [] { return QVPreferencesWindowController::User{"Ada Lovelace", "ada@example.test", "ada"}; };
    parts.fetchProfilePicturePath = [](std::function<void(const std::string&)> done) { done(""); };
    parts.installed = true;
    parts.launchAtLoginBlock = [block] { return block; };
    parts.startupMode = [] { return 1; };
    parts.storedShortcut = [&hotKeys](const std::string& keyPath) { return hotKeys.stored(keyPath); };
    preferences = new QVPreferencesWindowController(std::move(parts));
    preferences->setAttribute(Qt::WA_DeleteOnClose);
    preferences->move(200, 100);
    preferences->show();
  };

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
            // As the plug-in's check shows it to a waiting caller.
            pluginWindow.showWindowWithAnimation();
            pluginWindow.showMessage(QString::fromStdString(QVMeetPluginUpgradeController::progressText()));
            pluginWindow.setProgress(0.65);
          },
          [&] {
            qvpictures::SaveScreen(folder + "/plugin-progress.png");
            pluginWindow.hide();
            auto* about = new QVAboutWindowController([](const QUrl&) {});
            about->move(300, 200);
            about->show();
          },
          [&] {
            qvpictures::SaveScreen(folder + "/about.png");
            QApplication::closeAllWindows();
            auto* settings = new QVServerSettingWindowController(serverSettings, [] {});
            settings->move(200, 150);
            settings->show();
          },
          [&] {
            qvpictures::SaveScreen(folder + "/server-settings.png");
            QApplication::closeAllWindows();
            openPreferences(std::nullopt);
          },
          [&] {
            qvpictures::SaveScreen(folder + "/preferences-account.png");
            preferences->tabView()->setCurrentIndex(QVPreferencesRules::kRemoteAgent);
          },
          [&] {
            qvpictures::SaveScreen(folder + "/preferences-agent.png");
            preferences->tabView()->setCurrentIndex(QVPreferencesRules::kShortcuts);
          },
          [&] {
            qvpictures::SaveScreen(folder + "/preferences-shortcuts.png");
            QApplication::closeAllWindows();
            // A umask of 002 made the autostart folder 0775.
            openPreferences(QVAgentInformation::LaunchAtLoginBlock{
                QVAgentInformation::LaunchAtLoginBlock::kAutostartFolder, "/home/ada/.config/autostart"});
          },
          [&] {
            qvpictures::SaveScreen(folder + "/preferences-account-no-autostart.png");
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

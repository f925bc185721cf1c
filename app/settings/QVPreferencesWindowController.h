// The preferences window: My Account (the user, launch at login, Log Out),
// Remote Agent (link this computer as a file agent with a name, an access
// code and the folders it serves; update or unlink it) and Shortcuts (four
// global key combinations, each in a recorder; the hot keys store what they
// accept, and the page says why they refuse one, and why a stored one is not
// grabbed). The bottom buttons' titles are the window's mode.
// Any name and any access code, an empty code included, are passed on as
// typed. Main thread; the agent, settings and every part must outlive it.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/agent/QVRemoteAgent.h"
#include "app/config/QVAgentInformation.h"
#include "app/desktop/QVHotKeys.h"
#include "app/settings/QVPreferencesRules.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidget;
class QVAvatarImageView;
class QVShortcutRecorder;

// The file agent as the window drives it: the agent manager's state and
// requests, and the agent's stored folder settings. A request's result comes
// back through the window's agentManager... methods.
class QVPreferencesAgent {
 public:
  virtual ~QVPreferencesAgent() = default;
  virtual bool isRegistered() const = 0;
  virtual std::optional<std::string> name() const = 0;
  virtual std::optional<std::string> accessCode() const = 0;
  virtual void startAgent(const std::string& name, const std::string& accessCode) = 0;
  virtual void updatePassward(const std::string& accessCode) = 0;
  virtual void updateName(const std::string& name) = 0;
  virtual void unregisterAgent() = 0;
  virtual std::vector<QVRemoteAgent::Folder> folders() const = 0;
  virtual bool selectedAllFolder() const = 0;
  virtual void setSelectedAllFolder(bool all) = 0;
  virtual void setFolders(const std::vector<QVRemoteAgent::Folder>& folders) = 0;
  virtual void removeFolders() = 0;
  // The stored agent settings and the agent information forget the agent.
  virtual void clearAll() = 0;
};

class QVPreferencesWindowController : public QWidget {
 public:
  struct User {
    std::string name;
    std::string email;
    std::string loginName;
  };
  struct Parts {
    QVPreferencesAgent* agent = nullptr;
    std::function<User()> currentUser;
    // Answers the path of the user's largest picture (empty: none).
    std::function<void(std::function<void(const std::string& path)>)> fetchProfilePicturePath;
    std::function<bool()> uploadIsRunning;
    std::function<void()> cancelAllUploadTasks;
    std::function<bool()> isInMeet;
    // The organisation's word for a meeting, read when a text needs it (the
    // organisation may change it while the window is open).
    std::function<std::string()> meetWord = [] { return std::string("Meet"); };
    std::function<void()> logout;
    // A modal question with these buttons; the first answers 1000.
    std::function<int64_t(const std::string& question, const std::vector<std::string>& buttons)> askModal;
    // Launch at login, for an installed program: mode 1 on, 0 off. Where no
    // autostart entry can be written the box shows off and disabled, with
    // the reason beside it, whatever mode is stored.
    bool installed = false;
    std::function<std::optional<QVAgentInformation::LaunchAtLoginBlock>()> launchAtLoginBlock;
    std::function<int32_t()> startupMode;
    std::function<void(int32_t)> setStartupMode;
    // The stored shortcuts as the hot keys take them, and who stores a
    // recorded one (both by key path; empty: cleared).
    std::function<QVHotKeys::Stored(const std::string& keyPath)> storedShortcut;
    std::function<QVHotKeys::Change(const std::string& keyPath, const std::string& combination)> setShortcut;
    // The folders the user picks (several at a time); none when cancelled.
    std::function<std::optional<std::vector<std::string>>()> chooseFolders;
    // The window is closing (the manager drops it then).
    std::function<void()> windowWillClose;
  };

  explicit QVPreferencesWindowController(Parts parts);

  void updateUserProfile();
  void selectTab(QVPreferencesRules::Tab tab);
  void fetchWindowHeight(int height);

  // ---- actions ----
  void autoStartCheckBoxClick();
  void rightButtonClick();
  void leftButtonClick();
  void allFolderClick();
  void specificFolderClick();
  void addButtonClick();
  void removeButtonClick();
  void foldersApplyButtonClick();
  void controlTextDidChange();
  void tableViewSelectionDidChange();

  // ---- the agent manager's results ----
  void agentManagerStartAgentSuccess(const std::string& name);
  void agentManagerStartAgentFailed(const std::string& message);
  // stopped: a stop (not an unregistration), which clears the stored settings too.
  void agentManagerUnlinkSuccess(bool stopped);
  void agentManagerUnlinkFailed(const std::string& message);
  void agentManagerUpdateSuccess();
  void agentManagerUpdateFailed(const std::string& message);

  QTabWidget* tabView() const { return tabView_; }
  QPushButton* leftButton() const { return leftButton_; }
  QPushButton* rightButton() const { return rightButton_; }
  QCheckBox* autoStartCheckBox() const { return autoStartCheckBox_; }
  // Why the box is disabled; hidden when it is not.
  QLabel* autoStartReason() const { return autoStartReason_; }
  QVAvatarImageView* userAvatarImageView() const { return userAvatarImageView_; }
  QLabel* userNameTextField() const { return userNameTextField_; }
  QLabel* userEmailTextField() const { return userEmailTextField_; }
  QLineEdit* agentNewNameTextField() const { return agentNewNameTextField_; }
  QLineEdit* passwardTextField() const { return passwardTextField_; }
  QRadioButton* allFoldersButtonCell() const { return allFoldersButtonCell_; }
  QRadioButton* specificFoldersButtonCell() const { return specificFoldersButtonCell_; }
  QTableWidget* folderTableView() const { return folderTableView_; }
  QPushButton* addButton() const { return addButton_; }
  QPushButton* removeButton() const { return removeButton_; }
  QVShortcutRecorder* shortcutEdit(size_t index) const { return shortcutEdits_[index]; }
  // Why a stored shortcut is not grabbed, a line for each such field (named
  // by its label), and in a field that records why the combination just
  // pressed was refused (until the recording ends); empty when neither.
  QLabel* shortcutMessage() const { return shortcutMessage_; }
  const std::vector<QVRemoteAgent::Folder>& foldersContentArray() const { return folders_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QWidget* buildMyAccount();
  QWidget* buildRemoteAgent();
  QWidget* buildShortcuts();
  // Why the hot keys refused a combination; empty when stored.
  static std::string shortcutRefusal(QVHotKeys::Change change, const std::string& combination);
  static std::string launchAtLoginReason(const QVAgentInformation::LaunchAtLoginBlock& block);
  void showShortcutMessage();
  void fitToPage(QVPreferencesRules::Tab tab);
  void loadAgentState();
  void showUnlinkedAgent();
  QVPreferencesRules::Agent agentValues() const;
  void showSheet(const std::string& format, const std::string& message);
  void setButton(QPushButton* button, const std::string& title);

  Parts parts_;
  std::vector<QVRemoteAgent::Folder> folders_;
  QTabWidget* tabView_ = nullptr;
  QPushButton* leftButton_ = nullptr;
  QPushButton* rightButton_ = nullptr;
  QCheckBox* autoStartCheckBox_ = nullptr;
  QLabel* autoStartReason_ = nullptr;
  QVAvatarImageView* userAvatarImageView_ = nullptr;
  QLabel* userNameTextField_ = nullptr;
  QLabel* userEmailTextField_ = nullptr;
  QLineEdit* agentNewNameTextField_ = nullptr;
  QLineEdit* passwardTextField_ = nullptr;
  QRadioButton* allFoldersButtonCell_ = nullptr;
  QRadioButton* specificFoldersButtonCell_ = nullptr;
  QTableWidget* folderTableView_ = nullptr;
  QPushButton* addButton_ = nullptr;
  QPushButton* removeButton_ = nullptr;
  QVShortcutRecorder* shortcutEdits_[4] = {};
  // Why the combination pressed in a field that records was refused.
  std::string shortcutRefusals_[4];
  QLabel* shortcutMessage_ = nullptr;
};

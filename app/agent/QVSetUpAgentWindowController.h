// The window that offers, after sign-in, to make this computer a file agent:
// an enable box, the computer's name, an optional access code, and all
// folders or a list of specific ones. Folder choices reach the settings at
// once; Done marks the offer as answered and, with the box on, starts the
// agent under a progress cover, closing on success and showing the failure's
// text otherwise. The access code goes only to the agent's start (which keeps
// it in the Secret Service); it is never logged. Main thread; the settings
// must outlive the window.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/agent/QVAgentManagerDelegate.h"
#include "app/agent/QVRemoteAgent.h"
#include "app/uikit/QVProgressCoverView.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QVBackgroundColorView;

class QVSetUpAgentWindowController final : public QWidget {
 public:
  struct Parts {
    // Starts the agent with a name and an access code (empty: none),
    // reporting to the delegate.
    std::function<void(const std::string& name, const std::string& passcode,
                       const std::weak_ptr<QVAgentManagerDelegate>& delegate)>
        startAgent;
    // The folders the user picks (several at a time); none when cancelled.
    std::function<std::optional<std::vector<std::string>>()> chooseFolders;
    // Done was pressed: the window is not offered again until sign-out.
    std::function<void()> setDisableRemoteAgentWindow;
    // The window closed after Done.
    std::function<void()> finished;
    // The user's login name, for the default computer name.
    std::string loginName;
    bool darkMode = false;
  };

  QVSetUpAgentWindowController(QVRemoteAgent& remoteAgent, Parts parts);
  ~QVSetUpAgentWindowController() override;

  // "<login name>'s computer".
  std::string defaultComputerName() const;

  void checkBoxClick();
  void allFoldersButtonClick();
  void specificFoldersButtonClick();
  void pathAddButtonClick();
  void pathRemoveButtonClick();
  void doneButtonClick();
  // Stores the folder choice in the settings.
  void modifyFolder();

  QCheckBox* checkBox() const { return checkBox_; }
  QLineEdit* computerNameTextField() const { return computerNameTextField_; }
  QLineEdit* accessCodeTextField() const { return accessCodeTextField_; }
  QRadioButton* allFoldersButtonCell() const { return allFoldersButtonCell_; }
  QRadioButton* specificFoldersButtonCell() const { return specificFoldersButtonCell_; }
  QTableWidget* pathTableView() const { return pathTableView_; }
  QPushButton* pathAddButton() const { return pathAddButton_; }
  QPushButton* pathRemoveButton() const { return pathRemoveButton_; }
  QPushButton* doneButton() const { return doneButton_; }
  QLabel* errorTextField() const { return errorTextField_; }
  QVProgressCoverView* progressCoverView() const { return progressCoverView_.data(); }
  const std::vector<QVRemoteAgent::Folder>& foldersContentArray() const { return folders_; }

 private:
  struct Reports;

  void buildWindow();
  void fillFolderTable();
  void startFailed(const std::string& message);
  void startSucceeded();

  QVRemoteAgent& remoteAgent_;
  Parts parts_;
  std::vector<QVRemoteAgent::Folder> folders_;
  std::shared_ptr<Reports> reports_;
  QVBackgroundColorView* toolbarView_ = nullptr;
  QVBackgroundColorView* backgroundView_ = nullptr;
  QCheckBox* checkBox_ = nullptr;
  QLineEdit* computerNameTextField_ = nullptr;
  QLineEdit* accessCodeTextField_ = nullptr;
  QRadioButton* allFoldersButtonCell_ = nullptr;
  QRadioButton* specificFoldersButtonCell_ = nullptr;
  QTableWidget* pathTableView_ = nullptr;
  QPushButton* pathAddButton_ = nullptr;
  QPushButton* pathRemoveButton_ = nullptr;
  QPushButton* doneButton_ = nullptr;
  QLabel* errorTextField_ = nullptr;
  QPointer<QVProgressCoverView> progressCoverView_;
  // Done asked for a start that has not been answered: a second Done (its
  // Return key under the cover) asks for none, and of the answers (the start
  // is answered again at each later success) only the first one counts.
  bool starting_ = false;
};

// The server-settings window: the six endpoints of the shared server
// settings, each in its field, and a Save button that stores what was typed
// (an emptied field keeps its value; nothing else is checked), saves the
// file, closes the window and restarts the core. Deletes itself when closed.
// Main thread; the settings must outlive it.
#pragma once

#include <QWidget>
#include <functional>

class QLineEdit;
class QPushButton;
class QVSeverManager;

class QVServerSettingWindowController : public QWidget {
 public:
  // restartCore: the application manager's reset, run after the window closed.
  QVServerSettingWindowController(QVSeverManager& settings, std::function<void()> restartCore);

  void saveBtnClicked();

  QLineEdit* domainUrlTextField() const { return fields_[0]; }
  QLineEdit* domainWSSTextField() const { return fields_[1]; }
  QLineEdit* emailDomainTextField() const { return fields_[2]; }
  QLineEdit* webApiVersionTextField() const { return fields_[3]; }
  QLineEdit* srcDomainCNTextField() const { return fields_[4]; }
  QLineEdit* srcDomainUSTextField() const { return fields_[5]; }
  QPushButton* saveButton() const { return saveButton_; }

 private:
  QVSeverManager& settings_;
  std::function<void()> restartCore_;
  // In the settings' order: domain URL, web socket, e-mail domain, web API
  // version, CN and US resource hosts.
  QLineEdit* fields_[6];
  QPushButton* saveButton_;
};

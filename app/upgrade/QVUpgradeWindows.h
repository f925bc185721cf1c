// The upgrade driver's windows on screen: the progress window, made at first
// use and kept, and the application-modal alerts. Main thread.
#pragma once

#include <memory>

#include "app/upgrade/QVAutoUpgradeController.h"

class QVManualUpgradeProgressWindowController;

class QVUpgradeWindows final : public QVUpgradeViews {
 public:
  QVUpgradeWindows();
  ~QVUpgradeWindows() override;

  bool isProgressWindowVisible() const override;
  void showProgressWindow() override;
  void hideProgressWindow() override;
  void setProgress(double fraction) override;
  void showProgressFailure(const std::string& message) override;
  int64_t askToInstall(const std::string& informativeText) override;
  void showModalMessage(const std::string& message, const std::string& title) override;

  QVManualUpgradeProgressWindowController& progressWindow();

 private:
  std::unique_ptr<QVManualUpgradeProgressWindowController> progressWindow_;
};

// Drives the self-upgrade for the user: the one automatic check at start, the
// check the user asks for, and the choice between installing at once, asking
// and staying silent. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "app/upgrade/QVUpgradeSession.h"

// The application manager, as the driver tells it.
class QVAutoUpgradeControllerDelegate {
 public:
  virtual ~QVAutoUpgradeControllerDelegate() = default;
  // A manual check found an update that is being downloaded.
  virtual void autoUpgradeControllerNeedUpdate(bool need) = 0;
  virtual void autoUpgradeControllerUpgradeFailed(const std::string& description) = 0;
};

// The windows the driver shows: the manual-upgrade progress window and the
// modal alerts. Tests give a recording fake.
class QVUpgradeViews {
 public:
  virtual ~QVUpgradeViews() = default;
  virtual bool isProgressWindowVisible() const = 0;
  // Shows the window, fading in.
  virtual void showProgressWindow() = 0;
  // Shows the close button, stops the indicator and orders the window out.
  virtual void hideProgressWindow() = 0;
  virtual void setProgress(double fraction) = 0;
  // The window (shown when hidden) says message, offers its close button and
  // stops its indicator.
  virtual void showProgressFailure(const std::string& message) = 0;
  // The upgrade question; the pressed button's code (1000 for the first).
  virtual int64_t askToInstall(const std::string& informativeText) = 0;
  virtual void showModalMessage(const std::string& message, const std::string& title) = 0;
};

// What the driver reads and writes outside the session.
struct QVUpgradeEnvironment {
  std::string displayName;
  std::string runningVersion;
  std::function<std::string()> skipVersion;
  std::function<void(const std::string&)> setSkipVersion;
  // A screen recording or clip is under way: no question then.
  std::function<bool()> screenIsWorking;
};

class QVAutoUpgradeController final : public QVUpgradeSessionDelegate {
 public:
  // A new session that reports to the given delegate; none when it cannot work.
  using SessionFactory = std::function<std::unique_ptr<QVUpgradeSession>(QVUpgradeSessionDelegate&)>;

  // "views" and "delegate" must outlive the controller.
  QVAutoUpgradeController(SessionFactory factory, QVUpgradeViews& views, QVAutoUpgradeControllerDelegate& delegate,
                          QVUpgradeEnvironment environment);

  void startAutoUpgrade();
  void startManualUprgade();
  // The answer to the question: install now (true) or later.
  bool updatePackage(bool install);

  bool isManual() const { return isManual_; }
  bool isUpgrading() const { return isUpgrading_; }
  uint32_t lastCount() const { return lastCount_; }
  QVUpgradeSession* upgradeSession() const { return upgradeSession_.get(); }

  void upgradeSessionDidChangeState(QVUpgradeSession& session, int state) override;
  void upgradeSessionNeedUpdate(QVUpgradeSession& session, bool need) override;
  void upgradeSessionDidChangeProgress(QVUpgradeSession& session, double fraction) override;
  void upgradeSessionWantsToInstallUpdate(QVUpgradeSession& session, const std::string& version) override;
  void upgradeSessionDidFail(QVUpgradeSession& session, int code, const std::string& description) override;
  void upgradeSessionDidFinishUpdate(QVUpgradeSession& session, bool finished) override;
  void upgradeSessionDownloadFailed(QVUpgradeSession& session, const std::string& description) override;

  static constexpr int64_t kInstall = 1000;
  static constexpr int64_t kRemindLater = 1001;

 private:
  void hideProgressWindowIfVisible();
  void failed(const std::string& description);
  static uint32_t now();

  SessionFactory factory_;
  QVUpgradeViews& views_;
  QVAutoUpgradeControllerDelegate& delegate_;
  QVUpgradeEnvironment environment_;
  uint32_t lastCount_ = 0;
  bool isManual_ = false;
  bool isUpgrading_ = false;
  std::unique_ptr<QVUpgradeSession> upgradeSession_;
};

/*
 * Turns the messages of an upgrade session into windows, a question or silence. A start method
 * asks the session for a check, and the session reports back through the upgradeSession callbacks.
 * These branch on isManual_: a manual run shows its progress and outcome and installs without
 * asking, while an automatic one shows nothing until a package is ready. isUpgrading_ spans the
 * time from the check to its outcome and keeps a manual press from starting a second check.
 */
#include "app/upgrade/QVAutoUpgradeController.h"

#include <chrono>

#include "app/installer/QVVersionCompare.h"
#include "app/text/QVLocalizedString.h"
#include "app/text/QVStringExtension.h"
#include "base/QvTracerClient.h"

// upgradeSession_ is declared last, so the factory receives a controller whose other members are
// already set, and the session is destroyed before them.
QVAutoUpgradeController::QVAutoUpgradeController(SessionFactory factory, QVUpgradeViews& views,
                                                 QVAutoUpgradeControllerDelegate& delegate,
                                                 QVUpgradeEnvironment environment)
    : factory_(std::move(factory)), views_(views), delegate_(delegate), environment_(std::move(environment)),
      lastCount_(now()), upgradeSession_(factory_(*this)) {}

uint32_t QVAutoUpgradeController::now() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

void QVAutoUpgradeController::startAutoUpgrade() {
  if (!upgradeSession_) return;
  upgradeSession_->setIsManualUpgrade(false);
  if (upgradeSession_->state() != QVUpgradeSession::kIdle) return;
  // Nothing to offer an installation that never upgrades itself.
  if (upgradeSession_->installRefusal()) return;
  isManual_ = false;
  isUpgrading_ = true;
  lastCount_ = now();
  upgradeSession_->checkForUpdate();
}

void QVAutoUpgradeController::startManualUprgade() {
  // A package that is ready, for example one the user chose to skip earlier, is installed at once
  // without another check.
  if (upgradeSession_ && upgradeSession_->state() == QVUpgradeSession::kReadyToInstall) {
    upgradeSession_->installUpdate();
    return;
  }
  if (isUpgrading_) {
    // The running check goes on and reports to the user from now on.
    isManual_ = true;
    return;
  }
  // The old session is cancelled before its successor is made; the assignment then destroys it, so
  // pointers got from upgradeSession() before this are no longer valid.
  if (upgradeSession_) upgradeSession_->cancelUpdate();
  upgradeSession_ = factory_(*this);
  // Set before the factory's result is tested, because failed() shows its window only for a manual
  // run.
  isManual_ = true;
  if (!upgradeSession_) return failed(QVLocalizedString(QVUpgradeSession::kInstallFailed));
  // The package manager's installation (or one that is not ours to replace)
  // is never checked: the user is told who upgrades it.
  if (const std::optional<std::string> refusal = upgradeSession_->installRefusal()) {
    views_.showModalMessage(*refusal, environment_.displayName);
    return;
  }
  isUpgrading_ = true;
  upgradeSession_->setIsManualUpgrade(true);
  upgradeSession_->checkForUpdate();
}

bool QVAutoUpgradeController::updatePackage(bool install) {
  lastCount_ = now();
  if (!upgradeSession_) return false;
  if (!install) {
    upgradeSession_->cancelUpdate();
    return true;
  }
  if (upgradeSession_->state() != QVUpgradeSession::kReadyToInstall) return false;
  upgradeSession_->installUpdate();
  return true;
}

void QVAutoUpgradeController::hideProgressWindowIfVisible() {
  if (views_.isProgressWindowVisible()) views_.hideProgressWindow();
}

// The user reads a general text, the delegate gets the detailed description. An automatic run
// tells the delegate alone.
void QVAutoUpgradeController::failed(const std::string& description) {
  isUpgrading_ = false;
  if (isManual_) views_.showProgressFailure(QVLocalizedString(QVUpgradeSession::kInstallFailed));
  delegate_.autoUpgradeControllerUpgradeFailed(description);
}

void QVAutoUpgradeController::upgradeSessionDidChangeState(QVUpgradeSession&, int state) {
  QV_LOG_INFO("upgrade state %d", state);
}

void QVAutoUpgradeController::upgradeSessionNeedUpdate(QVUpgradeSession&, bool need) {
  QV_LOG_INFO("need update %d", need);
  // Stays true while a needed update downloads; the callback that ends the run clears it.
  isUpgrading_ = need;
  if (!isManual_) return;
  if (need) {
    delegate_.autoUpgradeControllerNeedUpdate(true);
    return;
  }
  hideProgressWindowIfVisible();
  views_.showModalMessage(QVLocalizedString("Your version is up to date."), environment_.displayName);
}

void QVAutoUpgradeController::upgradeSessionDidChangeProgress(QVUpgradeSession&, double fraction) {
  QV_LOG_INFO("upgrade progress %f", fraction);
  if (!isManual_) return;
  if (!views_.isProgressWindowVisible()) views_.showProgressWindow();
  views_.setProgress(fraction);
}

void QVAutoUpgradeController::upgradeSessionWantsToInstallUpdate(QVUpgradeSession& session,
                                                                 const std::string& version) {
  QV_LOG_INFO("wants to install %s", version.c_str());
  isUpgrading_ = false;
  hideProgressWindowIfVisible();
  // The user has already asked for the upgrade, so neither the skipped version nor a screen
  // recording holds it back.
  if (isManual_) {
    session.installUpdate();
    return;
  }
  // With 1.5 running and 2.0 skipped, an offered 2.0 stays silent and 2.1 is asked about. A silent
  // return does not cancel the session, so a later manual press can still install the package.
  if (QVVersionCompare::compare(version, environment_.runningVersion) <= 0 ||
      QVVersionCompare::compare(version, environment_.skipVersion()) <= 0 || environment_.screenIsWorking()) {
    return;
  }
  const std::string question = QVStringExtension::stringWithFormat(
      QVLocalizedString("%@ %@ is available, do you want to install the updates now?"),
      {environment_.displayName, version});
  const int64_t answer = views_.askToInstall(question);
  if (answer == kInstall) {
    updatePackage(true);
  } else if (answer == kRemindLater) {
    updatePackage(false);
  } else {
    // Any answer other than the two codes above counts as skipping. The session is not cancelled
    // here either.
    environment_.setSkipVersion(version);
  }
}

void QVAutoUpgradeController::upgradeSessionDidFail(QVUpgradeSession& session, int code,
                                                    const std::string& description) {
  QV_LOG_INFO("error code, %d, description, %s", code, description.c_str());
  session.cancelUpdate();
  failed(description);
}

void QVAutoUpgradeController::upgradeSessionDownloadFailed(QVUpgradeSession& session,
                                                          const std::string& description) {
  QV_LOG_INFO("upgrade download failed: %s", description.c_str());
  // After a manual check the application manager waits for an end: a failed
  // download is one, never "up to date".
  if (isManual_) return upgradeSessionDidFail(session, -1, description);
  // A failed download in an automatic run ends quietly: the delegate is not told either.
  isUpgrading_ = false;
  hideProgressWindowIfVisible();
}

void QVAutoUpgradeController::upgradeSessionDidFinishUpdate(QVUpgradeSession&, bool) {
  QV_LOG_INFO("upgrade finished");
  isUpgrading_ = false;
  hideProgressWindowIfVisible();
}

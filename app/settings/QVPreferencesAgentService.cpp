/*
 * Passes the preferences window's requests on to the agent manager and to the remote agent's
 * stored settings. Requests that are answered later carry the shared reports_ object, whose
 * updating flag remembers whether the latest start request was a link or an update. When the
 * manager answers, Reports picks the window method by that flag and drops the answer if the window
 * is gone.
 */
#include "app/settings/QVPreferencesAgentService.h"

#include "app/agent/QVAgentManager.h"
#include "app/agent/QVAgentService.h"
#include "app/config/QVAgentInformation.h"

namespace {

// Turns an empty stored text into no value. The difference matters to QVPreferencesRules: a
// missing name matches any field there, an empty one would not.
std::optional<std::string> PresentText(const std::string& value) {
  if (value.empty()) return std::nullopt;
  return value;
}

}  // namespace

QVPreferencesAgentService::QVPreferencesAgentService(QVAgentService& service, QVAgentInformation& information)
    : service_(service), information_(information) {}

bool QVPreferencesAgentService::isRegistered() const { return service_.agentManager()->isRegistered(); }
std::optional<std::string> QVPreferencesAgentService::name() const {
  return PresentText(service_.agentManager()->name());
}
std::optional<std::string> QVPreferencesAgentService::accessCode() const {
  return PresentText(service_.remoteAgent().passWord());
}

void QVPreferencesAgentService::startAgent(const std::string& name, const std::string& accessCode) {
  // Set before the call, so that an answer given from within the call is already taken for a
  // link's.
  reports_->updating = false;
  service_.agentManager()->startAgentWithName(name, accessCode, reports_);
}

void QVPreferencesAgentService::updatePassward(const std::string& accessCode) {
  // Both update requests set the same flag, so an updatePassward followed at once by updateName
  // has both answers read as update results.
  reports_->updating = true;
  service_.agentManager()->updatePassward(accessCode, reports_);
}

void QVPreferencesAgentService::updateName(const std::string& name) {
  reports_->updating = true;
  service_.agentManager()->updateName(name, reports_);
}

// Leaves the updating flag alone, since the stop and unregister reports do not read it.
void QVPreferencesAgentService::unregisterAgent() { service_.agentManager()->unregisterAgentWithDelegate(reports_); }

std::vector<QVRemoteAgent::Folder> QVPreferencesAgentService::folders() const {
  return service_.remoteAgent().folders();
}
bool QVPreferencesAgentService::selectedAllFolder() const { return service_.remoteAgent().selectedAllFolder(); }
void QVPreferencesAgentService::setSelectedAllFolder(bool all) { service_.remoteAgent().setSelectedAllFolder(all); }
void QVPreferencesAgentService::setFolders(const std::vector<QVRemoteAgent::Folder>& folders) {
  service_.remoteAgent().setFolders(folders);
}
void QVPreferencesAgentService::removeFolders() { service_.remoteAgent().removeFolders(); }

void QVPreferencesAgentService::clearAll() {
  service_.remoteAgent().clearAll();
  information_.clearAll();
}

void QVPreferencesAgentService::Reports::agentManagerStartAgentSuccess(QVAgentManager&, const std::string& name) {
  if (!window) return;
  if (updating) {
    // The reported name is passed on for a link only; after an update the name field keeps what
    // was typed.
    window->agentManagerUpdateSuccess();
  } else {
    window->agentManagerStartAgentSuccess(name);
  }
}

void QVPreferencesAgentService::Reports::agentManagerStartAgentFailed(QVAgentManager&, int,
                                                                      const std::string& message) {
  if (!window) return;
  if (updating) {
    window->agentManagerUpdateFailed(message);
  } else {
    window->agentManagerStartAgentFailed(message);
  }
}

void QVPreferencesAgentService::Reports::agentManagerStopAgentSuccess(QVAgentManager&, const std::string&) {
  // True makes the window call clearAll() after resetting its controls.
  if (window) window->agentManagerUnlinkSuccess(true);
}

void QVPreferencesAgentService::Reports::agentManagerStopAgentFailed(QVAgentManager&, int,
                                                                     const std::string& message) {
  if (window) window->agentManagerUnlinkFailed(message);
}

void QVPreferencesAgentService::Reports::agentManagerUnregisterAgentSuccess(QVAgentManager&) {
  // False has the window reset its controls without a call to clearAll().
  if (window) window->agentManagerUnlinkSuccess(false);
}

void QVPreferencesAgentService::Reports::agentManagerUnregisterAgentFailed(QVAgentManager&, int,
                                                                           const std::string& message) {
  if (window) window->agentManagerUnlinkFailed(message);
}

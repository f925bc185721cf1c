#include "agent/QVAgentService.h"

#include "shell/QVAppManager.h"
#include "QvTracerClient.h"
#include "agent/QVAgentManager.h"

QVAgentService::QVAgentService(SettingsStore& settings, SecretStore& secrets, std::string registrationId)
    : remoteAgent_(settings, secrets), agentManager_(QVAgentManager::make(remoteAgent_, std::move(registrationId))) {}

QVAgentService::~QVAgentService() = default;

void QVAgentService::startAgent(const std::string& name, const std::string& passcode) {
  if (passcode.empty() && remoteAgent_.passWordUnreadable()) {
    QV_LOG_ERROR("the agent is not started: its access code cannot be read");
    if (reports_->appManager) reports_->appManager->agentStartFailed(0, "the access code cannot be read");
    return;
  }
  agentManager_->startAgentWithName(name, passcode, reports_);
}

void QVAgentService::unregisterAgent() { agentManager_->unregisterAgentWithDelegate(reports_); }

void QVAgentService::showSetUpWindow() { QV_LOG_INFO("remote agent set-up: not built yet"); }

void QVAgentService::Reports::agentManagerStartAgentSuccess(QVAgentManager& manager, const std::string&) {
  if (appManager) appManager->agentStartSuccess(manager.uniqueId());
}

void QVAgentService::Reports::agentManagerStartAgentFailed(QVAgentManager&, int code, const std::string& message) {
  if (appManager) appManager->agentStartFailed(code, message);
}

void QVAgentService::Reports::agentManagerUnregisterAgentSuccess(QVAgentManager& manager) {
  if (appManager) appManager->agentUnregisterSuccess(manager.uniqueId());
}

void QVAgentService::Reports::agentManagerUnregisterAgentFailed(QVAgentManager&, int code,
                                                                const std::string& message) {
  if (appManager) appManager->agentUnregisterFailed(code, message);
}

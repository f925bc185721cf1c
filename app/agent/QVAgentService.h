// The file agent as the application manager uses it: the stored settings,
// the agent manager (started at sign-in, unregistered at logout, its settings
// cleared at sign-out) and the set-up window that offers it. The manager's
// reports go to the application manager once it is set.
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "app/agent/QVAgentManagerDelegate.h"
#include "app/agent/QVRemoteAgent.h"
#include "app/agent/QVRemoteAgentService.h"

class QVAgentManager;
class QVSetUpAgentWindowController;

class QVAgentService final : public QVRemoteAgentService {
 public:
  // settings and secrets must outlive the service; registrationId: this
  // computer's (QVAgentUniqueId).
  QVAgentService(SettingsStore& settings, SecretStore& secrets, std::string registrationId);
  ~QVAgentService() override;

  // Not held; the manager's reports are dropped while none is set.
  void setAppManager(QVRemoteAgentReports* manager) { reports_->appManager = manager; }
  QVRemoteAgent& remoteAgent() { return remoteAgent_; }
  const std::shared_ptr<QVAgentManager>& agentManager() const { return agentManager_; }

  // ---- QVRemoteAgentService ----
  std::string agentToken() const override { return remoteAgent_.agentToken(); }
  std::string agentName() const override { return remoteAgent_.agentName(); }
  std::string passWord() const override { return remoteAgent_.passWord(); }
  // Refused (reported as a failed start) while a stored access code cannot be
  // read: an empty code would let every request in.
  void startAgent(const std::string& name, const std::string& passcode) override;
  void unregisterAgent() override;
  void clearAll() override { remoteAgent_.clearAll(); }
  void showSetUpWindow() override;
  void closeSetUpWindow() override;
  QVSetUpAgentWindowController* setUpWindow() const { return setUpWindow_.get(); }

 private:
  struct Reports : QVAgentManagerDelegate {
    QVRemoteAgentReports* appManager = nullptr;
    void agentManagerStartAgentSuccess(QVAgentManager& manager, const std::string& name) override;
    void agentManagerStartAgentFailed(QVAgentManager& manager, int code, const std::string& message) override;
    void agentManagerUnregisterAgentSuccess(QVAgentManager& manager) override;
    void agentManagerUnregisterAgentFailed(QVAgentManager& manager, int code, const std::string& message) override;
  };

  // The start of startAgent, reporting to the delegate given.
  void start(const std::string& name, const std::string& passcode,
             const std::weak_ptr<QVAgentManagerDelegate>& delegate);

  QVRemoteAgent remoteAgent_;
  std::shared_ptr<QVAgentManager> agentManager_;
  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
  std::unique_ptr<QVSetUpAgentWindowController> setUpWindow_;
};

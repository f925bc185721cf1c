// The file agent as the preferences window drives it: the agent manager's
// state and requests, reported back to the window that is open (none: the
// reports are dropped), and the agent's stored settings. Link and Update go
// to the agent manager with the window's name and code as typed. Main thread;
// the service and the information must outlive it.
#pragma once

#include <QPointer>
#include <memory>

#include "app/agent/QVAgentManagerDelegate.h"
#include "app/settings/QVPreferencesWindowController.h"

class QVAgentInformation;
class QVAgentService;

class QVPreferencesAgentService final : public QVPreferencesAgent {
 public:
  QVPreferencesAgentService(QVAgentService& service, QVAgentInformation& information);

  void setWindow(QVPreferencesWindowController* window) { reports_->window = window; }

  bool isRegistered() const override;
  std::optional<std::string> name() const override;
  std::optional<std::string> accessCode() const override;
  void startAgent(const std::string& name, const std::string& accessCode) override;
  void updatePassward(const std::string& accessCode) override;
  void updateName(const std::string& name) override;
  void unregisterAgent() override;
  std::vector<QVRemoteAgent::Folder> folders() const override;
  bool selectedAllFolder() const override;
  void setSelectedAllFolder(bool all) override;
  void setFolders(const std::vector<QVRemoteAgent::Folder>& folders) override;
  void removeFolders() override;
  void clearAll() override;

 private:
  // The manager's reports, turned into the window's: an update's start is
  // reported as the update's result.
  struct Reports : QVAgentManagerDelegate {
    QPointer<QVPreferencesWindowController> window;
    bool updating = false;
    void agentManagerStartAgentSuccess(QVAgentManager& manager, const std::string& name) override;
    void agentManagerStartAgentFailed(QVAgentManager& manager, int code, const std::string& message) override;
    void agentManagerStopAgentSuccess(QVAgentManager& manager, const std::string& name) override;
    void agentManagerStopAgentFailed(QVAgentManager& manager, int code, const std::string& message) override;
    void agentManagerUnregisterAgentSuccess(QVAgentManager& manager) override;
    void agentManagerUnregisterAgentFailed(QVAgentManager& manager, int code, const std::string& message) override;
  };

  QVAgentService& service_;
  QVAgentInformation& information_;
  std::shared_ptr<Reports> reports_ = std::make_shared<Reports>();
};

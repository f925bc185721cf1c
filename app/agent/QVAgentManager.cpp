/*
 * Turns start, stop and unregister calls into requests on one server model and passes each outcome
 * to a delegate. Each call stores its delegate, then sends its request with a completion built by
 * reportTo(), which does nothing once the manager is gone. A start takes the id, name and access
 * code into the members at once, but updateAgentInfomation() writes them to the settings only
 * after the core has accepted. Changing the name or the code is simply another start with one
 * value replaced.
 */
#include "app/agent/QVAgentManager.h"

#include <utility>

#include "app/agent/QVAgentManagerDelegate.h"
#include "app/tools/QVSystemInfo.h"
#include "base/QvTracerClient.h"
#include "model/agent/QVTarnelServerModel.h"

std::shared_ptr<QVAgentManager> QVAgentManager::make(QVRemoteAgent& settings, std::string registrationId) {
  return std::make_shared<QVAgentManager>(Token{}, settings, std::move(registrationId));
}

QVAgentManager::QVAgentManager(Token, QVRemoteAgent& settings, std::string registrationId)
    : settings_(settings), registrationId_(std::move(registrationId)) {}

const std::shared_ptr<QVTarnelServerModel>& QVAgentManager::agentServerModel() {
  if (!agentServerModel_) {
    agentServerModel_ = QVTarnelServerModel::init();
    // shared_from_this() works only once a shared_ptr owns the manager, so this cannot move into
    // the constructor; make() sees to the ownership.
    agentServerModel_->setDelegate(shared_from_this());
  }
  return agentServerModel_;
}

// A completion that reaches the manager weakly: success() on no error,
// failure(description) otherwise.
template <typename Success, typename Failure>
QVEntryBase::Completion QVAgentManager::reportTo(Success success, Failure failure) {
  // The locked pointer keeps the manager alive while success or failure runs. Both get the manager
  // as an argument, so they need not capture this, which could dangle by the time the answer
  // comes.
  return [weak = weak_from_this(), success, failure](const QVErrorOpt& error) {
    const std::shared_ptr<QVAgentManager> self = weak.lock();
    if (!self) return;
    if (error) {
      failure(*self, error->description.value_or(std::string()));
    } else {
      success(*self);
    }
  };
}

void QVAgentManager::startAgentWithName(const std::string& name, const std::string& passcode,
                                        const std::weak_ptr<QVAgentManagerDelegate>& delegate) {
  QV_LOG_INFO("start agent [%s]%s", name.c_str(), passcode.empty() ? " without an access code" : "");
  // There is one delegate for all calls, looked up when an answer arrives: if a second call is
  // made before the first is answered, both reports go to the second delegate.
  delegate_ = delegate;
  uniqueId_ = registrationId_;
  name_ = name;
  passcode_ = passcode;
  agentServerModel()->startAgentServerWithUqinueID(
      uniqueId_, name_, QVSystemInfo::osVersionCode(), passcode_.empty() ? std::nullopt : std::optional(passcode_),
      reportTo(
          [](QVAgentManager& self) {
            self.updateAgentInfomation();
            if (const auto listener = self.delegate()) listener->agentManagerStartAgentSuccess(self, self.name_);
          },
          [](QVAgentManager& self, const std::string& message) {
            if (const auto listener = self.delegate()) listener->agentManagerStartAgentFailed(self, 0, message);
          }));
}

void QVAgentManager::stopAgentWithDelegate(const std::weak_ptr<QVAgentManagerDelegate>& delegate) {
  QV_LOG_INFO("stop agent");
  delegate_ = delegate;
  agentServerModel()->stopAgentServerWithCompletionHandler(reportTo(
      [](QVAgentManager& self) {
        // Cleared only when the stop succeeded; after a failed stop the agent still counts as
        // registered.
        self.isRegistered_ = false;
        if (const auto listener = self.delegate()) listener->agentManagerStopAgentSuccess(self, self.name_);
      },
      [](QVAgentManager& self, const std::string& message) {
        if (const auto listener = self.delegate()) listener->agentManagerStopAgentFailed(self, 0, message);
      }));
}

void QVAgentManager::updatePassward(const std::string& passcode, const std::weak_ptr<QVAgentManagerDelegate>& delegate) {
  passcode_ = passcode;
  // Passes the members by reference, so the start assigns name_ and passcode_ to themselves, which
  // std::string allows.
  startAgentWithName(name_, passcode_, delegate);
}

void QVAgentManager::updateName(const std::string& name, const std::weak_ptr<QVAgentManagerDelegate>& delegate) {
  name_ = name;
  startAgentWithName(name_, passcode_, delegate);
}

void QVAgentManager::unregisterAgentWithDelegate(const std::weak_ptr<QVAgentManagerDelegate>& delegate) {
  QV_LOG_INFO("unregister agent");
  delegate_ = delegate;
  agentServerModel()->unRegisterAgentWithCompletionHandler(reportTo(
      [delegate](QVAgentManager& self) {
        // The stop must be sent before the reset, since agentServerModel() would otherwise make a
        // new model just to stop it. It also sets the captured delegate again, so the report below
        // goes to the caller of the unregistration even if another call replaced the delegate
        // meanwhile.
        self.stopAgentWithDelegate(delegate);
        self.agentServerModel_.reset();
        if (const auto listener = self.delegate()) listener->agentManagerUnregisterAgentSuccess(self);
      },
      [](QVAgentManager& self, const std::string& message) {
        if (const auto listener = self.delegate()) listener->agentManagerUnregisterAgentFailed(self, 0, message);
      }));
}

void QVAgentManager::updateAgentInfomation() {
  isRegistered_ = true;
  settings_.setAgentName(name_);
  settings_.setPassWord(passcode_);
  settings_.setAgentToken(uniqueId_);
}

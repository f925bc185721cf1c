// What the agent manager reports of the calls a caller made: the agent's
// name on success; on failure a code (always 0) and the error's full
// description. Every method does nothing unless overridden.
#pragma once

#include <string>

class QVAgentManager;

class QVAgentManagerDelegate {
 public:
  virtual ~QVAgentManagerDelegate() = default;
  virtual void agentManagerStartAgentSuccess(QVAgentManager&, const std::string&) {}
  virtual void agentManagerStartAgentFailed(QVAgentManager&, int, const std::string&) {}
  virtual void agentManagerStopAgentSuccess(QVAgentManager&, const std::string&) {}
  virtual void agentManagerStopAgentFailed(QVAgentManager&, int, const std::string&) {}
  virtual void agentManagerUnregisterAgentSuccess(QVAgentManager&) {}
  virtual void agentManagerUnregisterAgentFailed(QVAgentManager&, int, const std::string&) {}
};

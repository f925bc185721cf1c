// What the application manager uses of the remote file agent, which agent/
// builds, and what the agent reports to it; tests give fakes. Main thread.
#pragma once

#include <string>

// The remote file agent: its stored settings, its manager and its set-up
// window. Results of the manager are only logged by the caller.
class QVRemoteAgentService {
 public:
  virtual ~QVRemoteAgentService() = default;
  virtual std::string agentToken() const = 0;
  virtual std::string agentName() const = 0;
  virtual std::string passWord() const = 0;
  virtual void startAgent(const std::string& name, const std::string& passcode) = 0;
  virtual void unregisterAgent() = 0;
  // Forgets the stored name, access code, token and all-folders choice.
  virtual void clearAll() = 0;
  // A new set-up window in place of any earlier one, shown.
  virtual void showSetUpWindow() = 0;
  // Closes and drops the set-up window when there is one.
  virtual void closeSetUpWindow() = 0;
};

// The agent's reports: started or unregistered (with this computer's unique
// id), or failed to, with the server's code and message.
class QVRemoteAgentReports {
 public:
  virtual ~QVRemoteAgentReports() = default;
  virtual void agentStartSuccess(const std::string& uniqueId) = 0;
  virtual void agentStartFailed(int code, const std::string& message) = 0;
  virtual void agentUnregisterSuccess(const std::string& uniqueId) = 0;
  virtual void agentUnregisterFailed(int code, const std::string& message) = 0;
};

/*
 * Answers the window's questions from plain values, without touching a widget or the agent. Button
 * titles come back as untranslated keys, which the window localizes when it sets them.
 */
#include "app/settings/QVPreferencesRules.h"

#include "app/text/QVLocalizedString.h"
#include "app/text/QVStringExtension.h"

QVPreferencesRules::TabState QVPreferencesRules::tabState(Tab tab, bool registered) {
  switch (tab) {
    case kMyAccount:
      return {"", "Log Out", kMyAccountHeight};
    case kRemoteAgent:
      return registered ? TabState{"Unlink Computer", "Update", kRemoteAgentHeight}
                        : TabState{"", "Link", kRemoteAgentHeight};
    case kShortcuts:
      break;
  }
  // Serves kShortcuts, and gives a value outside the three tabs a result too.
  return {"", "", kShortcutsHeight};
}

bool QVPreferencesRules::fieldsDifferFromAgent(const std::string& name, const std::string& accessCode,
                                               const Agent& agent) {
  // With neither name nor code stored, a typed name alone gives false, but a typed code gives
  // true.
  return accessCode != agent.accessCode.value_or(std::string()) || (agent.name && name != *agent.name);
}

bool QVPreferencesRules::updateEnabledWhileEditing(const std::string& name, const std::string& accessCode,
                                                   const Agent& agent) {
  if (name.empty()) return false;
  // Name "Desk" and code "12" against the same stored pair give false; changing the code to "123"
  // gives true.
  return !agent.accessCode || *agent.accessCode != accessCode || !agent.name || *agent.name != name;
}

std::string QVPreferencesRules::defaultComputerName(const std::string& loginName) {
  return QVStringExtension::stringWithFormat(QVLocalizedString("%@'s computer"), {loginName});
}

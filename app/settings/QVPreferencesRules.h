// The preferences window's rules, apart from any widget: what each tab shows
// in the two bottom buttons and how tall the window is, when the agent's
// fields count as changed, and the default computer name. Plain values; a
// table test drives them.
#pragma once

#include <optional>
#include <string>

class QVPreferencesRules {
 public:
  enum Tab { kMyAccount = 0, kRemoteAgent = 1, kShortcuts = 2 };

  // The bottom buttons and the window's height on a tab. An empty title
  // hides the button; the right button's enabled state on the registered
  // agent tab follows fieldsDifferFromAgent.
  struct TabState {
    std::string leftTitle;
    std::string rightTitle;
    int height = 0;
  };
  static TabState tabState(Tab tab, bool registered);

  static constexpr int kMyAccountHeight = 256;
  static constexpr int kRemoteAgentHeight = 506;
  static constexpr int kShortcutsHeight = 276;

  // The agent as the fields are compared with it: none where it has no value.
  struct Agent {
    std::optional<std::string> name;
    std::optional<std::string> accessCode;
  };

  // On selecting the agent tab: a missing code equals an empty field; a
  // missing name equals any field.
  static bool fieldsDifferFromAgent(const std::string& name, const std::string& accessCode, const Agent& agent);
  // While a field is edited: a name is needed, and then a missing code, a
  // missing name or any difference enables the right button.
  static bool updateEnabledWhileEditing(const std::string& name, const std::string& accessCode, const Agent& agent);

  // "<login name>'s computer", in the user's language.
  static std::string defaultComputerName(const std::string& loginName);
};

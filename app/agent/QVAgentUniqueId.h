// This computer's registration id as a file agent: "KOAGENT" and 12
// upper-case hexadecimal digits that stay the same across launches and
// differ between computers. The digits come from the machine id made
// application-specific (HMAC-SHA256 keyed with the machine id's 16 bytes over
// a fixed id of ours, as systemd's app-specific ids are), so that the raw
// machine id never leaves the computer; without a readable machine id, from a
// random id kept in the settings. Main thread only.
#pragma once

#include <string>
#include <vector>

class SettingsStore;

class QVAgentUniqueId {
 public:
  static constexpr char kPrefix[] = "KOAGENT";
  // Where a random id is kept when no machine id can be read.
  static constexpr char kRandomIdKey[] = "AgentRandomMachineId";
  // The system's machine id files, tried in order.
  static std::vector<std::string> machineIdFiles();

  // The id from the first machine id file that holds one, else from the
  // settings' random id (made and stored on first need).
  static std::string registrationId(SettingsStore& settings, const std::vector<std::string>& files = machineIdFiles());
  // The 32 hexadecimal digits of the application-specific id of a machine id
  // (32 hexadecimal digits, either case); empty for anything else.
  static std::string appSpecificId(const std::string& machineId);
};

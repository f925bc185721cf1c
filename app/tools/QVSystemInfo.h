// System name and version strings, time, random numbers and identifiers.
// Any thread; nothing here keeps state.
#pragma once

#include <cstdint>
#include <string>

class QVSystemInfo {
 public:
  // NAME and VERSION_ID of the system release file (/etc/os-release), joined
  // by a blank.
  static std::string systemNameAndVersion();
  // The operating-system table, looked up by the release file's VERSION_ID;
  // an unreadable file gives the table's default.
  static std::string osTypeString();
  static int osVersionCode();
  // The same tables for a given version text.
  static std::string osTypeStringForVersion(const std::string& version);
  static int osVersionCodeForVersion(const std::string& version);

  static uint32_t currentUnixTime();
  // low + a cryptographic random value modulo (high - low) when high > low,
  // else low.
  static uint32_t randomInRange(uint32_t low, uint32_t high);
  // end - start, or across one wrap of a 32-bit counter.
  static uint32_t elapsedTicks(uint32_t start, uint32_t end);
  // A new random UUID, 36 characters, upper-case hex as the system writes it.
  static std::string newUUIDString();

  // The release file read by the functions above (a test points it elsewhere).
  static std::string& releaseFilePath();
};

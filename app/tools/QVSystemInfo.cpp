/*
 * Reads the system's name and version from the release file and maps the version to a type string
 * and a numeric code, beside small helpers for time, random numbers and identifiers. Each release
 * query parses the file anew, so a changed path takes effect on the next call. Both lookups share
 * one prefix table, each with its own default.
 */
#include "app/tools/QVSystemInfo.h"

#include <sys/random.h>

#include <chrono>
#include <fstream>
#include <map>

#include "model/records/QVString.h"

namespace {

struct OsRow {
  const char* prefix;
  const char* type;  // null: the default type
  int code;
};

// Tested in this order; the first prefix that matches wins.
constexpr OsRow kOsTable[] = {
    {"10.8", "OS_TYPE_MAC_10_8", 130}, {"10.7", "OS_TYPE_MAC_10_7", 120}, {"10.6", "OS_TYPE_MAC_10_6", 110},
    {"10.9", "OS_TYPE_MAC_10_9", 140}, {"10.10", nullptr, 150},
};
constexpr char kDefaultOsType[] = "OS_TYPE_MAC";
constexpr int kDefaultOsCode = 100;

std::map<std::string, std::string> ReleaseFields() {
  std::map<std::string, std::string> fields;
  std::ifstream file(QVSystemInfo::releaseFilePath());
  for (std::string line; std::getline(file, line);) {
    const size_t equals = line.find('=');
    // line[0] is valid here, since a line that holds '=' is not empty.
    if (equals == std::string::npos || line[0] == '#') continue;
    std::string value = line.substr(equals + 1);
    // The size test keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    fields[line.substr(0, equals)] = value;
  }
  return fields;
}

const OsRow* RowForVersion(const std::string& version) {
  for (const OsRow& row : kOsTable) {
    // rfind from position 0 can match only at the start: "10.9.5" finds the "10.9" row, code 140.
    if (version.rfind(row.prefix, 0) == 0) return &row;
  }
  return nullptr;
}

}  // namespace

std::string& QVSystemInfo::releaseFilePath() {
  static std::string path = "/etc/os-release";
  return path;
}

std::string QVSystemInfo::systemNameAndVersion() {
  auto fields = ReleaseFields();
  // A missing key reads as an empty string, so the blank remains even without a file.
  return fields["NAME"] + " " + fields["VERSION_ID"];
}

std::string QVSystemInfo::osTypeString() { return osTypeStringForVersion(ReleaseFields()["VERSION_ID"]); }

int QVSystemInfo::osVersionCode() { return osVersionCodeForVersion(ReleaseFields()["VERSION_ID"]); }

std::string QVSystemInfo::osTypeStringForVersion(const std::string& version) {
  const OsRow* row = RowForVersion(version);
  // "10.10" has a row but no type, so it yields the default string while its code is 150.
  return row && row->type ? row->type : kDefaultOsType;
}

int QVSystemInfo::osVersionCodeForVersion(const std::string& version) {
  const OsRow* row = RowForVersion(version);
  return row ? row->code : kDefaultOsCode;
}

uint32_t QVSystemInfo::currentUnixTime() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

uint32_t QVSystemInfo::randomInRange(uint32_t low, uint32_t high) {
  if (high <= low) return low;
  uint32_t value = 0;
  while (getrandom(&value, sizeof(value), 0) != static_cast<ssize_t>(sizeof(value))) {
  }
  // high itself is excluded: 5 and 8 give 5, 6 or 7.
  return low + value % (high - low);
}

uint32_t QVSystemInfo::elapsedTicks(uint32_t start, uint32_t end) {
  return end >= start ? end - start : 0xFFFFFFFFu - start + end;
}

std::string QVSystemInfo::newUUIDString() { return QVString::GUID(); }

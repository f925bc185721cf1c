/*
 * Reads a desktop entry line by line and maps each name in its URL type group to the first item of
 * a semicolon-separated list.
 */
#include "platform/services/DesktopUrlSchemes.h"

#include <fstream>

namespace {
constexpr char kGroup[] = "[X-Quorvel URL Types]";
}

std::map<std::string, std::string> DesktopUrlSchemes::read(const std::string& desktopFile) {
  std::map<std::string, std::string> schemes;
  std::ifstream file(desktopFile);
  bool inGroup = false;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.front() == '[') {
      inGroup = line == kGroup;
      continue;
    }
    const size_t equals = line.find('=');
    if (!inGroup || line.empty() || line.front() == '#' || equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    const std::string list = line.substr(equals + 1);
    // "a;b;" gives "a"; without a semicolon find returns npos and the whole list is taken.
    const std::string first = list.substr(0, list.find(';'));
    if (!name.empty() && !first.empty()) schemes[name] = first;
  }
  return schemes;
}

// A row of a sectioned table: its section and its row within the section.
#pragma once

#include <cstdint>
#include <string>

struct QVSTIndexPath {
  int64_t section = 0;
  int64_t row = 0;

  static QVSTIndexPath indexPathForRow(int64_t row, int64_t section) { return {section, row}; }
  bool operator==(const QVSTIndexPath&) const = default;
  // "<QVSTIndexPath: 0x…; section = S; item = R>", for logs.
  std::string debugDescription() const;
};

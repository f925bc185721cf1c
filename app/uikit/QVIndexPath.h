// A position in a sectioned table: the section, then the row in it.
#pragma once

#include <cstdint>
#include <string>

struct QVIndexPath {
  int64_t section = 0;
  int64_t row = 0;

  static QVIndexPath indexPathForRow(int64_t row, int64_t section) { return {section, row}; }
  bool operator==(const QVIndexPath&) const = default;
  // "<QVIndexPath: 0x…; section = S; item = R>", for logs.
  std::string debugDescription() const;
};

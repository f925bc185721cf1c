// A running process as a list of processes names it: its id, its name and
// when it started. Nothing fills one yet. Plain value.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct ProcessInfoRecord {
  uint64_t pid = 0;
  std::string pname;
  std::chrono::system_clock::time_point pstart;
};

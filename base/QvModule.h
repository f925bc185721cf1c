// The client's modules (the transport and tracing libraries), looked for
// where the running program lies (QvProgramFile.h), whoever started it.
#pragma once

#include <string>
#include <vector>

struct QvModule {
  // Null when none of the candidates loaded.
  void* handle = nullptr;
  // The candidate that loaded.
  std::string path;
  // Why none loaded, in words the start can show (every candidate and what
  // the dynamic loader said of it); empty when one did.
  std::string failure;
};

// Where a module is looked for, in this order: the client's folder as a
// program in <prefix>/bin sees it (<program's folder>/../lib/quorvel), then
// the program's own folder. None when the program cannot be told.
std::vector<std::string> QvModuleLocations(const std::string& name);

// The first of the candidates that loads. Never unloaded: its threads and
// what it made may live until the process ends.
QvModule QvOpenModule(const std::string& name, const std::vector<std::string>& candidates);

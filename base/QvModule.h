// The client's folder and the modules it holds (the transport and tracing
// libraries, the web windows' module), found where the running program lies
// (QvProgramFile.h), whoever started it and whatever the folder is named.
#pragma once

#include <string>
#include <vector>

struct QvModule {
  // Null when none of the candidates loaded.
  void* handle = nullptr;
  // The candidate that loaded.
  std::string path;
  // Why none loaded, in words the start can show (every candidate and what
  // the dynamic loader said of it, and, where the client's folder is the
  // program's own because <program's folder>/../lib/quorvel was passed over,
  // why); empty when one did.
  std::string failure;
};

// The client's folder, the one every module and file of the client is taken
// from: the folder of the program's own file whenever it holds the tracing
// library, as every client folder does. Only a program outside the client's
// folder (the build's test programs in <build>/bin, beside <build>/lib/quorvel)
// takes <program's folder>/../lib/quorvel, when that holds the tracing library
// and nobody but the user and the administrator can change it
// (QvReplaceableByOthers): never a folder that others may write, such as the
// one holding a client folder unpacked in /tmp, though a sticky folder on the
// way (/tmp itself) may hold a build tree. Else the program's own
// folder, where the modules are then missing; passedOver, when given, then
// says which folder on the way others can change and how ("<...>/lib/quorvel
// was passed over: <folder> may be changed by its group"), and is empty
// otherwise. "" when the program cannot be told.
std::string QvClientFolderPath(std::string* passedOver = nullptr);

// The one place a module is opened from: name in the client's folder. None
// when the program cannot be told.
std::vector<std::string> QvModuleLocations(const std::string& name);

// The first of the candidates that loads. Never unloaded: its threads and
// what it made may live until the process ends.
QvModule QvOpenModule(const std::string& name, const std::vector<std::string>& candidates);

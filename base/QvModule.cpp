#include "base/QvModule.h"

#include <dlfcn.h>

#include "base/QvProgramFile.h"

std::vector<std::string> QvModuleLocations(const std::string& name) {
  const std::string program = QvProgramPath();
  const size_t slash = program.rfind('/');
  if (slash == std::string::npos) return {};
  const std::string folder = program.substr(0, slash + 1);
  return {folder + "../lib/quorvel/" + name, folder + name};
}

QvModule QvOpenModule(const std::string& name, const std::vector<std::string>& candidates) {
  QvModule module;
  std::string reasons;
  for (const std::string& path : candidates) {
    module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (module.handle) {
      module.path = path;
      return module;
    }
    const char* reason = dlerror();
    reasons += (reasons.empty() ? "" : "; ") + (reason ? std::string(reason) : path);
  }
  module.failure =
      name + " could not be loaded: " + (reasons.empty() ? "the program's own folder is unknown" : reasons);
  return module;
}

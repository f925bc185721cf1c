#include "base/QvModule.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/QvFolderTrust.h"
#include "base/QvProgramFile.h"
#include "base/QvTracerEntryPoints.h"

namespace {

bool HoldsTracer(const std::string& folder) {
  struct stat status {};
  return ::stat((folder + "/" + kQvTracerLibraryName).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::string QvClientFolderPath() {
  const std::string program = QvProgramPath();
  const size_t slash = program.rfind('/');
  if (slash == std::string::npos) return {};
  const std::string own = slash == 0 ? "/" : program.substr(0, slash);
  if (HoldsTracer(own)) return own;
  const std::string beside = (slash == 0 ? std::string() : own.substr(0, own.rfind('/'))) + "/lib/quorvel";
  if (HoldsTracer(beside) && !QvReplaceableByOthers(beside, geteuid())) return beside;
  return own;
}

std::vector<std::string> QvModuleLocations(const std::string& name) {
  const std::string folder = QvClientFolderPath();
  if (folder.empty()) return {};
  return {folder + (folder.back() == '/' ? "" : "/") + name};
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

/*
 * Finds the client's folder from the running program's path and opens modules with the dynamic
 * loader. QvModuleLocations turns a module name into the one path in that folder, which
 * QvOpenModule can take as its candidate. When loading fails, the folder search is run again, this
 * time to learn whether lib/quorvel was passed over and why.
 */
#include "base/QvModule.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>

#include "base/QvFolderTrust.h"
#include "base/QvProgramFile.h"
#include "base/QvTracerEntryPoints.h"

namespace {

bool HoldsTracer(const std::string& folder) {
  // stat follows links, so a link to a regular file counts too.
  struct stat status {};
  return ::stat((folder + "/" + kQvTracerLibraryName).c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

std::string QvClientFolderPath(std::string* passedOver) {
  if (passedOver) passedOver->clear();
  const std::string program = QvProgramPath();
  const size_t slash = program.rfind('/');
  if (slash == std::string::npos) return {};
  const std::string own = slash == 0 ? "/" : program.substr(0, slash);
  if (HoldsTracer(own)) return own;
  // For /b/bin/test, own is /b/bin and this gives /b/lib/quorvel; for /bin/test or /test it gives
  // /lib/quorvel.
  const std::string beside = (slash == 0 ? std::string() : own.substr(0, own.rfind('/'))) + "/lib/quorvel";
  if (!HoldsTracer(beside)) return own;
  std::string why;
  const std::optional<std::string> changeable = QvReplaceableByOthers(beside, geteuid(), &why);
  if (!changeable) return beside;
  if (passedOver) *passedOver = beside + " was passed over: " + *changeable + " " + why;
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
    // RTLD_NOW makes an unresolved function fail here, where it can be reported, and not at its
    // first call.
    module.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (module.handle) {
      module.path = path;
      return module;
    }
    // Read once into a variable, since dlerror clears the message it returns.
    const char* reason = dlerror();
    reasons += (reasons.empty() ? "" : "; ") + (reason ? std::string(reason) : path);
  }
  std::string passedOver;
  if (!reasons.empty()) QvClientFolderPath(&passedOver);
  module.failure = name + " could not be loaded: " +
                   (reasons.empty() ? "the program's own folder is unknown"
                                    : reasons + (passedOver.empty() ? "" : "; " + passedOver));
  return module;
}

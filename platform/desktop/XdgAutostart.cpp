#include "XdgAutostart.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "QvTracerClient.h"

namespace fs = std::filesystem;

namespace {

// A desktop entry's Exec value quotes each argument that needs it.
std::string ExecQuoted(const std::string& program) {
  if (program.find_first_of(" \t\"'\\$`") == std::string::npos) return program;
  std::string quoted = "\"";
  for (const char c : program) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

}  // namespace

XdgAutostart::XdgAutostart(std::string displayName, std::string fileName)
    : displayName_(std::move(displayName)), fileName_(std::move(fileName)) {}

std::string XdgAutostart::entryPath() const {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string folder;
  if (config && config[0] == '/') {
    folder = config;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::string(home ? home : "") + "/.config";
  }
  return folder + "/autostart/" + fileName_;
}

bool XdgAutostart::enable(const std::string& program) {
  const fs::path path = entryPath();
  std::error_code error;
  fs::create_directories(path.parent_path(), error);
  const fs::path temporary = path.string() + ".tmp";
  {
    std::ofstream entry(temporary, std::ios::trunc);
    entry << "[Desktop Entry]\nType=Application\nName=" << displayName_ << "\nExec=" << ExecQuoted(program)
          << "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
    if (!entry.flush()) {
      QV_LOG_ERROR("error : create startup [%s]", path.c_str());
      fs::remove(temporary, error);
      return false;
    }
  }
  fs::rename(temporary, path, error);
  if (error) QV_LOG_ERROR("error : create startup [%s]", path.c_str());
  return !error;
}

bool XdgAutostart::disable() {
  std::error_code error;
  fs::remove(entryPath(), error);
  return !error;
}

bool XdgAutostart::isEnabled() const { return fs::exists(entryPath()); }

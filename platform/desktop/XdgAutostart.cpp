#include "XdgAutostart.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "QvTracerClient.h"

namespace fs = std::filesystem;

namespace {

// A desktop entry's Exec value with program as its one argument: in double
// quotes (", `, $ and \ escaped) when it holds a character freedesktop.org's
// rules for Exec= reserve, then the escapes of a string value (\ doubled, tab
// and newline written out) and % doubled, since one starts a field code.
std::string ExecQuoted(const std::string& program) {
  std::string argument = program;
  if (program.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos) {
    argument = "\"";
    for (const char c : program) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
      argument += c;
    }
    argument += '"';
  }
  std::string value;
  for (const char c : argument) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '\n') {
      value += "\\n";
    } else if (c == '\t') {
      value += "\\t";
    } else if (c == '%') {
      value += "%%";
    } else {
      value += c;
    }
  }
  return value;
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

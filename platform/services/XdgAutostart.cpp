#include "platform/services/XdgAutostart.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/QvTracerClient.h"
#include "platform/PrivateFiles.h"

namespace fs = std::filesystem;

namespace {

// Characters freedesktop.org's rules for Exec= reserve: an argument holding
// one is quoted.
constexpr char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";

// text as a desktop entry's string value: \ doubled, tab and newline
// written out.
std::string StringValue(const std::string& text) {
  std::string value;
  for (const char c : text) {
    if (c == '\\') {
      value += "\\\\";
    } else if (c == '\n') {
      value += "\\n";
    } else if (c == '\t') {
      value += "\\t";
    } else {
      value += c;
    }
  }
  return value;
}

// A string value read back: the escapes of StringValue, \s and \r undone.
std::string StringRead(const std::string& value) {
  std::string text;
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      text += value[i];
      continue;
    }
    const char escaped = value[++i];
    text += escaped == 's' ? ' ' : escaped == 'n' ? '\n' : escaped == 't' ? '\t' : escaped == 'r' ? '\r' : escaped;
  }
  return text;
}

// A desktop entry's Exec value with program as its one argument: in double
// quotes (", `, $ and \ escaped) when it holds a reserved character, then
// written as a string value with % doubled, since one starts a field code.
std::string ExecQuoted(const std::string& program) {
  std::string argument = program;
  if (program.find_first_of(kReserved) != std::string::npos) {
    argument = "\"";
    for (const char c : program) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') argument += '\\';
      argument += c;
    }
    argument += '"';
  }
  std::string value;
  for (const char c : StringValue(argument)) {
    value += c;
    if (c == '%') value += '%';
  }
  return value;
}

// The first argument of an Exec value (already read as a string), field
// codes' %% undone.
std::string ExecProgram(const std::string& exec) {
  std::string program;
  if (!exec.empty() && exec.front() == '"') {
    for (size_t i = 1; i < exec.size() && exec[i] != '"'; ++i) {
      if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
      program += exec[i];
    }
  } else {
    program = exec.substr(0, exec.find_first_of(" \t"));
  }
  for (size_t at = program.find("%%"); at != std::string::npos; at = program.find("%%", at + 1)) program.erase(at, 1);
  return program;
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
  // TryExec: once the program is removed, every desktop passes the entry by.
  const std::string entry = "[Desktop Entry]\nType=Application\nName=" + displayName_ +
                            "\nTryExec=" + StringValue(program) + "\nExec=" + ExecQuoted(program) +
                            "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  // A folder made here is made as the base directory rules ask: 0700. One
  // that is there is every program's of the desktop: it keeps its mode, and
  // one that others may write takes no entry.
  if (!PrivateFiles::makeFolder(path.parent_path().string()) || !PrivateFiles::writeFile(path.string(), entry)) {
    QV_LOG_ERROR("error : create startup [%s]", path.c_str());
    return false;
  }
  return true;
}

bool XdgAutostart::disable() {
  std::error_code error;
  fs::remove(entryPath(), error);
  return !error;
}

std::optional<std::string> XdgAutostart::refusingFolder() const {
  const std::string folder = fs::path(entryPath()).parent_path().string();
  std::error_code error;
  // A missing one is made the user's alone.
  if (!fs::exists(fs::symlink_status(folder, error)) || PrivateFiles::isClosedFolder(folder)) return std::nullopt;
  return folder;
}

bool XdgAutostart::isEnabled() const { return fs::exists(entryPath()); }

std::optional<std::string> XdgAutostart::program() const {
  std::ifstream file(entryPath());
  bool inGroup = false;
  std::optional<std::string> tryExec;
  std::optional<std::string> exec;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.front() == '[') {
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    const size_t equals = line.find('=');
    if (!inGroup || equals == std::string::npos) continue;
    std::string key = line.substr(0, equals);
    key.erase(key.find_last_not_of(' ') + 1);
    const size_t start = line.find_first_not_of(' ', equals + 1);
    const std::string value = start == std::string::npos ? std::string() : line.substr(start);
    if (key == "TryExec") tryExec = StringRead(value);
    if (key == "Exec") exec = ExecProgram(StringRead(value));
  }
  const std::optional<std::string> named = tryExec ? tryExec : exec;
  if (!named || named->empty()) return std::nullopt;
  return named;
}

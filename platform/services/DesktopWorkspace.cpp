/*
 * Finds desktop entries in the application folders Qt knows and starts the programs they name.
 * openUrlWithApp goes from the entry's path to its Exec line, and commandForExec turns that line
 * and the url into the arguments to start. shared() hands out the installed workspace or, without
 * one, a desktop workspace made on first use.
 */
#include "platform/services/DesktopWorkspace.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <fstream>

#include "platform/services/ShellTask.h"
#include "platform/services/XdgWorkspace.h"

namespace {

// Empty when no folder holds the entry, which both callers take as not installed.
std::string EntryPath(const std::string& desktopId) {
  return QStandardPaths::locate(QStandardPaths::ApplicationsLocation, QString::fromStdString(desktopId))
      .toStdString();
}

// The Exec key of the entry's "[Desktop Entry]" group.
std::string ExecLine(const std::string& path) {
  std::ifstream file(path);
  bool inGroup = false;
  for (std::string line; std::getline(file, line);) {
    if (!line.empty() && line.front() == '[') {
      inGroup = line == "[Desktop Entry]";
    } else if (inGroup && line.rfind("Exec=", 0) == 0) {
      return line.substr(5);
    }
  }
  return std::string();
}

DesktopWorkspace* installed = nullptr;

}  // namespace

bool XdgWorkspace::isAppInstalled(const std::string& desktopId) const { return !EntryPath(desktopId).empty(); }

bool XdgWorkspace::openUrlWithApp(const std::string& url, const std::string& desktopId) {
  const std::string path = EntryPath(desktopId);
  if (path.empty()) return false;
  const std::vector<std::string> command = commandForExec(ExecLine(path), url);
  return !command.empty() && ShellTask::spawnDetached(command);
}

bool XdgWorkspace::openUrl(const std::string& url) { return ShellTask::spawnDetached({"xdg-open", url}); }

DesktopWorkspace& DesktopWorkspace::shared() {
  static XdgWorkspace desktop;
  return installed ? *installed : desktop;
}

void DesktopWorkspace::install(DesktopWorkspace* workspace) {
  installed = workspace;
}

std::vector<std::string> DesktopWorkspace::commandForExec(const std::string& exec, const std::string& url) {
  std::vector<std::string> command;
  bool placed = false;
  // The line is split before the url goes in, so a url with spaces stays one argument: "prog --new
  // %u" gives "prog", "--new" and the url.
  for (const QString& word : QProcess::splitCommand(QString::fromStdString(exec))) {
    if (word == "%u" || word == "%U" || word == "%f" || word == "%F") {
      command.push_back(url);
      placed = true;
    } else if (word == "%%") {
      command.push_back("%");
    } else if (word.size() == 2 && word.front() == '%') {
      continue;  // %i, %c, %k and the deprecated codes have nothing to give here
    } else {
      command.push_back(word.toStdString());
    }
  }
  // An empty line has to stay empty, or the url would become the program.
  if (!command.empty() && !placed) command.push_back(url);
  return command;
}

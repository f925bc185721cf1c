// Opening links with a chosen program or with the user's default handler, the
// way the desktop's application entries ("google-chrome.desktop") declare
// them. Main thread.
#pragma once

#include <string>
#include <vector>

class DesktopWorkspace {
 public:
  virtual ~DesktopWorkspace() = default;
  // An entry of this id lies in one of the XDG application folders.
  virtual bool isAppInstalled(const std::string& desktopId) const = 0;
  // Starts the entry's program with url, without waiting for it; false when
  // there is no such entry or its program cannot be started.
  virtual bool openUrlWithApp(const std::string& url, const std::string& desktopId) = 0;
  // Hands url to the default handler of its scheme (xdg-open).
  virtual bool openUrl(const std::string& url) = 0;

  // The desktop's own workspace, unless a test installed another.
  static DesktopWorkspace& shared();
  // Replaces the shared workspace (null: the desktop's again); the caller
  // keeps it alive while it is installed.
  static void install(DesktopWorkspace* workspace);

  // The program and arguments of an entry's Exec line for url: "%u", "%U",
  // "%f" and "%F" become the url, "%%" a "%", other field codes are
  // dropped, and the url is appended when the line names none. Empty for an
  // empty line.
  static std::vector<std::string> commandForExec(const std::string& exec, const std::string& url);
};

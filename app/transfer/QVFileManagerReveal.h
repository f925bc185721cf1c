// Shows a file selected in the desktop's file manager
// (org.freedesktop.FileManager1.ShowItems) without waiting for it: the call
// goes out and its answer is handled by the main loop later, so a file
// manager that is busy, hung or slow to start never holds up a window. When
// the call fails (no file manager on the bus), or no answer came within the
// time-out, the file's folder opens instead. Main thread.
#pragma once

#include <QDBusConnection>
#include <QUrl>
#include <functional>
#include <string>

class QVFileManagerReveal final {
 public:
  static constexpr int kTimeoutMs = 3000;
  using OpenFolder = std::function<void(const QUrl& folder)>;

  // Through the session bus, the folder opened by the desktop's opener.
  static void reveal(const std::string& path);
  // Through connection, the folder opened by openFolder (called once at the
  // most, on the main loop).
  static void revealThrough(const QDBusConnection& connection, const std::string& path, OpenFolder openFolder,
                            int timeoutMs = kTimeoutMs);
};

// Watches one path (a file or a folder) with inotify and reports each kind of
// change to a handler on the main loop (MainLoop::Current()), one kind per
// call. After the path is deleted or renamed, and once the handler has heard
// of it, the watch is made again on the same path, so it follows the path and
// not the file that went away; when nothing is there at that moment, watching
// ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class MonitorFileChangeHelp {
 public:
  enum Kind : uint32_t {
    kDelete = 1,
    kWrite = 2,
    kExtend = 4,
    kAttributeChange = 8,
    kLinkCountChange = 16,
    kRename = 32,
    kRevoke = 64,
  };
  using Handler = std::function<void(uint32_t kind)>;

  // Starts watching path; a path that cannot be watched reports nothing.
  MonitorFileChangeHelp(const std::string& path, Handler handler);
  // Ends the watch; no handler call starts after this returns.
  ~MonitorFileChangeHelp();
  MonitorFileChangeHelp(const MonitorFileChangeHelp&) = delete;
  MonitorFileChangeHelp& operator=(const MonitorFileChangeHelp&) = delete;

  // Whether a watch is in place now.
  bool isWatching() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

#include "platform/services/MonitorFileChangeHelp.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "base/QvTracerClient.h"
#include "platform/MainLoop.h"

namespace {

constexpr uint32_t kWatchMask = IN_MODIFY | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_CREATE | IN_DELETE |
                                IN_MOVED_FROM | IN_MOVED_TO | IN_UNMOUNT;

}  // namespace

struct MonitorFileChangeHelp::State {
  std::string path;
  Handler handler;
  int inotify = -1;
  int stop = -1;
  std::atomic<int> watch{-1};
  std::thread reader;
  std::recursive_mutex handlerLock;  // held while the handler runs; cleared under it
  std::mutex watchLock;              // the watch and what was last seen of the path
  off_t size = 0;
  nlink_t links = 0;

  bool begin() {
    std::lock_guard<std::mutex> guard(watchLock);
    struct stat attributes;
    if (stat(path.c_str(), &attributes) == 0) {
      size = attributes.st_size;
      links = attributes.st_nlink;
    }
    watch = inotify_add_watch(inotify, path.c_str(), kWatchMask);
    return watch >= 0;
  }

  // Watches the path again: whatever lies there now. Called on one thread at a
  // time: the main loop's, or the reader's when there is no main loop.
  void restart() {
    inotify_rm_watch(inotify, watch);
    if (!begin()) QV_LOG_INFO("nothing at [%s] any more: the watch ends", path.c_str());
  }

  // The kinds of one batch of events.
  std::set<uint32_t> kinds(const char* buffer, ssize_t length) {
    std::lock_guard<std::mutex> guard(watchLock);
    std::set<uint32_t> found;
    for (const char* p = buffer; p < buffer + length;) {
      const auto* event = reinterpret_cast<const struct inotify_event*>(p);
      p += sizeof(struct inotify_event) + event->len;
      if (event->wd != watch) continue;
      // Of the entries of a watched folder only their coming and going counts,
      // as a write of the folder.
      const uint32_t mask = event->len ? event->mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)
                                       : event->mask;
      if (mask & IN_DELETE_SELF) found.insert(kDelete);
      if (mask & IN_MOVE_SELF) found.insert(kRename);
      if (mask & IN_UNMOUNT) found.insert(kRevoke);
      if (mask & (IN_MODIFY | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) found.insert(kWrite);
      if (mask & (IN_MODIFY | IN_ATTRIB)) {
        struct stat attributes;
        if (stat(path.c_str(), &attributes) == 0) {
          if ((mask & IN_MODIFY) && attributes.st_size > size) found.insert(kExtend);
          if (attributes.st_nlink != links) found.insert(kLinkCountChange);
          else if (mask & IN_ATTRIB) found.insert(kAttributeChange);
          size = attributes.st_size;
          links = attributes.st_nlink;
        }
      }
    }
    return found;
  }

  void run(std::weak_ptr<State> self) {
    char buffer[16384] __attribute__((aligned(__alignof__(struct inotify_event))));
    for (;;) {
      struct pollfd fds[2] = {{inotify, POLLIN, 0}, {stop, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
      const ssize_t length = read(inotify, buffer, sizeof(buffer));
      if (length <= 0) continue;
      const std::set<uint32_t> found = kinds(buffer, length);
      if (found.empty()) continue;
      // The path is watched again once the handler has heard of the change,
      // so that whatever took its place by then is what is watched.
      const bool gone = found.count(kDelete) || found.count(kRename);
      const auto loop = MainLoop::Current();
      if (!loop) {
        if (gone) restart();
        continue;
      }
      loop->Post([self, found, gone] {
        const auto state = self.lock();
        if (!state) return;
        std::lock_guard<std::recursive_mutex> guard(state->handlerLock);
        if (!state->handler) return;
        for (const uint32_t kind : found) state->handler(kind);
        if (gone && state->handler) state->restart();
      });
    }
  }
};

MonitorFileChangeHelp::MonitorFileChangeHelp(const std::string& path, Handler handler)
    : state_(std::make_shared<State>()) {
  state_->path = path;
  state_->handler = std::move(handler);
  state_->inotify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  state_->stop = eventfd(0, EFD_CLOEXEC);
  if (state_->inotify < 0 || state_->stop < 0 || !state_->begin()) {
    QV_LOG_ERROR("could not watch [%s]", path.c_str());
    return;
  }
  state_->reader = std::thread([state = state_.get(), self = std::weak_ptr<State>(state_)] { state->run(self); });
}

MonitorFileChangeHelp::~MonitorFileChangeHelp() {
  if (state_->reader.joinable()) {
    const uint64_t one = 1;
    (void)!write(state_->stop, &one, sizeof(one));
    state_->reader.join();
  }
  {
    std::lock_guard<std::recursive_mutex> guard(state_->handlerLock);
    state_->handler = nullptr;
  }
  if (state_->inotify >= 0) close(state_->inotify);
  if (state_->stop >= 0) close(state_->stop);
}

bool MonitorFileChangeHelp::isWatching() const { return state_->watch >= 0 && state_->reader.joinable(); }

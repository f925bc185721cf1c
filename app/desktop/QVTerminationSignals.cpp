#include "app/desktop/QVTerminationSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "base/QvTracerClient.h"

namespace {

constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kEndAgainMs = 200;
// The handler may only write: the pipe wakes the event loop.
int wakePipe[2] = {-1, -1};
struct sigaction earlier[sizeof(kTerminationSignals) / sizeof(int)];

void WakeOnSignal(int number) {
  const int saved = errno;
  const char byte = static_cast<char>(number);
  [[maybe_unused]] const ssize_t written = write(wakePipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

QVTerminationSignals::QVTerminationSignals(std::chrono::milliseconds grace, QObject* parent)
    : QObject(parent), grace_(grace) {
  if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    QV_LOG_ERROR("termination signals not followed: %d", errno);
    return;
  }
  notifier_ = new QSocketNotifier(wakePipe[0], QSocketNotifier::Read, this);
  // An end asked for stays asked for: one exit only ends the loops running at
  // that moment, and is lost if the application's own loop has not started
  // yet (a nested loop at start took the signal). Whichever loop runs next
  // ends them again, until the application's loop is left.
  endAgain_ = new QTimer(this);
  endAgain_->setInterval(kEndAgainMs);
  connect(endAgain_, &QTimer::timeout, this, [] { QCoreApplication::exit(0); });
  // The quit steps (the save among them) may wait in loops of their own.
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] {
    quitStepsRun_ = true;
    endAgain_->stop();
  });
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char byte = 0;
    while (read(wakePipe[0], &byte, 1) > 0) {
    }
    QV_LOG_INFO("termination signal %d: quitting", byte);
    armWatchdog();
    // Once the quit steps run, an exit would only cut their own waits short.
    if (quitStepsRun_) return;
    // exit, not quit: quit asks the windows first, and a window that only
    // hides when closed (the timeline's) would cancel the session's end.
    QCoreApplication::exit(0);
    endAgain_->start();
  });
  struct sigaction action {};
  action.sa_handler = WakeOnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (size_t i = 0; i < std::size(kTerminationSignals); ++i) sigaction(kTerminationSignals[i], &action, &earlier[i]);
}

void QVTerminationSignals::armWatchdog() {
  if (watchdog_.joinable()) return;
  // The event loop cannot help a main thread held outside it.
  watchdog_ = std::thread([this] {
    std::unique_lock<std::mutex> lock(mutex_);
    if (ended_.wait_for(lock, grace_, [this] { return released_; })) return;
    QV_LOG_ERROR("not ended %lld ms after a termination signal: ending now", static_cast<long long>(grace_.count()));
    _exit(EXIT_FAILURE);
  });
}

QVTerminationSignals::~QVTerminationSignals() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
  }
  ended_.notify_one();
  if (watchdog_.joinable()) watchdog_.join();
  if (!notifier_) return;
  for (size_t i = 0; i < std::size(kTerminationSignals); ++i) sigaction(kTerminationSignals[i], &earlier[i], nullptr);
  delete notifier_;
  close(wakePipe[0]);
  close(wakePipe[1]);
  wakePipe[0] = wakePipe[1] = -1;
}

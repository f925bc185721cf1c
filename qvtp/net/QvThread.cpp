/*
 * Runs a message queue on an asio loop. Posting stores the message in queue_ under mutex_ and then
 * wakes the loop with DispatchDue, which delivers what is due, earliest first, and arms one timer
 * for the next message. Invoke takes the same path but blocks until its task has run. A
 * process-wide registry lets a handler being destroyed remove its queued messages from every live
 * thread.
 */
#include "QvThread.h"

#include <future>
#include <set>

#include <boost/asio/post.hpp>

namespace {

thread_local QvThread* t_current = nullptr;

// Every live thread, so that a handler being destroyed can clear its messages
// everywhere.
struct ThreadRegistry {
  std::mutex mutex;
  std::set<QvThread*> threads;
};

ThreadRegistry& Registry() {
  static ThreadRegistry* registry = new ThreadRegistry;  // never destroyed: handlers may outlive statics
  return *registry;
}

// Runs the tasks of Invoke.
class TaskHandler : public QvMessageHandler {
 public:
  struct Task : QvMessagePayload {
    std::function<void()> run;
  };
  // Invoke is the one place that posts to this handler, and it passes a Task, which makes the cast
  // valid.
  void OnMessage(QvMessage& msg) override { static_cast<Task&>(*msg.data).run(); }
};

TaskHandler& Tasks() {
  static TaskHandler* tasks = new TaskHandler;
  return *tasks;
}

}  // namespace

QvMessageHandler::~QvMessageHandler() {
  ThreadRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Clear takes each thread's mutex_ while the registry lock is held. Payloads removed here are
  // deleted under that lock, so their destructors must not destroy a handler or a QvThread.
  for (QvThread* thread : registry.threads) thread->Clear(this);
}

QvThread::QvThread(std::string name)
    : work_(boost::asio::make_work_guard(io_)), timer_(io_), name_(std::move(name)) {
  ThreadRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  registry.threads.insert(this);
}

QvThread::~QvThread() {
  Stop();
  {
    ThreadRegistry& registry = Registry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.threads.erase(this);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // quitting_ is set by now, so a payload's destructor that posts to this thread is turned away
  // before Enqueue would lock mutex_ again.
  queue_.clear();
}

bool QvThread::Start(QvRunnable* runnable) {
  if (running_.load()) return false;
  if (thread_.joinable()) thread_.join();  // a runnable that returned by itself
  // Quit leaves the io_context stopped, and run() would return at once without this.
  io_.restart();
  quitting_.store(false);
  running_.store(true);
  // Wake the loop for whatever was queued before the start.
  boost::asio::post(io_, [this] { DispatchDue(); });
  thread_ = std::thread([this, runnable] {
    t_current = this;
    if (runnable) {
      runnable->Run(this);
    } else {
      Run();
    }
    t_current = nullptr;
    running_.store(false);
  });
  return true;
}

void QvThread::Run() {
  io_.run();
}

void QvThread::Quit() {
  // Set before the stop so that DispatchDue ends after the message in hand. Messages still queued
  // stay there, and a later Start delivers them.
  quitting_.store(true);
  io_.stop();
}

void QvThread::Stop() {
  Quit();
  Join();
}

void QvThread::Join() {
  // Must be reached from another thread, since a thread cannot join itself.
  if (thread_.joinable()) thread_.join();
}

QvThread* QvThread::Current() {
  return t_current;
}

void QvThread::Post(QvMessageHandler* handler, uint32_t id, std::unique_ptr<QvMessagePayload> data) {
  Enqueue(Clock::now(), handler, id, std::move(data));
}

void QvThread::PostDelayed(int delay_ms, QvMessageHandler* handler, uint32_t id,
                           std::unique_ptr<QvMessagePayload> data) {
  Enqueue(Clock::now() + std::chrono::milliseconds(delay_ms > 0 ? delay_ms : 0), handler, id,
          std::move(data));
}

bool QvThread::Enqueue(Clock::time_point due, QvMessageHandler* handler, uint32_t id,
                       std::unique_ptr<QvMessagePayload> data) {
  if (quitting_.load()) return false;  // data is deleted here
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The sequence number keeps messages with equal due times in posting order.
    queue_.emplace(Key{due, next_seq_++}, QvMessage{handler, id, std::move(data)});
  }
  // Delayed messages wake the loop too, because a new one may be due before the time the timer is
  // set for.
  boost::asio::post(io_, [this] { DispatchDue(); });
  return true;
}

size_t QvThread::Clear(QvMessageHandler* handler, uint32_t id) {
  std::vector<QvMessage> removed;  // deleted outside the lock: a payload's destructor may post
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = queue_.begin(); it != queue_.end();) {
      if (it->second.handler == handler && (id == kQvMessageIdAny || it->second.message_id == id)) {
        removed.push_back(std::move(it->second));
        it = queue_.erase(it);
      } else {
        ++it;
      }
    }
  }
  return removed.size();
}

size_t QvThread::Pending(QvMessageHandler* handler, uint32_t id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t count = 0;
  for (const auto& [key, msg] : queue_) {
    if (msg.handler == handler && (id == kQvMessageIdAny || msg.message_id == id)) ++count;
  }
  return count;
}

void QvThread::DispatchDue() {
  while (!quitting_.load()) {
    QvMessage msg;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (queue_.empty()) return;
      auto first = queue_.begin();
      if (first->first.first > Clock::now()) {
        ArmTimer(first->first.first);
        return;
      }
      msg = std::move(first->second);
      queue_.erase(first);
    }
    // mutex_ is released by now, so the handler may post or clear messages itself.
    msg.handler->OnMessage(msg);
  }
}

void QvThread::ArmTimer(Clock::time_point due) {
  // Nothing changes when the timer is already set for this time. If it waits for a message due in
  // 50 ms and one due in 20 ms arrives, it is moved forward.
  if (timer_armed_ && timer_.expiry() == due) return;
  timer_armed_ = true;
  timer_.expires_at(due);  // cancels an earlier wait, whose handler then sees operation_aborted
  timer_.async_wait([this](const boost::system::error_code& error) {
    // A cancelled wait leaves timer_armed_ alone, as the flag then belongs to the wait that
    // replaced it.
    if (error) return;
    timer_armed_ = false;
    DispatchDue();
  });
}

void QvThread::Invoke(const std::function<void()>& task) {
  // Queueing the task and waiting here would block the very loop that has to run it.
  if (IsCurrent()) {
    task();
    return;
  }
  std::promise<void> done;
  auto payload = std::make_unique<TaskHandler::Task>();
  // Capturing locals by reference works because Invoke does not return before done is set.
  payload->run = [&task, &done] {
    task();
    done.set_value();
  };
  // When the thread is quitting, Enqueue refuses the message and Invoke returns without having run
  // the task.
  if (Enqueue(Clock::now(), &Tasks(), 0, std::move(payload))) done.get_future().wait();
}

/*
 * Runs messages and tasks on one thread in order of their due time. The posting methods put an
 * entry into queue_ under mutex_ and then wake io_, where DispatchDue runs what is due and sets
 * timer_ for the next entry. Quit ends dispatching and makes Enqueue refuse new entries, but
 * leaves the queue as it is. A process-wide registry of threads lets a dying handler remove its
 * messages from each of them.
 */
#include "transport/net/QvThread.h"

#include <pthread.h>

#include <future>
#include <set>

#include <boost/asio/post.hpp>

namespace {

thread_local QvThread* t_current = nullptr;

// Every live thread, so that a handler being destroyed can clear its messages
// everywhere.
struct ThreadRegistry {
  // Held for the whole walk in ~QvMessageHandler, so a thread cannot unregister and be destroyed
  // in the middle of it.
  std::mutex mutex;
  std::set<QvThread*> threads;
};

ThreadRegistry& Registry() {
  static ThreadRegistry* registry = new ThreadRegistry;  // never destroyed: handlers may outlive statics
  return *registry;
}

struct Task : QvMessagePayload {
  explicit Task(std::function<void()> task) : run(std::move(task)) {}
  std::function<void()> run;
};

// The owner of the tasks of Invoke; they run without it.
class InvokeOwner : public QvMessageHandler {
 public:
  void OnMessage(QvMessage&) override {}
};

InvokeOwner& InvokeTasks() {
  static InvokeOwner* owner = new InvokeOwner;
  return *owner;
}

}  // namespace

QvMessageHandler::~QvMessageHandler() {
  ThreadRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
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
    // Has to come before the queue is emptied: a payload that destroys a handler would otherwise
    // reach Clear on this thread and lock mutex_ a second time.
    registry.threads.erase(this);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // A payload's destructor that posts here does not block on mutex_, because Stop has set
  // quitting_ and Enqueue returns before locking.
  queue_.clear();
}

bool QvThread::Start(QvRunnable* runnable) {
  if (running_.load()) return false;
  if (thread_.joinable()) thread_.join();  // a runnable that returned by itself
  // After a stop, run() would return at once without this.
  io_.restart();
  quitting_.store(false);
  // Set before the thread exists; set later, it could overwrite the false of a runnable that has
  // already returned.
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
  // The name shows in debuggers and /proc; the system keeps 15 bytes of it.
  if (!name_.empty()) pthread_setname_np(thread_.native_handle(), name_.substr(0, 15).c_str());
  return true;
}

void QvThread::Run() {
  io_.run();
}

bool QvThread::RunOne() {
  return io_.run_one() > 0;
}

void QvThread::Quit() {
  // Set before the stop, so that a DispatchDue in progress ends after its current message. What is
  // left in queue_ waits for another Start or the destructor.
  quitting_.store(true);
  io_.stop();
}

void QvThread::Stop() {
  Quit();
  Join();
}

void QvThread::Join() {
  if (thread_.joinable()) thread_.join();
}

QvThread* QvThread::Current() {
  return t_current;
}

QvThread::Clock::time_point QvThread::DueIn(int delay_ms) const {
  return Clock::now() + std::chrono::milliseconds(delay_ms > 0 ? delay_ms : 0);
}

void QvThread::Post(QvMessageHandler* handler, uint32_t id, std::unique_ptr<QvMessagePayload> data) {
  Enqueue(Clock::now(), handler, id, std::move(data));
}

void QvThread::PostDelayed(int delay_ms, QvMessageHandler* handler, uint32_t id,
                           std::unique_ptr<QvMessagePayload> data) {
  Enqueue(DueIn(delay_ms), handler, id, std::move(data));
}

void QvThread::PostTask(QvMessageHandler* owner, std::function<void()> task, int delay_ms) {
  Enqueue(DueIn(delay_ms), owner, kQvMessageIdTask, std::make_unique<Task>(std::move(task)));
}

bool QvThread::Enqueue(Clock::time_point due, QvMessageHandler* handler, uint32_t id,
                       std::unique_ptr<QvMessagePayload> data) {
  if (quitting_.load()) return false;  // data is deleted here
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The sequence number breaks ties, so entries with the same due time run in the order they
    // were posted.
    queue_.emplace(Key{due, next_seq_++}, QvMessage{handler, id, std::move(data)});
  }
  // Also needed for delayed entries: the new one may be due before the timer, and the timer is
  // only touched from handlers of io_.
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
      // The queue is sorted by due time, so if the first entry has to wait, they all do.
      if (first->first.first > Clock::now()) {
        ArmTimer(first->first.first);
        return;
      }
      // Taken out and run after the lock is released, so a handler may itself post or clear
      // messages.
      msg = std::move(first->second);
      queue_.erase(first);
    }
    if (msg.message_id == kQvMessageIdTask) {
      // The cast relies on PostTask and Invoke, which pair this id with a Task; other payloads
      // must not be posted under it.
      static_cast<Task&>(*msg.data).run();
    } else {
      msg.handler->OnMessage(msg);
    }
  }
}

void QvThread::ArmTimer(Clock::time_point due) {
  // Each post leads here while the first entry is not due, so an unchanged time keeps its wait. If
  // a wait for 100 ms is running and an entry due in 50 ms arrives, the timer is moved forward.
  if (timer_armed_ && timer_.expiry() == due) return;
  timer_armed_ = true;
  timer_.expires_at(due);  // cancels an earlier wait, whose handler then sees operation_aborted
  timer_.async_wait([this](const boost::system::error_code& error) {
    if (error) return;
    timer_armed_ = false;
    DispatchDue();
  });
}

void QvThread::Invoke(const std::function<void()>& task) {
  // Waiting for its own loop would block the thread for good, so the task runs directly.
  if (IsCurrent()) {
    task();
    return;
  }
  std::promise<void> done;
  // Capturing by reference works because the caller stays in this function until the task has run.
  auto payload = std::make_unique<Task>([&task, &done] {
    task();
    done.set_value();
  });
  // If the thread is quitting, Enqueue refuses the task and the wait is skipped, as nothing would
  // fulfil the promise; the task then has not run.
  if (Enqueue(Clock::now(), &InvokeTasks(), kQvMessageIdTask, std::move(payload))) done.get_future().wait();
}

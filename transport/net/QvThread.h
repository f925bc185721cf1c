// A thread with a message queue and an event loop: messages posted to it (now
// or after a delay) run one at a time on it, in due-time order and, at equal
// times, in posting order; sockets, resolvers and timers made for it deliver
// their events on it too.
//
// Threading: Post, PostDelayed, Clear, Quit, IsQuitting, IsRunning and
// IsCurrent may be called from any thread. Start, Stop and Join belong to the
// thread that owns the QvThread and must not be called from the thread itself.
// Invoke blocks the caller until the task has run on the thread.
//
// Queue rules:
// - Posts made before the first Start stay queued and run once it starts
//   (Clear removes them first when they are unwanted).
// - After Quit, and until the next Start, posts are dropped (their data is
//   deleted at once); what was queued before Quit stays queued.
// - A QvMessageHandler that is destroyed removes its queued messages from
//   every thread; a message never reaches a deleted handler.
// - A message's data is deleted after its OnMessage returns, unless the
//   handler has moved it out.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

class QvThread;
class QvMessageHandler;

// The payload of a message; derive to carry data. Owned by the message.
class QvMessagePayload {
 public:
  virtual ~QvMessagePayload() = default;
};

struct QvMessage {
  QvMessageHandler* handler = nullptr;
  uint32_t message_id = 0;
  std::unique_ptr<QvMessagePayload> data;
};

// Receives messages on the thread they were posted to.
class QvMessageHandler {
 public:
  virtual void OnMessage(QvMessage& msg) = 0;

 protected:
  QvMessageHandler() = default;
  // Clears this handler's messages from every thread.
  virtual ~QvMessageHandler();
};

// The body of a thread started with a runnable; it normally ends by calling
// thread->Run() to process messages until Quit.
class QvRunnable {
 public:
  virtual void Run(QvThread* thread) = 0;

 protected:
  ~QvRunnable() = default;
};

// Matches every message id in Clear.
inline constexpr uint32_t kQvMessageIdAny = 0xFFFFFFFFu;
// The id of a task posted with PostTask; its handler's OnMessage never sees it.
inline constexpr uint32_t kQvMessageIdTask = 0xFFFFFFFEu;

class QvThread {
 public:
  explicit QvThread(std::string name = {});
  // Stops the thread (as Stop) and drops every message still queued.
  ~QvThread();
  QvThread(const QvThread&) = delete;
  QvThread& operator=(const QvThread&) = delete;

  // Starts the thread: it calls runnable->Run(this), or Run() without a
  // runnable. Also restarts a thread that was stopped. False when running.
  bool Start(QvRunnable* runnable = nullptr);
  // The message loop: processes messages and events until Quit. Only on this
  // thread (from a runnable's Run).
  void Run();
  // One turn of the loop: waits for the next message or event and handles it;
  // false once Quit was called. For a runnable that looks at its state after
  // each event. Only on this thread.
  bool RunOne();
  // Asks the loop to end after the message it is running; posts are dropped
  // from now until the next Start.
  void Quit();
  bool IsQuitting() const { return quitting_.load(); }
  // Quit, then wait for the thread to end.
  void Stop();
  // Waits for the thread to end (after a Quit, or when its runnable returns).
  void Join();
  bool IsRunning() const { return running_.load(); }
  bool IsCurrent() const { return Current() == this; }
  // The QvThread whose loop runs on the calling thread, or null.
  static QvThread* Current();

  // Queues a message for handler; takes ownership of data.
  void Post(QvMessageHandler* handler, uint32_t id = 0, std::unique_ptr<QvMessagePayload> data = nullptr);
  // The same, due delay_ms milliseconds from now (0 or less: now).
  void PostDelayed(int delay_ms, QvMessageHandler* handler, uint32_t id = 0,
                   std::unique_ptr<QvMessagePayload> data = nullptr);
  // Queues task to run on this thread, due delay_ms milliseconds from now (0
  // or less: now), in order with the messages. It belongs to owner: Clear of
  // owner (and owner's destruction) removes it as one of owner's messages.
  void PostTask(QvMessageHandler* owner, std::function<void()> task, int delay_ms = 0);
  // Removes (and deletes the data of) the queued messages of handler with
  // that id (kQvMessageIdAny: every id); returns how many. A message already
  // running is not affected.
  size_t Clear(QvMessageHandler* handler, uint32_t id = kQvMessageIdAny);
  // Queued messages of handler (kQvMessageIdAny: every id), for diagnostics and tests.
  size_t Pending(QvMessageHandler* handler, uint32_t id = kQvMessageIdAny) const;

  // Runs task on this thread and waits for it; runs it at once when called
  // on this thread. The thread must be running (while it quits, nothing runs).
  void Invoke(const std::function<void()>& task);

  // The event loop that sockets, resolvers and timers of this thread use.
  boost::asio::io_context& io_context() { return io_; }
  const std::string& name() const { return name_; }

 private:
  using Clock = std::chrono::steady_clock;
  using Key = std::pair<Clock::time_point, uint64_t>;

  // False when the thread is quitting and the message was dropped.
  bool Enqueue(Clock::time_point due, QvMessageHandler* handler, uint32_t id,
               std::unique_ptr<QvMessagePayload> data);
  void DispatchDue();
  Clock::time_point DueIn(int delay_ms) const;
  void ArmTimer(Clock::time_point due);

  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  boost::asio::steady_timer timer_;  // loop thread only
  bool timer_armed_ = false;         // loop thread only
  std::string name_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> quitting_{false};

  mutable std::mutex mutex_;  // guards queue_ and next_seq_
  std::map<Key, QvMessage> queue_;
  uint64_t next_seq_ = 0;
};

// One worker thread that runs tasks in the order they were queued. The owner
// enqueues from any thread; the destructor (or Stop) lets every task queued
// before it run, in order, before it returns, so a task may rely on the
// objects its owner keeps alive until then.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace quorvel {

class TaskThread {
 public:
  TaskThread();
  ~TaskThread();
  TaskThread(const TaskThread&) = delete;
  TaskThread& operator=(const TaskThread&) = delete;

  // Queues fn(args...) and returns the future of its result; once stopped,
  // logs "enqueue on stopped ThreadPool" and returns an invalid future.
  template <class F, class... Args>
  auto enqueue(F&& fn, Args&&... args) -> std::future<std::invoke_result_t<F, Args...>> {
    using Result = std::invoke_result_t<F, Args...>;
    auto task = std::make_shared<std::packaged_task<Result()>>(
        [fn = std::forward<F>(fn), ... args = std::forward<Args>(args)]() mutable { return fn(args...); });
    std::future<Result> result = task->get_future();
    if (!Push([task] { (*task)(); })) return {};
    return result;
  }

  // Ends the thread once the tasks already queued have run; nothing is queued
  // afterwards. Idempotent. Not from a task of this thread.
  void Stop();

 private:
  // False, with nothing queued, once stopped.
  bool Push(std::function<void()> task);
  void Loop();

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_tasks;  // guarded by m_mutex
  bool m_bStop = false;                       // guarded by m_mutex
  std::thread m_thread;                       // last: starts once the rest is ready
};

}  // namespace quorvel

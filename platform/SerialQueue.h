// A worker thread that runs posted tasks one at a time, in the order they were
// posted. Post and Sync may be called from any thread but the queue's own (a
// Sync from there would wait for itself). The queue may be destroyed on its
// own thread: the thread then ends by itself after the task that destroyed it,
// dropping what was still queued.
#pragma once

#include <functional>
#include <memory>
#include <string>

class SerialQueue {
 public:
  using Task = std::function<void()>;

  // name: the thread's name as the system shows it (15 characters at most).
  explicit SerialQueue(const std::string& name);
  ~SerialQueue();
  SerialQueue(const SerialQueue&) = delete;
  SerialQueue& operator=(const SerialQueue&) = delete;

  void Post(Task task);
  // Runs the task on the queue and waits for it.
  void Sync(Task task);
  // True on the queue's own thread.
  bool IsCurrent() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

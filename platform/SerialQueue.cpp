/*
 * Posted tasks pass through a deque to one thread, which takes each out under the lock and runs it
 * unlocked. The queue object and its thread share one State, so either may go first. The
 * destructor sets ending under that same lock, and whatever is still queued then is discarded, not
 * run.
 */
#include "platform/SerialQueue.h"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

struct SerialQueue::State {
  std::mutex lock;
  std::condition_variable wake;
  std::deque<Task> tasks;
  bool ending = false;
  std::thread thread;

  // Holds the state itself, so that a queue destroyed by one of its own tasks
  // ends its thread after that task.
  static void Run(std::shared_ptr<State> self) {
    for (;;) {
      Task task;
      {
        std::unique_lock<std::mutex> guard(self->lock);
        self->wake.wait(guard, [&] { return self->ending || !self->tasks.empty(); });
        if (self->ending) return;
        task = std::move(self->tasks.front());
        self->tasks.pop_front();
      }
      // Runs without the lock, so a task may itself Post.
      task();
    }
  }
};

SerialQueue::SerialQueue(const std::string& name) : state_(std::make_shared<State>()) {
  state_->thread = std::thread(&State::Run, state_);
  // Linux refuses a name longer than 15 characters instead of cutting it.
  pthread_setname_np(state_->thread.native_handle(), name.substr(0, 15).c_str());
}

SerialQueue::~SerialQueue() {
  // Outlives the lock, since destroying a task's captures may run code that calls Post.
  std::deque<Task> dropped;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->ending = true;
    dropped.swap(state_->tasks);
  }
  state_->wake.notify_one();
  if (IsCurrent()) {
    state_->thread.detach();
  } else {
    state_->thread.join();
  }
}

void SerialQueue::Post(Task task) {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (state_->ending) return;
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

void SerialQueue::Sync(Task task) {
  std::promise<void> done;
  Post([&] {
    task();
    done.set_value();
  });
  done.get_future().wait();
}

bool SerialQueue::IsCurrent() const { return std::this_thread::get_id() == state_->thread.get_id(); }

// Runs file work that grows with the user's data (hashing, writing upload
// bodies) off the main thread: jobs run one at a time, in the order posted, on
// a thread of the object's own, and each hands back a closure that then runs
// on the main loop. Destroying the object drops the jobs not yet started and
// the closures not yet run; a job already running finishes first.
//
// Post and the destructor are called on the main thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class FileTaskThread {
 public:
  using Done = std::function<void()>;
  using Job = std::function<Done()>;

  FileTaskThread();
  ~FileTaskThread();
  FileTaskThread(const FileTaskThread&) = delete;
  FileTaskThread& operator=(const FileTaskThread&) = delete;

  void Post(Job job);

 private:
  class Poster;
  void Loop();

  Poster* m_pPoster;  // one reference held
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<Job> m_jobs;  // guarded by m_mutex
  bool m_bStop = false;    // guarded by m_mutex
  std::thread m_thread;    // last: starts once the rest is ready
};

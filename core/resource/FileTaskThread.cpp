/*
 * Keeps one worker thread that takes jobs from a locked queue and passes each resulting closure to
 * a QvAppThread.
 */
#include "core/resource/FileTaskThread.h"

#include "core/thread/QvAppThread.h"

// Carries the closures to the main loop; stopped with the owner, so none runs
// after it is gone.
class FileTaskThread::Poster : public QvAppThread {
 protected:
  long MainThreadHelperProc(unsigned int, long, long) override { return 0; }
};

// The worker finds an empty queue and waits; no job can be posted before Create has run.
FileTaskThread::FileTaskThread() : m_pPoster(new Poster), m_thread([this] { Loop(); }) { m_pPoster->Create(); }

FileTaskThread::~FileTaskThread() {
  m_pPoster->Stop();
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_bStop = true;
    m_jobs.clear();
  }
  m_wake.notify_all();
  // Joined before the Release below, because a job still running may yet call PostTask on the
  // poster.
  m_thread.join();
  m_pPoster->Release();
}

void FileTaskThread::Post(Job job) {
  {
    std::lock_guard<std::mutex> hold(m_mutex);
    m_jobs.push_back(std::move(job));
  }
  m_wake.notify_one();
}

void FileTaskThread::Loop() {
  std::unique_lock<std::mutex> hold(m_mutex);
  for (;;) {
    m_wake.wait(hold, [this] { return m_bStop || !m_jobs.empty(); });
    if (m_bStop) return;
    Job job = std::move(m_jobs.front());
    m_jobs.pop_front();
    // Unlocked while the job runs, so Post does not wait for file work.
    hold.unlock();
    if (Done done = job()) m_pPoster->PostTask(std::move(done));
    hold.lock();
  }
}

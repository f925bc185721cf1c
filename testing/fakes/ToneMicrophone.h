// A microphone for tests. Played, it sends a 440 Hz tone at 8000 Hz mono in
// real time, 100 ms a buffer, on a thread of its own, and like a sound card
// it keeps what it heard while its thread was kept waiting: stopped, it still
// sends every buffer that ended before the stop; held, it sends only what
// the test pushes (on the test's thread, as the microphone's thread); failing,
// it reports an error and stops at its start.
#pragma once

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/services/Microphone.h"

namespace qvtest {

class ToneMicrophone final : public Microphone {
 public:
  enum class Mode { kPlay, kHeld, kFail };

  // What a test sees of the microphones a factory made.
  struct Probe {
    std::mutex lock;
    MicrophoneHandlers handlers;
    bool started = false;
    bool stopped = false;
    int64_t nextMicros = 0;
  };

  ToneMicrophone(Mode mode, std::shared_ptr<Probe> probe = std::make_shared<Probe>())
      : mode_(mode), probe_(std::move(probe)) {}
  ~ToneMicrophone() override {
    stop();
    if (thread_.joinable()) thread_.join();
  }

  void start(MicrophoneHandlers handlers) override {
    {
      std::lock_guard<std::mutex> guard(probe_->lock);
      probe_->handlers = handlers;
      probe_->started = true;
    }
    if (mode_ == Mode::kFail) {
      probe_->handlers = MicrophoneHandlers{};
      handlers.runtimeError({MicrophoneError::kNoSoundServer, "Connection refused"});
      handlers.didStopRunning();
      return;
    }
    if (mode_ == Mode::kHeld) {
      handlers.didStartRunning();
      return;
    }
    probe_->handlers = MicrophoneHandlers{};
    thread_ = std::thread([this, handlers] { play(handlers); });
  }

  void stop() override {
    if (stopping_) return;
    stoppedAt_ = std::chrono::steady_clock::now().time_since_epoch().count();
    if (stopping_.exchange(true)) return;
    if (mode_ == Mode::kHeld) {
      MicrophoneHandlers handlers;
      {
        std::lock_guard<std::mutex> guard(probe_->lock);
        if (!probe_->started || probe_->stopped) return;
        probe_->stopped = true;
        // What the handlers hold is the recorder's: let it go with the stop.
        handlers = std::move(probe_->handlers);
        probe_->handlers = MicrophoneHandlers{};
      }
      handlers.didStopRunning();
    }
  }

  // A held microphone's next buffer of "frames" (100 ms by default), at the
  // given capture time or right after the last one.
  static void Push(Probe& probe, int64_t micros = -1, size_t frames = 800) {
    MicrophoneHandlers handlers;
    {
      std::lock_guard<std::mutex> guard(probe.lock);
      if (!probe.started || probe.stopped) return;
      handlers = probe.handlers;
      if (micros >= 0) probe.nextMicros = micros;
      micros = probe.nextMicros;
      probe.nextMicros += static_cast<int64_t>(frames) * 1000000 / 8000;
    }
    handlers.didOutput(Tone(micros, frames));
  }

  static MicrophoneBuffer Tone(int64_t micros, size_t frames) {
    MicrophoneBuffer buffer;
    buffer.presentationMicros = micros;
    buffer.samples.resize(frames);
    const int64_t first = micros * 8000 / 1000000;
    for (size_t i = 0; i < frames; ++i) {
      buffer.samples[i] = static_cast<int16_t>(
          8000 * std::sin(2 * M_PI * 440.0 * static_cast<double>(first + static_cast<int64_t>(i)) / 8000.0));
    }
    return buffer;
  }

 private:
  void play(MicrophoneHandlers handlers) {
    handlers.didStartRunning();
    using Clock = std::chrono::steady_clock;
    const auto begin = Clock::now();
    for (int64_t n = 0;; ++n) {
      const auto end = begin + std::chrono::milliseconds(100 * (n + 1));
      if (!stopping_) std::this_thread::sleep_until(end);
      if (stopping_ && end > Clock::time_point(Clock::duration(stoppedAt_.load()))) break;
      handlers.didOutput(Tone(n * 100000, 800));
    }
    handlers.didStopRunning();
  }

  Mode mode_;
  std::shared_ptr<Probe> probe_;
  std::atomic<int64_t> stoppedAt_{0};  // steady-clock ticks, set before stopping_
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace qvtest

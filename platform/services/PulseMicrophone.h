// The default PulseAudio source, read at 8000 Hz in the source's channel
// count (mono when the server does not say), 100 ms a buffer. The destructor
// stops the capture and waits for its thread; it must not run on that thread.
#pragma once

#include <atomic>
#include <thread>

#include "platform/services/Microphone.h"

class PulseMicrophone final : public Microphone {
 public:
  PulseMicrophone() = default;
  ~PulseMicrophone() override;
  PulseMicrophone(const PulseMicrophone&) = delete;
  PulseMicrophone& operator=(const PulseMicrophone&) = delete;

  void start(MicrophoneHandlers handlers) override;
  void stop() override;

  static constexpr int kSampleRate = 8000;

 private:
  void run(MicrophoneHandlers handlers);

  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

// The default microphone as a screen recording needs it: started, it delivers
// buffers of 16-bit samples on a thread of its own until it is stopped. The
// three notifications of a capture session (it runs, it stopped, a run-time
// error) come on that thread too. A microphone that cannot start reports an
// error and then that it stopped, without any buffer before.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct MicrophoneBuffer {
  // Interleaved, "channels" samples a frame.
  std::vector<int16_t> samples;
  int channels = 1;
  int sampleRate = 8000;
  // The first frame's capture time on the microphone's own clock, in
  // microseconds; later buffers continue it by their frames.
  int64_t presentationMicros = 0;
  size_t frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
};

// What went wrong, as far as the sound system tells: no server to record
// through, no source to record from, or something else; with its own words.
struct MicrophoneError {
  enum Cause { kNoSoundServer, kNoMicrophone, kOther };
  Cause cause = kOther;
  std::string text;
};

struct MicrophoneHandlers {
  std::function<void()> didStartRunning;
  std::function<void(MicrophoneBuffer buffer)> didOutput;
  std::function<void(const MicrophoneError& error)> runtimeError;
  std::function<void()> didStopRunning;
};

class Microphone {
 public:
  virtual ~Microphone() = default;
  // Once. The handlers are called on the microphone's thread, one at a time.
  virtual void start(MicrophoneHandlers handlers) = 0;
  // Ends the capture; "didStopRunning" follows on the microphone's thread
  // (at once when it has already stopped). Any thread but the microphone's.
  virtual void stop() = 0;
};

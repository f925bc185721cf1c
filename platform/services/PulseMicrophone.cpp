/*
 * Records 16-bit mono audio on a thread of its own and hands it to the handlers in timed buffers.
 * start launches run on that thread; run opens the source, loops on blocking reads and makes the
 * handler calls itself, so they arrive on the capture thread. stop just sets an atomic flag that
 * the loop tests between reads. Each run ends with didStopRunning, after an error as well as after
 * a stop.
 */
#include "platform/services/PulseMicrophone.h"

#include <pthread.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <chrono>

namespace {

MicrophoneError PulseError(int code) {
  switch (code) {
    case PA_ERR_CONNECTIONREFUSED:
    case PA_ERR_INVALIDSERVER:
    case PA_ERR_CONNECTIONTERMINATED:
      return {MicrophoneError::kNoSoundServer, pa_strerror(code)};
    case PA_ERR_NOENTITY:
      return {MicrophoneError::kNoMicrophone, pa_strerror(code)};
    default:
      return {MicrophoneError::kOther, pa_strerror(code)};
  }
}

}  // namespace

PulseMicrophone::~PulseMicrophone() {
  stop();
  if (thread_.joinable()) thread_.join();
}

void PulseMicrophone::start(MicrophoneHandlers handlers) {
  // The thread stays joinable after run returns, so one object records once and a later start does
  // nothing.
  if (thread_.joinable()) return;
  thread_ = std::thread(&PulseMicrophone::run, this, std::move(handlers));
  pthread_setname_np(thread_.native_handle(), "AudioDataOutput");
}

void PulseMicrophone::stop() { stopping_ = true; }

void PulseMicrophone::run(MicrophoneHandlers handlers) {
  constexpr int kChannels = 1;
  constexpr size_t kFrames = kSampleRate / 10;
  const pa_sample_spec spec{PA_SAMPLE_S16LE, kSampleRate, kChannels};
  pa_buffer_attr attributes{};
  attributes.maxlength = static_cast<uint32_t>(-1);
  // 800 frames of 2 bytes ask for fragments of 1600 bytes, so that data comes every 100 ms.
  attributes.fragsize = static_cast<uint32_t>(kFrames * kChannels * sizeof(int16_t));
  int error = 0;
  pa_simple* source = pa_simple_new(nullptr, "Quorvel", PA_STREAM_RECORD, nullptr, "screen recording", &spec,
                                    nullptr, &attributes, &error);
  if (!source) {
    handlers.runtimeError(PulseError(error));
    handlers.didStopRunning();
    return;
  }
  handlers.didStartRunning();
  // The capture clock: the first buffer's arrival, then counted frames.
  int64_t firstMicros = -1;
  uint64_t framesRead = 0;
  while (!stopping_) {
    MicrophoneBuffer buffer;
    buffer.channels = kChannels;
    buffer.sampleRate = kSampleRate;
    buffer.samples.resize(kFrames * kChannels);
    if (pa_simple_read(source, buffer.samples.data(), buffer.samples.size() * sizeof(int16_t), &error) < 0) {
      handlers.runtimeError(PulseError(error));
      break;
    }
    if (firstMicros < 0) {
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      // The read returns when the buffer is full, so its first frame lies 100 ms back: arrival at
      // 5000000 gives 4900000.
      firstMicros = std::chrono::duration_cast<std::chrono::microseconds>(now).count() -
                    static_cast<int64_t>(kFrames) * 1000000 / kSampleRate;
    }
    buffer.presentationMicros = firstMicros + static_cast<int64_t>(framesRead * 1000000 / kSampleRate);
    framesRead += kFrames;
    handlers.didOutput(std::move(buffer));
  }
  pa_simple_free(source);
  handlers.didStopRunning();
}

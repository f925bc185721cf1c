// A movie file with one H.264 video input and one AAC audio input. Inputs are
// added before startWriting; startSession fixes time zero; appends carry
// presentation times on the caller's clock (microseconds). Thread-safe: every
// call may come from any thread.
#pragma once

#include <cstdint>
#include <string>

struct MovieVideoSettings {
  int width = 0;
  int height = 0;
  // Bits per second.
  int64_t averageBitRate = 0;
  int maxKeyFrameInterval = 0;
};

struct MovieAudioSettings {
  double sampleRate = 8000.0;
  int channels = 1;
};

class MovieWriter {
 public:
  enum class Status { Unknown = 0, Writing = 1, Completed = 2, Failed = 3, Cancelled = 4 };

  virtual ~MovieWriter() = default;
  virtual bool addVideoInput(const MovieVideoSettings& settings) = 0;
  // False when the settings cannot be applied or the input cannot be added.
  virtual bool addAudioInput(const MovieAudioSettings& settings) = 0;
  // Creates the file and writes its header; the status becomes Writing or Failed.
  virtual bool startWriting() = 0;
  virtual void startSession(int64_t micros) = 0;
  virtual Status status() const = 0;
  // The last failure, empty when none.
  virtual std::string error() const = 0;
  // A video frame can be appended now.
  virtual bool videoReadyForMoreMediaData() const = 0;
  virtual bool audioReadyForMoreMediaData() const = 0;
  // 32-bit pixels with the first byte (alpha) ignored, rows top to bottom, at
  // least the video input's size.
  virtual bool appendVideo(const uint8_t* pixels, int bytesPerLine, int width, int height, int64_t micros) = 0;
  // Interleaved 16-bit samples in the audio input's channel count.
  virtual bool appendAudio(const int16_t* samples, size_t frames, int64_t micros) = 0;
  virtual void markVideoFinished() = 0;
  virtual void markAudioFinished() = 0;
  // Completes the file (synchronous).
  virtual bool finishWriting() = 0;
};

// The movie writer on FFmpeg: libavformat's "mov" muxer, libx264 for the
// pictures (converted to 4:2:0 by libswscale, no B-frames, no look-ahead;
// each lasts until the next one's time, the last one frame interval) and FFmpeg's own
// AAC encoder for the sound. H.264 4:2:0 needs even sizes, so the video is the
// input's size rounded down to even; the pixels beyond are left out.
#pragma once

#include <memory>
#include <mutex>

#include "platform/services/MovieWriter.h"

class FfmpegMovieWriter final : public MovieWriter {
 public:
  // Nothing is created on disk before startWriting, which makes the movie
  // 0600 and refuses a path where a file is already.
  explicit FfmpegMovieWriter(std::string path);
  ~FfmpegMovieWriter() override;
  FfmpegMovieWriter(const FfmpegMovieWriter&) = delete;
  FfmpegMovieWriter& operator=(const FfmpegMovieWriter&) = delete;

  bool addVideoInput(const MovieVideoSettings& settings) override;
  bool addAudioInput(const MovieAudioSettings& settings) override;
  bool startWriting() override;
  void startSession(int64_t micros) override;
  Status status() const override;
  std::string error() const override;
  bool videoReadyForMoreMediaData() const override;
  bool audioReadyForMoreMediaData() const override;
  bool appendVideo(const uint8_t* pixels, int bytesPerLine, int width, int height, int64_t micros) override;
  bool appendAudio(const int16_t* samples, size_t frames, int64_t micros) override;
  void markVideoFinished() override;
  void markAudioFinished() override;
  bool finishWriting() override;

 private:
  struct Impl;
  mutable std::mutex lock_;
  std::unique_ptr<Impl> impl_;
};

// Records one region of the screen with the default microphone into a movie:
// H.264 frames four times a second (the recorder's own windows left out, the
// arrow drawn in), AAC sound at 8000 Hz. The movie's time zero is the first
// microphone buffer after startRecording, so a recording needs a microphone.
// It can pause and resume, ends with the closing card and stops itself at
// 92 % of maximumFileSize.
//
// The sound is the clock: a picture takes the frame slot of the moment it was
// grabbed on the microphone's time line (or the next free slot), so pictures
// stay with the sound however late a grab comes. A tick that finds the last
// one still grabbing is skipped, and a picture that would take the pictures
// waiting to be written past kFrameQueueBytes is dropped; the slots left
// without a picture of their own are counted and logged once per recording.
//
// Threads: the owner's calls and every report run on the main loop. Frame
// ticks and the closing card run on the video queue, microphone buffers on
// the microphone's thread, and every append, pause and finish decision on the
// writing queue; what they share is atomic or belongs to the writing queue.
// The recorder is held by a shared_ptr: its queued work keeps it alive until
// the movie is finished, also after its owner let go. The delegate is held
// weakly: a report finds it gone and is dropped; a finished movie that no
// delegate receives is removed.
#pragma once

#include <QImage>
#include <QRectF>
#include <atomic>
#include <mutex>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/record/QVRecorderFrameSource.h"
#include "platform/MainLoop.h"
#include "platform/SerialQueue.h"
#include "platform/services/Microphone.h"
#include "platform/services/MovieWriter.h"

class QVCaptureScreenSession;

// Why a recording could not start: the microphone's cause, or the movie
// writer; with the words of the part that failed.
struct QVRecordingStartError {
  enum Cause { kNoSoundServer, kNoMicrophone, kMicrophone, kWriter };
  Cause cause = kMicrophone;
  std::string text;
};

class QVCaptureScreenSessionDelegate {
 public:
  virtual ~QVCaptureScreenSessionDelegate() = default;
  virtual void captureScreenSessionDidReadyToRecordingToPath(QVCaptureScreenSession& session,
                                                             const std::string& path) = 0;
  virtual void captureScreenSessionDidStartRecordingToPath(QVCaptureScreenSession& session,
                                                           const std::string& path) = 0;
  virtual void captureScreenSessionDidPauseRecordingToPath(QVCaptureScreenSession& session,
                                                           const std::string& path) = 0;
  virtual void captureScreenSessionDidResumeRecordingToPath(QVCaptureScreenSession& session,
                                                            const std::string& path) = 0;
  // error: one of the QVCaptureScreenSession::kError... codes.
  virtual void captureScreenSessionDidFinishRecordingToPath(QVCaptureScreenSession& session, const std::string& path,
                                                            uint32_t error) = 0;
  virtual void captureScreenSessionRuntimeErrorDidOccur(QVCaptureScreenSession& session,
                                                        const std::string& error) = 0;
  // The writer could not start, or the microphone failed before its first
  // buffer: nothing will be recorded.
  virtual void captureScreenSessionStartWriteError(QVCaptureScreenSession& session,
                                                   const QVRecordingStartError& error) = 0;
};

class QVCaptureScreenSession final : public std::enable_shared_from_this<QVCaptureScreenSession> {
 public:
  enum Status : uint32_t { kStatusNew = 0, kStatusStopped = 1, kStatusRecording = 2, kStatusPaused = 3 };
  // The finish report's codes: finished; stopped at the size limit; stopped
  // before anything was written; the movie could not be completed. The file
  // is removed in the last two.
  static constexpr uint32_t kErrorNone = 0;
  static constexpr uint32_t kErrorFileSize = 1;
  static constexpr uint32_t kErrorNothingWritten = 2;
  static constexpr uint32_t kErrorNotFinished = 3;
  static constexpr auto kFramePeriod = std::chrono::milliseconds(250);
  // The most bytes of pictures waiting for the writer (two full-HD frames).
  static constexpr int64_t kFrameQueueBytes = 16LL << 20;

  struct Platform {
    std::function<std::unique_ptr<Microphone>()> microphone;
    std::function<std::unique_ptr<MovieWriter>(const std::string& path)> writer;
    // Used on the video queue only.
    std::shared_ptr<QVRecorderFrameSource> frames;
    // A steady clock in microseconds, read on any thread; null for
    // std::chrono::steady_clock. Tests give their own.
    std::function<int64_t()> now;
  };

  explicit QVCaptureScreenSession(Platform platform);
  ~QVCaptureScreenSession();
  QVCaptureScreenSession(const QVCaptureScreenSession&) = delete;
  QVCaptureScreenSession& operator=(const QVCaptureScreenSession&) = delete;

  // ---- the owner's calls, main thread ----
  void setDelegate(std::weak_ptr<QVCaptureScreenSessionDelegate> delegate) { delegate_ = std::move(delegate); }
  void setMaximumFileSize(uint64_t bytes) { maximumFileSize_ = bytes; }
  void setFrameRate(float rate) { frameRate_ = rate; }
  void setExceptWinodwArray(std::vector<int64_t> windows);
  // region: screen coordinates. Ignored without a screen (hasScreen false),
  // for an empty region, while recording, and while the last movie is still
  // being finished.
  void recordToPath(const std::string& path, const QRectF& region, bool hasScreen = true);
  void startRecording();
  void pauseRecording();
  void resumeRecording();
  void stopRecording();
  // The frames appended so far in seconds; 0 when the video side has ended.
  double countRecordedDuration() const;
  // The microphone's loudness while recording: 20 × 10^(0.05 × the mean over
  // its channels of the last buffer's average power in dB); 0 otherwise.
  float audioPowerLevels() const;
  // Frame slots of this recording that got no picture of their own.
  int64_t droppedFrames() const { return droppedFrames_; }

  uint32_t status() const { return status_; }
  uint32_t errorCode() const { return errorCode_; }
  const std::string& filePath() const { return filePath_; }
  QRectF captureRect() const;
  // Blocks until the work queued so far on the video and writing queues has
  // run (the microphone's own thread is not waited for).
  void settle();

  // ---- rules, without a recorder ----
  static MovieVideoSettings videoSettings(const QRectF& region, float frameRate);
  // 0 means no limit.
  static bool reachesLimit(uint64_t fileSize, uint64_t maximumFileSize);
  // The mean over the buffer's channels of their average power, in dB below
  // full scale (-160 for silence).
  static float averagePowerDb(const MicrophoneBuffer& buffer);

 private:
  using DelegateCall = std::function<void(QVCaptureScreenSessionDelegate&, QVCaptureScreenSession&)>;

  void report(DelegateCall call);
  void reportFinish(uint32_t error);
  void startCaptureAudio();
  void startCaptureVideo();
  void startFrameTimer();
  void stopFrameTimer();
  // Video queue.
  void tick();
  void videoCancelled();
  // Where the sound's time line stands now, in movie microseconds; -1 while
  // unknown (before the first buffer, and from a pause until the next one).
  int64_t soundClock() const;
  // Writing queue. at: the grab's time from soundClock.
  void appendFrame(const QImage& picture, int64_t at);
  bool addImageRefToMovie(const QImage& picture, int64_t frame);
  void checkFileSize();
  void finishIfBothEnded();
  // Microphone thread.
  void microphoneDidOutput(MicrophoneBuffer buffer);
  // A buffer whose sound ends at end (the microphone's clock) arrived at
  // arrival (platform_.now()); while paused the time line stands still.
  void heardSound(int64_t end, int64_t arrival, bool paused);
  void forgetSoundClock();
  void microphoneDidFail(const MicrophoneError& error);
  void microphoneDidStop();

  Platform platform_;
  std::weak_ptr<QVCaptureScreenSessionDelegate> delegate_;
  std::shared_ptr<MainLoop> main_;
  SerialQueue movieWritingQueue_{"MovieWriting"};
  SerialQueue videoOutputQueue_{"VideoOutput"};

  // Set on the main thread before the queues see them.
  std::string filePath_;
  QRectF startRect_;
  std::atomic<uint64_t> maximumFileSize_{0};
  std::atomic<float> frameRate_{0};
  std::shared_ptr<MovieWriter> assetWriter_;
  std::unique_ptr<Microphone> microphone_;
  MainLoop::TimerId videoOutputTimer_ = 0;
  bool videoSideRunning_ = false;

  // Shared between the threads.
  std::atomic<uint32_t> status_{kStatusNew};
  std::atomic<uint32_t> errorCode_{kErrorNone};
  std::atomic<bool> pause_{false};
  std::atomic<bool> started_{false};
  std::atomic<bool> checkFile_{false};
  std::atomic<bool> videoPaused_{false};
  std::atomic<bool> audioPaused_{false};
  std::atomic<bool> finishing_{false};
  std::atomic<int64_t> audioStartSampleTime_{0};
  // Frames appended; written on the writing queue.
  std::atomic<int64_t> recordedFrames_{0};
  std::atomic<int64_t> droppedFrames_{0};
  // A tick is queued or grabbing on the video queue.
  std::atomic<bool> tickQueued_{false};
  // Bytes of the pictures posted to the writing queue and not yet appended.
  std::atomic<int64_t> queuedFrameBytes_{0};
  std::atomic<float> audioPowerDb_{-160};
  // The microphone's clock against platform_.now(): the least delay from a
  // buffer's end to its arrival, and the pause the sound was moved back by.
  mutable std::mutex soundClockLock_;
  bool soundKnown_ = false;
  bool soundPaused_ = false;
  int64_t soundOffset_ = 0;
  int64_t soundPausedMicros_ = 0;
  std::atomic<bool> captureRectCleared_{false};
  std::vector<int64_t> exceptWinodwArray_;  // video queue's copy is taken per tick under the lock below
  mutable std::mutex exceptLock_;

  // The writing queue's own.
  int64_t frameCounter_ = 0;
  bool videoStoped_ = false;
  bool audioStoped_ = false;

  // The microphone thread's own.
  bool readyToRecordAudio_ = false;
  bool microphoneDelivered_ = false;
  // Capture time of the first buffer of the current pause; the total paused
  // time that later buffers are moved back by, both on the microphone's clock.
  std::optional<int64_t> pauseStartedAt_;
  int64_t pausedMicros_ = 0;
};

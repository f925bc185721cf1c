/*
 * Drives one recording from the main loop across three other threads and joins their work into one
 * movie file. A timer queues ticks on the video queue, which grab pictures; the microphone hands
 * over sound buffers; both post their appends to the writing queue. The first buffer after
 * startRecording starts the writer and sets the time zero, and later buffers keep the clock that
 * places pictures in slots of a quarter second. Video and sound end separately, and whichever ends
 * last completes the file and reports back on the main loop. recordToPath must reset the shared
 * state before either side starts.
 */
#include "app/record/QVCaptureScreenSession.h"

#include <cmath>
#include <filesystem>

#include "app/record/QVRecorderFrames.h"
#include "base/QvTracerClient.h"

namespace {

// Two frame periods, so about two slots show the closing card before videoCancelled adds the last
// one.
constexpr auto kStopDelay = std::chrono::milliseconds(500);
// Must match kFramePeriod (250 ms) and the 4 frames a second in countRecordedDuration. A double,
// so that appendFrame rounds to the nearest slot instead of cutting off.
constexpr double kMicrosPerFrame = 250000.0;
// The floor for loudness: the logarithm of zero power would be minus infinity.
constexpr float kSilenceDb = -160;

int64_t SteadyMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// The loop current at construction is the one that gets the timer and the reports, so construct
// the recorder on the main thread.
QVCaptureScreenSession::QVCaptureScreenSession(Platform platform)
    : platform_(std::move(platform)), main_(MainLoop::Current()) {
  if (!platform_.now) platform_.now = SteadyMicros;
}

QVCaptureScreenSession::~QVCaptureScreenSession() {
  // Work still queued holds the recorder, so nothing runs after this but the
  // queues' own ending.
  if (videoOutputTimer_) main_->CancelTimer(videoOutputTimer_);
}

// tick copies the list under the same lock, so a change counts from the next grab on.
void QVCaptureScreenSession::setExceptWinodwArray(std::vector<int64_t> windows) {
  std::lock_guard<std::mutex> guard(exceptLock_);
  exceptWinodwArray_ = std::move(windows);
}

// startRect_ itself stays set after the end, because frames still waiting to be written take their
// size from it.
QRectF QVCaptureScreenSession::captureRect() const { return captureRectCleared_ ? QRectF() : startRect_; }

// Sizes are cut to whole pixels. The bit rate is two bits per pixel of one frame: 1920 x 1080
// gives 4147200. The product is taken in double, so large regions do not overflow an int. Without
// a frame rate the key frame interval is 4 frames, one second at this recorder's pace.
MovieVideoSettings QVCaptureScreenSession::videoSettings(const QRectF& region, float frameRate) {
  MovieVideoSettings settings;
  settings.width = static_cast<int>(region.width());
  settings.height = static_cast<int>(region.height());
  settings.averageBitRate = static_cast<int64_t>(static_cast<double>(settings.width) * settings.height * 2);
  settings.maxKeyFrameInterval = frameRate > 0 ? static_cast<int>(frameRate) : 4;
  return settings;
}

// With a limit of 100 MB this turns true from 92 MB on.
bool QVCaptureScreenSession::reachesLimit(uint64_t fileSize, uint64_t maximumFileSize) {
  return maximumFileSize != 0 && static_cast<double>(fileSize) >= 0.92 * static_cast<double>(maximumFileSize);
}

// The call runs after the caller has returned, so it must hold its values by copy, as the error
// texts passed here do.
void QVCaptureScreenSession::report(DelegateCall call) {
  main_->Post([self = shared_from_this(), call = std::move(call)] {
    if (auto delegate = self->delegate_.lock()) call(*delegate, *self);
  });
}

// finishing_ is cleared before the delegate is told, so the delegate may start the next recording
// from inside its finish call.
void QVCaptureScreenSession::reportFinish(uint32_t error) {
  main_->Post([self = shared_from_this(), error] {
    self->finishing_ = false;
    if (auto delegate = self->delegate_.lock()) {
      delegate->captureScreenSessionDidFinishRecordingToPath(*self, self->filePath_, error);
      return;
    }
    // Nobody takes the movie over: it would stay for good.
    std::error_code ignored;
    std::filesystem::remove(self->filePath_, ignored);
  });
}

// ---- start ----

void QVCaptureScreenSession::recordToPath(const std::string& path, const QRectF& region, bool hasScreen) {
  // finishing_ covers the time after a stop, when status_ is already kStatusStopped but the old
  // writer and file are still in use.
  if (!hasScreen || region.isEmpty() || status_ == kStatusRecording || status_ == kStatusPaused || finishing_) return;
  startRect_ = region;
  captureRectCleared_ = false;
  filePath_ = path;
  pause_ = false;
  videoPaused_ = false;
  audioPaused_ = false;
  errorCode_ = kErrorNone;
  checkFile_ = true;
  recordedFrames_ = 0;
  droppedFrames_ = 0;
  audioPowerDb_ = kSilenceDb;
  // Otherwise early ticks would be placed by the last recording's delay and pause.
  forgetSoundClock();
  finishing_ = true;
  // These fields belong to the microphone's thread. They may be written here only because
  // startCaptureAudio has not started it yet.
  readyToRecordAudio_ = false;
  microphoneDelivered_ = false;
  pauseStartedAt_.reset();
  pausedMicros_ = 0;
  // Posted before both sides start: a side that fails at once posts its end mark to the same
  // queue, and a later reset would wipe that mark and the movie would never finish.
  movieWritingQueue_.Post([this] {
    frameCounter_ = 0;
    videoStoped_ = false;
    audioStoped_ = false;
  });
  assetWriter_ = platform_.writer(path);
  if (!assetWriter_) report([](auto& d, auto& s) { d.captureScreenSessionRuntimeErrorDidOccur(s, "cannot make the movie writer"); });
  startCaptureAudio();
  startCaptureVideo();
  status_ = kStatusRecording;
}

void QVCaptureScreenSession::startRecording() { started_ = true; }

void QVCaptureScreenSession::startCaptureVideo() {
  // While this is false, stopRecording neither restarts the timer nor schedules the closing card.
  videoSideRunning_ = false;
  if (!assetWriter_ || !assetWriter_->addVideoInput(videoSettings(startRect_, frameRate_))) {
    const std::string error = assetWriter_ ? assetWriter_->error() : std::string();
    report([error](auto& d, auto& s) { d.captureScreenSessionRuntimeErrorDidOccur(s, error); });
    // No frame will ever come: the video side has ended already.
    movieWritingQueue_.Post([self = shared_from_this()] {
      self->videoStoped_ = true;
      self->finishIfBothEnded();
    });
    return;
  }
  videoSideRunning_ = true;
  startFrameTimer();
}

void QVCaptureScreenSession::startFrameTimer() {
  // The timer holds the recorder weakly, so a running timer alone does not keep it alive; a tick
  // once queued does.
  std::weak_ptr<QVCaptureScreenSession> weak = weak_from_this();
  videoOutputTimer_ = main_->StartTimer(kFramePeriod, [weak] {
    auto self = weak.lock();
    // The last tick still grabbing: this one's slot is left to the next.
    if (!self || self->tickQueued_.exchange(true)) return;
    self->videoOutputQueue_.Post([self] { self->tick(); });
  });
}

void QVCaptureScreenSession::stopFrameTimer() {
  if (videoOutputTimer_) main_->CancelTimer(videoOutputTimer_);
  videoOutputTimer_ = 0;
}

// ---- video queue ----

void QVCaptureScreenSession::tick() {
  std::vector<int64_t> except;
  {
    std::lock_guard<std::mutex> guard(exceptLock_);
    except = exceptWinodwArray_;
  }
  const int64_t before = soundClock();
  // After stopRecording the timer runs on for kStopDelay, and these ticks draw the closing card
  // instead of the screen.
  QImage picture = status_ == kStatusStopped ? platform_.frames->waterMarkerImage(startRect_.size())
                                             : platform_.frames->capturedImage(startRect_, except);
  const int64_t after = soundClock();
  // Cleared before the early returns below, so that a dropped picture does not block the ticks
  // after it.
  tickQueued_ = false;
  if (!assetWriter_->videoReadyForMoreMediaData()) return;
  // A grab that took longer than a slot shows a moment no slot can be sure
  // of: its slot is counted as dropped.
  if (before >= 0 && after - before > kMicrosPerFrame) return;
  // The middle of the grab stands for its moment: from 1000000 to 1100000 gives 1050000, which
  // rounds to slot 4. If the clock was unknown at either end, for instance because a pause began
  // during the grab, -1 asks for the next free slot.
  const int64_t at = before >= 0 && after >= 0 ? (before + after) / 2 : -1;
  const int64_t bytes = picture.sizeInBytes();
  // At 4 bytes a pixel a full-HD picture takes 8294400 bytes, so two may wait and a third is
  // dropped. Only the video queue adds to the sum, so it cannot grow between this check and the
  // addition.
  if (queuedFrameBytes_ + bytes > kFrameQueueBytes) return;  // its slot is counted as dropped
  queuedFrameBytes_ += bytes;
  movieWritingQueue_.Post([self = shared_from_this(), picture = std::move(picture), at, bytes] {
    self->queuedFrameBytes_ -= bytes;
    self->appendFrame(picture, at);
  });
}

// Runs on the video queue behind any tick still waiting there. The card is posted before the end
// mark, and the serial writing queue keeps that order, so the card is in before the video input is
// closed. It skips the byte limit that tick applies.
void QVCaptureScreenSession::videoCancelled() {
  // The last card is never dropped: it ends the movie.
  const int64_t at = soundClock();
  QImage card = platform_.frames->waterMarkerImage(startRect_.size());
  movieWritingQueue_.Post([self = shared_from_this(), card = std::move(card), at] { self->appendFrame(card, at); });
  captureRectCleared_ = true;
  videoPaused_ = false;
  movieWritingQueue_.Post([self = shared_from_this()] {
    if (self->assetWriter_->status() == MovieWriter::Status::Writing) self->assetWriter_->markVideoFinished();
    self->videoStoped_ = true;
    self->finishIfBothEnded();
  });
}

// Now less the delivery delay is the microphone's time; less the start and the pauses it is movie
// time. With now 6270000, delay 20000, start 5000000 and no pause the result is 1250000, slot 5;
// after 500000 of pause it is 750000, slot 3. Between buffers, and after the microphone has
// stopped, the steady clock carries it on.
int64_t QVCaptureScreenSession::soundClock() const {
  std::lock_guard<std::mutex> guard(soundClockLock_);
  if (!soundKnown_ || soundPaused_) return -1;
  return platform_.now() - soundOffset_ - audioStartSampleTime_ - soundPausedMicros_;
}

// ---- writing queue ----

// The frame's slot is taken here, where the counter lives: the slot nearest
// the grab's time, or the next free one when that is taken (a picture never
// goes back in time, and two in one slot each keep a slot of their own).
void QVCaptureScreenSession::appendFrame(const QImage& picture, int64_t at) {
  if (!assetWriter_->videoReadyForMoreMediaData()) return;
  int64_t slot = frameCounter_;
  const int64_t bySound = at < 0 ? -1 : std::llround(static_cast<double>(at) / kMicrosPerFrame);
  // With 3 as the next free slot, a picture at 1250000 goes to slot 5, 2 slots count as dropped
  // and the next free one is 6. Another picture for slot 5 then takes slot 6.
  if (bySound > slot) {
    // Slots before the first picture are the timer's phase, not a loss.
    if (slot > 0) droppedFrames_ += bySound - slot;
    slot = bySound;
  }
  if (addImageRefToMovie(picture, slot)) frameCounter_ = slot + 1;
  // Counts slots passed, including those left empty, so it measures the movie's length and not the
  // number of pictures.
  recordedFrames_ = frameCounter_;
}

bool QVCaptureScreenSession::addImageRefToMovie(const QImage& picture, int64_t frame) {
  if (errorCode_ == kErrorFileSize) return false;
  // The same settings the video input was added with, so each buffer has the size the writer was
  // told to expect.
  const MovieVideoSettings settings = videoSettings(startRect_, frameRate_);
  const QImage buffer = QVRecorderFrames::pixelBuffer(picture, QSize(settings.width, settings.height));
  // Times go to the writer on the microphone's clock, as the session start did: frame 5 with a
  // start of 5000000 is written at 6250000.
  const int64_t micros = static_cast<int64_t>(frame * kMicrosPerFrame) + audioStartSampleTime_;
  if (buffer.isNull() ||
      !assetWriter_->appendVideo(buffer.constBits(), static_cast<int>(buffer.bytesPerLine()), buffer.width(),
                                 buffer.height(), micros)) {
    const std::string error = assetWriter_->error();
    QV_LOG_ERROR("append frame %lld failed: %s", static_cast<long long>(frame), error.c_str());
    report([error](auto& d, auto& s) { d.captureScreenSessionRuntimeErrorDidOccur(s, error); });
    // Posted because stopRecording uses the timer and the microphone, which belong to the main
    // thread. Several such posts do no harm: it ignores calls once the status is stopped.
    main_->Post([self = shared_from_this()] { self->stopRecording(); });
  }
  if (checkFile_) checkFileSize();
  return true;
}

// Runs after pictures and after sound, so the limit also holds while no pictures come. A size that
// cannot be read is passed over and tried again at the next append. Once errorCode_ is set, both
// sides append nothing more, not even the closing card; the movie so far is kept and finished with
// that code.
void QVCaptureScreenSession::checkFileSize() {
  if (maximumFileSize_ == 0) return;
  std::error_code failed;
  const uintmax_t size = std::filesystem::file_size(filePath_, failed);
  if (failed || !reachesLimit(size, maximumFileSize_)) return;
  errorCode_ = kErrorFileSize;
  checkFile_ = false;
  main_->Post([self = shared_from_this()] { self->stopRecording(); });
}

// Each side calls this after setting its own flag, so the first call returns and the second
// finishes. The flags need no lock because only the writing queue touches them.
void QVCaptureScreenSession::finishIfBothEnded() {
  if (!videoStoped_ || !audioStoped_) return;
  if (droppedFrames_ > 0) {
    QV_LOG_WARN("recording: %lld frame slots got no picture of their own (the grabs fell behind)",
                static_cast<long long>(droppedFrames_.load()));
  }
  uint32_t error = errorCode_;
  if (assetWriter_ && assetWriter_->status() == MovieWriter::Status::Writing) {
    if (!assetWriter_->finishWriting()) {
      // A movie without its ending plays nowhere: it is not handed over.
      const std::string failure = assetWriter_->error();
      QV_LOG_ERROR("cannot complete the recording: %s", failure.c_str());
      report([failure](auto& d, auto& s) { d.captureScreenSessionRuntimeErrorDidOccur(s, failure); });
      std::error_code ignored;
      std::filesystem::remove(filePath_, ignored);
      error = kErrorNotFinished;
    }
  } else {
    // Stopped before the first microphone buffer started the writer (or the
    // writer failed): no movie, and no empty file left behind.
    std::error_code ignored;
    std::filesystem::remove(filePath_, ignored);
    error = kErrorNothingWritten;
  }
  // Must be posted before the finish report: a delegate that starts the next recording there would
  // otherwise have its new writer and microphone taken away.
  main_->Post([self = shared_from_this()] {
    self->assetWriter_.reset();
    self->microphone_.reset();
  });
  reportFinish(error);
}

// ---- microphone ----

void QVCaptureScreenSession::startCaptureAudio() {
  microphone_ = platform_.microphone ? platform_.microphone() : nullptr;
  // A missing microphone is treated as one that failed and stopped at once, so that the sound side
  // counts as ended and a later stopRecording can still finish.
  if (!microphone_) {
    microphoneDidFail({MicrophoneError::kNoMicrophone, "no microphone"});
    microphoneDidStop();
    return;
  }
  // The handlers hold the recorder, which owns the microphone; finishIfBothEnded lets go of the
  // microphone and so opens that circle.
  auto self = shared_from_this();
  microphone_->start(MicrophoneHandlers{
      [self] { self->report([](auto& d, auto& s) { d.captureScreenSessionDidReadyToRecordingToPath(s, s.filePath()); }); },
      [self](MicrophoneBuffer buffer) { self->microphoneDidOutput(std::move(buffer)); },
      [self](const MicrophoneError& error) { self->microphoneDidFail(error); },
      [self] { self->microphoneDidStop(); }});
}

void QVCaptureScreenSession::microphoneDidFail(const MicrophoneError& error) {
  QV_LOG_ERROR("microphone failed: %s", error.text.c_str());
  // Before its first buffer the recording can never start: say why, so that
  // the owner can end its set-up.
  if (!microphoneDelivered_) {
    QVRecordingStartError failure{QVRecordingStartError::kMicrophone, error.text};
    if (error.cause == MicrophoneError::kNoSoundServer) failure.cause = QVRecordingStartError::kNoSoundServer;
    if (error.cause == MicrophoneError::kNoMicrophone) failure.cause = QVRecordingStartError::kNoMicrophone;
    report([failure](auto& d, auto& s) { d.captureScreenSessionStartWriteError(s, failure); });
  } else {
    const std::string text = error.text;
    report([text](auto& d, auto& s) { d.captureScreenSessionRuntimeErrorDidOccur(s, text); });
  }
}

// Goes through the writing queue so that buffers posted earlier are appended before the sound
// input is closed.
void QVCaptureScreenSession::microphoneDidStop() {
  movieWritingQueue_.Post([self = shared_from_this()] {
    if (self->assetWriter_ && self->assetWriter_->status() == MovieWriter::Status::Writing) {
      self->assetWriter_->markAudioFinished();
    }
    self->audioStoped_ = true;
    self->finishIfBothEnded();
  });
}

void QVCaptureScreenSession::microphoneDidOutput(MicrophoneBuffer buffer) {
  microphoneDelivered_ = true;
  audioPowerDb_ = averagePowerDb(buffer);
  const int64_t arrival = platform_.now();
  // The sound's length in microseconds: 800 frames at 8000 Hz are 100000. The lower bound of 1
  // avoids a division by zero.
  const int64_t length = static_cast<int64_t>(buffer.frames()) * 1000000 / std::max(buffer.sampleRate, 1);
  if (!assetWriter_) return;
  // Done before the writer starts and tried again with each buffer until it succeeds; the channel
  // count comes from the buffer at hand.
  if (!readyToRecordAudio_) {
    readyToRecordAudio_ = assetWriter_->addAudioInput(MovieAudioSettings{8000.0, buffer.channels});
    if (!readyToRecordAudio_) QV_LOG_ERROR("Couldn't add asset writer audio input.");
  }
  switch (assetWriter_->status()) {
    case MovieWriter::Status::Unknown: {
      // Buffers before startRecording only update the loudness.
      if (!started_) return;
      if (!assetWriter_->startWriting()) {
        const QVRecordingStartError failure{QVRecordingStartError::kWriter, assetWriter_->error()};
        report([failure](auto& d, auto& s) { d.captureScreenSessionStartWriteError(s, failure); });
        return;
      }
      // Set before heardSound makes the clock known, so the video queue never reckons from an old
      // start.
      audioStartSampleTime_ = buffer.presentationMicros;
      assetWriter_->startSession(buffer.presentationMicros);
      heardSound(buffer.presentationMicros + length, arrival, false);
      report([](auto& d, auto& s) { d.captureScreenSessionDidStartRecordingToPath(s, s.filePath()); });
      return;
    }
    case MovieWriter::Status::Writing:
      break;
    default:
      return;
  }
  if (pause_) {
    // The time line stands still until the sound comes back.
    heardSound(buffer.presentationMicros + length, arrival, true);
    audioPaused_ = true;
    if (!pauseStartedAt_) pauseStartedAt_ = buffer.presentationMicros;
    if (status_ == kStatusPaused) return;
    // A pause needs both sides: pauseRecording has stopped the pictures and the microphone has
    // seen pause_. Both post this check, and as the queue is serial and the status must still be
    // recording, only the first to find both done sets the status and reports.
    movieWritingQueue_.Post([self = shared_from_this()] {
      if (!self->videoPaused_ || self->status_ != kStatusRecording || !self->pause_) return;
      self->status_ = kStatusPaused;
      self->report([](auto& d, auto& s) { d.captureScreenSessionDidPauseRecordingToPath(s, s.filePath()); });
    });
    return;
  }
  // The sound continues where it paused: each later buffer is moved back by
  // the time the microphone ran while paused, as the pictures are.
  if (pauseStartedAt_) {
    // If the pause's first buffer was at 10000000 and sound returns at 12500000, later buffers
    // move back by 2500000, so this one lands at 10000000. Further pauses add to the sum.
    pausedMicros_ += buffer.presentationMicros - *pauseStartedAt_;
    pauseStartedAt_.reset();
  }
  const int64_t micros = buffer.presentationMicros - pausedMicros_;
  // Called after pausedMicros_ is updated, since it copies that sum for the video queue.
  heardSound(buffer.presentationMicros + length, arrival, false);
  movieWritingQueue_.Post([self = shared_from_this(), buffer = std::move(buffer), micros] {
    if (self->assetWriter_->audioReadyForMoreMediaData() && self->errorCode_ != kErrorFileSize) {
      self->assetWriter_->appendAudio(buffer.samples.data(), buffer.frames(), micros);
    }
    if (self->checkFile_) self->checkFileSize();
  });
}

// ---- pause, resume, stop ----

void QVCaptureScreenSession::pauseRecording() {
  if (status_ != kStatusRecording) return;
  stopFrameTimer();
  videoPaused_ = true;
  movieWritingQueue_.Post([self = shared_from_this()] {
    if (!self->audioPaused_ || self->status_ != kStatusRecording) return;
    self->status_ = kStatusPaused;
    self->report([](auto& d, auto& s) { d.captureScreenSessionDidPauseRecordingToPath(s, s.filePath()); });
  });
  pause_ = true;
}

// Ignored until the pause has taken effect. Pictures grabbed before the next buffer find the clock
// still paused and take the next free slot; that buffer then closes the pause.
void QVCaptureScreenSession::resumeRecording() {
  if (status_ != kStatusPaused) return;
  if (videoSideRunning_) startFrameTimer();
  pause_ = false;
  movieWritingQueue_.Post([self = shared_from_this()] {
    self->report([](auto& d, auto& s) { d.captureScreenSessionDidResumeRecordingToPath(s, s.filePath()); });
    self->status_ = kStatusRecording;
  });
}

void QVCaptureScreenSession::stopRecording() {
  if (status_ != kStatusRecording && status_ != kStatusPaused) return;
  if (microphone_) microphone_->stop();
  if (videoSideRunning_) {
    // A paused timer ticks again: the closing card fills the half second.
    if (!videoOutputTimer_) startFrameTimer();
    videoSideRunning_ = false;
    // The timer is stopped first, so no new tick can queue up behind the closing card.
    main_->PostDelayed(kStopDelay, [self = shared_from_this()] {
      self->stopFrameTimer();
      self->videoOutputQueue_.Post([self] { self->videoCancelled(); });
    });
  }
  // From here on ticks draw the closing card. Clearing started_ makes the next recording wait for
  // its own startRecording.
  status_ = kStatusStopped;
  started_ = false;
}

// Delays of 30000, 15000 and 40000 leave the offset at 30000, then 15000, then 15000. The paused
// sum is copied because pausedMicros_ itself belongs to the microphone's thread.
void QVCaptureScreenSession::heardSound(int64_t end, int64_t arrival, bool paused) {
  std::lock_guard<std::mutex> guard(soundClockLock_);
  // A buffer never comes before its sound ended, often after: the least
  // delay seen is the truest.
  soundOffset_ = soundKnown_ ? std::min(soundOffset_, arrival - end) : arrival - end;
  soundKnown_ = true;
  soundPaused_ = paused;
  soundPausedMicros_ = pausedMicros_;
}

// Clearing the flag is enough: the next buffer then replaces the old offset instead of being
// compared with it.
void QVCaptureScreenSession::forgetSoundClock() {
  std::lock_guard<std::mutex> guard(soundClockLock_);
  soundKnown_ = false;
}

// Samples are interleaved and scaled to 1. A steady 16384 is 0.5, power 0.25, about -6 dB. The
// mean is taken over the decibels, not the powers: one channel at -20 and a silent one give -90.
float QVCaptureScreenSession::averagePowerDb(const MicrophoneBuffer& buffer) {
  const size_t frames = buffer.frames();
  if (frames == 0 || buffer.channels < 1) return kSilenceDb;
  const auto channels = static_cast<size_t>(buffer.channels);
  double sumDb = 0;
  for (size_t c = 0; c < channels; ++c) {
    double power = 0;
    for (size_t i = 0; i < frames; ++i) {
      const double sample = buffer.samples[i * channels + c] / 32768.0;
      power += sample * sample;
    }
    power /= static_cast<double>(frames);
    sumDb += power > 0 ? std::max<double>(10 * std::log10(power), kSilenceDb) : kSilenceDb;
  }
  return static_cast<float>(sumDb / static_cast<double>(channels));
}

// 0 dB gives 20, -20 dB gives 2, and silence almost 0.
float QVCaptureScreenSession::audioPowerLevels() const {
  if (status_ != kStatusRecording) return 0;
  return 20.0f * std::pow(10.0f, 0.05f * audioPowerDb_.load());
}

// With slot 5 written last, 6 slots make 1.5 seconds.
double QVCaptureScreenSession::countRecordedDuration() const {
  if (captureRectCleared_) return 0;
  return static_cast<double>(recordedFrames_) / 4.0;
}

// The video queue goes first because it feeds the writing queue. Reports posted to the main loop
// may still be waiting afterwards.
void QVCaptureScreenSession::settle() {
  videoOutputQueue_.Sync([] {});
  movieWritingQueue_.Sync([] {});
  // What the video queue passed on meanwhile.
  movieWritingQueue_.Sync([] {});
}

/*
 * Encodes pictures as H.264 and sound as AAC and muxes them into one mov file. Inputs are added
 * first; startWriting then creates the file, appends feed the encoders, and finishWriting drains
 * them, writes the trailer and closes. The status enforces this order: inputs are taken while it
 * is Unknown, samples while it is Writing. Packets go from encode through write to the muxer,
 * whose output reaches the file by WriteOut and SeekOut. The public calls hold lock_, a mutex that
 * cannot be taken twice, so Impl must not call them.
 */
#include "platform/services/FfmpegMovieWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr AVRational kMicros{1, 1000000};
constexpr int kOutputBuffer = 64 * 1024;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof(text));
  return text;
}

// Impl frees the codec, while the stream belongs to the format context and goes with it. finished
// is set once and not taken back.
struct Input {
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  bool finished = false;
};

}  // namespace

struct FfmpegMovieWriter::Impl {
  std::string path;
  Status status = Status::Unknown;
  std::string error;
  AVFormatContext* format = nullptr;
  Input video;
  Input audio;
  SwsContext* scaler = nullptr;
  AVFrame* picture = nullptr;
  AVAudioFifo* fifo = nullptr;
  // The sample time (in the audio time base) of the fifo's first sample.
  int64_t fifoStart = AV_NOPTS_VALUE;
  // Subtracted from the time of each picture and sound buffer, so the movie's own time begins at 0
  // here.
  int64_t sessionStart = 0;
  int64_t lastVideoPts = AV_NOPTS_VALUE;
  AVPacket* packet = nullptr;
  // The last video packet, held until the next one gives its duration: a
  // packet without one would show for no time, and players drop the last.
  AVPacket* heldVideo = nullptr;

  // The movie's own descriptor, -1 while it is not open.
  int fd = -1;

  // closeFile comes first because it reaches the output through format, which is freed last. The
  // pointers start as null, so a writer that was only half set up can be destroyed too.
  ~Impl() {
    closeFile();
    avcodec_free_context(&video.codec);
    avcodec_free_context(&audio.codec);
    sws_freeContext(scaler);
    av_frame_free(&picture);
    if (fifo) av_audio_fifo_free(fifo);
    av_packet_free(&packet);
    av_packet_free(&heldVideo);
    avformat_free_context(format);
  }

  // The movie shows the user's screen: it is made 0600 here, never over a
  // file that is there, and handed to the muxer as its output (FFmpeg's own
  // file output makes a file 0666 less the umask).
  bool openFile() {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail("cannot create " + path, AVERROR(errno));
    auto* buffer = static_cast<uint8_t*>(av_malloc(kOutputBuffer));
    // The context keeps the address of this Impl for the callbacks, so Impl must stay where it is;
    // it lives behind a unique_ptr. The buffer comes from av_malloc since FFmpeg may replace it.
    format->pb = buffer ? avio_alloc_context(buffer, kOutputBuffer, 1, this, nullptr, &WriteOut, &SeekOut) : nullptr;
    if (!format->pb) {
      av_free(buffer);
      closeFile();
      return fail("cannot create " + path, AVERROR(ENOMEM));
    }
    // Tells FFmpeg that the output is the caller's, so that closing it is left to closeFile.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    return true;
  }

  // Writes what the muxer buffered and closes the movie; the error of the
  // flush or the close, 0 when both went well.
  int closeFile() {
    int code = 0;
    if (format && format->pb) {
      avio_flush(format->pb);
      // Read after the flush, which may be what fails, and before the context that holds it is
      // freed.
      code = format->pb->error;
      // Frees the buffer the context has now, which need not be the one that openFile allocated.
      av_freep(&format->pb->buffer);
      avio_context_free(&format->pb);
    }
    // An error of the flush wins over one of the close. A second call finds no context and no
    // descriptor and gives 0.
    if (fd >= 0 && ::close(fd) != 0 && code == 0) code = AVERROR(errno);
    fd = -1;
    return code;
  }

  // write may take less than it was given: of 65536 bytes it may take 40000, and the next round
  // sends the other 25536. An interrupted call is repeated, and a write of 0 bytes counts as an
  // error so that the loop cannot run forever.
  static int WriteOut(void* opaque, uint8_t* bytes, int size) {
    const int fd = static_cast<Impl*>(opaque)->fd;
    for (int done = 0; done < size;) {
      const ssize_t written = ::write(fd, bytes + done, static_cast<size_t>(size - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return AVERROR(written < 0 ? errno : EIO);
      done += static_cast<int>(written);
    }
    return size;
  }

  // AVSEEK_SIZE asks for the file's size and must not move the position. AVSEEK_FORCE is FFmpeg's
  // own flag and is taken out before lseek sees it. The mov muxer needs seeking to go back and
  // fill in sizes.
  static int64_t SeekOut(void* opaque, int64_t offset, int whence) {
    const int fd = static_cast<Impl*>(opaque)->fd;
    if (whence & AVSEEK_SIZE) {
      struct stat status {};
      return ::fstat(fd, &status) == 0 ? static_cast<int64_t>(status.st_size) : AVERROR(errno);
    }
    const off_t position = ::lseek(fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : static_cast<int64_t>(position);
  }

  // Gives false so that callers can return it directly. Failed is final for the writer: appends
  // and the finish ask for Writing.
  bool fail(const std::string& what, int code) {
    error = what + ": " + AvError(code);
    status = Status::Failed;
    return false;
  }

  // The first input makes the format context and the second shares it. A failure leaves the status
  // Unknown.
  bool openOutput() {
    if (format) return true;
    const int code = avformat_alloc_output_context2(&format, nullptr, "mov", path.c_str());
    if (code < 0) {
      error = "cannot make a movie: " + AvError(code);
      return false;
    }
    packet = av_packet_alloc();
    heldVideo = av_packet_alloc();
    return true;
  }

  // Takes over codec: on success input keeps it, on failure it is freed here and the caller must
  // not touch it again.
  bool openInput(Input& input, AVCodecContext* codec, const char* what) {
    // Has to be set before the encoder opens, since mov keeps the codec's headers in the file's
    // header and not in the packets.
    if (format->oformat->flags & AVFMT_GLOBALHEADER) codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int code = avcodec_open2(codec, codec->codec, nullptr);
    if (code < 0) {
      error = std::string("cannot open the ") + what + " encoder: " + AvError(code);
      avcodec_free_context(&codec);
      return false;
    }
    AVStream* stream = avformat_new_stream(format, nullptr);
    if (!stream || (code = avcodec_parameters_from_context(stream->codecpar, codec)) < 0) {
      error = std::string("cannot add the ") + what + " track";
      avcodec_free_context(&codec);
      return false;
    }
    // Only a wish: writing the header may change it, which is why encode converts each packet's
    // times.
    stream->time_base = codec->time_base;
    input.codec = codec;
    input.stream = stream;
    return true;
  }

  // Sends one frame (null to drain) and writes every packet it gives.
  bool encode(Input& input, AVFrame* frame) {
    int code = avcodec_send_frame(input.codec, frame);
    if (code < 0) return fail("encoding failed", code);
    for (;;) {
      code = avcodec_receive_packet(input.codec, packet);
      // EAGAIN means that the encoder wants another frame, EOF that draining is complete; both are
      // the normal end.
      if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
      if (code < 0) return fail("encoding failed", code);
      // If the muxer chose 1/16000, a video time of 250 thousandths becomes 4000.
      av_packet_rescale_ts(packet, input.codec->time_base, input.stream->time_base);
      packet->stream_index = input.stream->index;
      if (&input == &video) {
        // The held packet lasts until this one; this one waits for the next.
        if (heldVideo->data) {
          // Packets at 0 and 400 give the first a duration of 400. This needs packets in display
          // order, which holds because B-frames are switched off.
          heldVideo->duration = packet->pts - heldVideo->pts;
          if (!write(heldVideo)) return false;
        }
        av_packet_move_ref(heldVideo, packet);
        continue;
      }
      if (!write(packet)) return false;
    }
  }

  // The last video packet lasts one frame interval.
  bool writeHeldVideo() {
    if (!heldVideo || !heldVideo->data) return true;
    // At the set rate of 4 pictures a second this is a quarter of a second, 250 in a time base of
    // 1/1000.
    heldVideo->duration = av_rescale_q(1, av_inv_q(video.codec->framerate), video.stream->time_base);
    return write(heldVideo);
  }

  // Writes the packet and leaves it blank.
  bool write(AVPacket* out) {
    const int code = av_interleaved_write_frame(format, out);
    if (code < 0) return fail("writing failed", code);
    // On disk at once: the owner's size limit reads the file's size.
    avio_flush(format->pb);
    return true;
  }

  // Encodes whole AAC frames from the fifo; all that is left when draining.
  bool encodeAudio(bool drain) {
    const int size = audio.codec->frame_size;
    // With a frame size of 1024 and 2500 samples waiting, two frames go out and 452 samples stay;
    // draining sends those as a shorter last frame.
    while (av_audio_fifo_size(fifo) >= size || (drain && av_audio_fifo_size(fifo) > 0)) {
      AVFrame* frame = av_frame_alloc();
      frame->nb_samples = std::min(size, av_audio_fifo_size(fifo));
      frame->format = audio.codec->sample_fmt;
      frame->sample_rate = audio.codec->sample_rate;
      av_channel_layout_copy(&frame->ch_layout, &audio.codec->ch_layout);
      if (av_frame_get_buffer(frame, 0) < 0) {
        av_frame_free(&frame);
        error = "out of memory";
        status = Status::Failed;
        return false;
      }
      av_audio_fifo_read(fifo, reinterpret_cast<void**>(frame->data), frame->nb_samples);
      frame->pts = fifoStart;
      // Moves on with each frame read, so it stays the time of the first sample still waiting.
      fifoStart += frame->nb_samples;
      const bool ok = encode(audio, frame);
      av_frame_free(&frame);
      if (!ok) return false;
    }
    return true;
  }

  bool finishInput(Input& input) {
    if (!input.codec || input.finished) return true;
    // Set before draining, so a second call returns early and does not send the encoder a second
    // null frame, which it would refuse.
    input.finished = true;
    if (&input == &audio && !encodeAudio(true)) return false;
    // The held packet goes last, because draining may still bring a newer one to take its place.
    return encode(input, nullptr) && (&input != &video || writeHeldVideo());
  }
};

FfmpegMovieWriter::FfmpegMovieWriter(std::string path) : impl_(std::make_unique<Impl>()) {
  impl_->path = std::move(path);
  // The encoders' own chatter stays out of the application's output.
  av_log_set_level(AV_LOG_ERROR);
}

FfmpegMovieWriter::~FfmpegMovieWriter() = default;

bool FfmpegMovieWriter::addVideoInput(const MovieVideoSettings& settings) {
  std::lock_guard<std::mutex> guard(lock_);
  Impl& d = *impl_;
  if (d.status != Status::Unknown || d.video.codec || !d.openOutput()) return false;
  // 4:2:0 colour covers two pixels by two, so both sides are rounded down to even: 1281 becomes
  // 1280, and 1 becomes 0 and is refused below.
  const int width = settings.width & ~1;
  const int height = settings.height & ~1;
  const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
  if (!h264 || width <= 0 || height <= 0) {
    d.error = h264 ? "the picture is too small" : "no H.264 encoder";
    return false;
  }
  AVCodecContext* codec = avcodec_alloc_context3(h264);
  codec->width = width;
  codec->height = height;
  codec->pix_fmt = AV_PIX_FMT_YUV420P;
  // Times are counted in milliseconds, as pictures need not come evenly. The frame rate below also
  // sets how long the last picture shows.
  codec->time_base = AVRational{1, 1000};
  codec->framerate = AVRational{4, 1};
  codec->bit_rate = settings.averageBitRate;
  codec->gop_size = settings.maxKeyFrameInterval;
  codec->max_b_frames = 0;
  av_opt_set(codec->priv_data, "preset", "veryfast", 0);
  // Each picture is encoded as it comes: no look-ahead holds frames (and
  // their memory) back, and the finish has nothing left to catch up on.
  av_opt_set(codec->priv_data, "tune", "zerolatency", 0);
  if (!d.openInput(d.video, codec, "video")) return false;
  d.scaler = sws_getContext(width, height, AV_PIX_FMT_BGR0, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                            nullptr, nullptr, nullptr);
  d.picture = av_frame_alloc();
  d.picture->format = AV_PIX_FMT_YUV420P;
  d.picture->width = width;
  d.picture->height = height;
  return d.scaler && av_frame_get_buffer(d.picture, 0) >= 0;
}

bool FfmpegMovieWriter::addAudioInput(const MovieAudioSettings& settings) {
  std::lock_guard<std::mutex> guard(lock_);
  Impl& d = *impl_;
  if (d.status != Status::Unknown || d.audio.codec || !d.openOutput()) return false;
  const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
  if (!aac || settings.channels < 1 || settings.sampleRate < 1) {
    d.error = aac ? "unusable audio settings" : "no AAC encoder";
    return false;
  }
  AVCodecContext* codec = avcodec_alloc_context3(aac);
  codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
  codec->sample_rate = static_cast<int>(settings.sampleRate);
  av_channel_layout_default(&codec->ch_layout, settings.channels);
  codec->bit_rate = 16000 * settings.channels;
  // One tick is one sample, so fifoStart and the frame times can be counted in samples.
  codec->time_base = AVRational{1, codec->sample_rate};
  if (!d.openInput(d.audio, codec, "audio")) return false;
  // Room for four frames to begin with; the fifo grows when more is written.
  d.fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, settings.channels, codec->frame_size * 4);
  return d.fifo != nullptr;
}

bool FfmpegMovieWriter::startWriting() {
  std::lock_guard<std::mutex> guard(lock_);
  Impl& d = *impl_;
  if (d.status != Status::Unknown) return false;
  if (!d.format) {
    d.error = "the movie has no input";
    d.status = Status::Failed;
    return false;
  }
  // The file is created only now, so inputs that could not be set up leave none behind.
  if (!d.openFile()) return false;
  const int code = avformat_write_header(d.format, nullptr);
  if (code < 0) {
    d.closeFile();
    return d.fail("cannot write the movie's header", code);
  }
  // The muxer may have chosen other time bases.
  d.status = Status::Writing;
  return true;
}

void FfmpegMovieWriter::startSession(int64_t micros) {
  std::lock_guard<std::mutex> guard(lock_);
  // Belongs before the first append, since times already converted are not shifted afterwards.
  impl_->sessionStart = micros;
}

MovieWriter::Status FfmpegMovieWriter::status() const {
  std::lock_guard<std::mutex> guard(lock_);
  return impl_->status;
}

std::string FfmpegMovieWriter::error() const {
  std::lock_guard<std::mutex> guard(lock_);
  return impl_->error;
}

bool FfmpegMovieWriter::videoReadyForMoreMediaData() const {
  std::lock_guard<std::mutex> guard(lock_);
  return impl_->status == Status::Writing && impl_->video.codec && !impl_->video.finished;
}

bool FfmpegMovieWriter::audioReadyForMoreMediaData() const {
  std::lock_guard<std::mutex> guard(lock_);
  return impl_->status == Status::Writing && impl_->audio.codec && !impl_->audio.finished;
}

bool FfmpegMovieWriter::appendVideo(const uint8_t* pixels, int bytesPerLine, int width, int height,
                                    int64_t micros) {
  std::lock_guard<std::mutex> guard(lock_);
  Impl& d = *impl_;
  if (d.status != Status::Writing || !d.video.codec || d.video.finished) return false;
  // A larger picture is cut at the right and the bottom, which is how the odd column or row
  // dropped in addVideoInput is left out.
  if (width < d.video.codec->width || height < d.video.codec->height) {
    d.error = "the picture is smaller than the movie";
    return false;
  }
  // The encoder may still hold the last picture's buffer; this gives the frame one of its own
  // before sws_scale writes into it.
  int code = av_frame_make_writable(d.picture);
  if (code < 0) return d.fail("out of memory", code);
  const uint8_t* const source[] = {pixels};
  const int strides[] = {bytesPerLine};
  sws_scale(d.scaler, source, strides, 0, d.video.codec->height, d.picture->data, d.picture->linesize);
  // With a session start of 1000000, a picture at 1250000 microseconds gets 250.
  const int64_t pts = av_rescale_q(micros - d.sessionStart, kMicros, d.video.codec->time_base);
  // As a real-time input refuses it: a frame at or before the last one's time.
  if (pts < 0 || (d.lastVideoPts != AV_NOPTS_VALUE && pts <= d.lastVideoPts)) {
    // Two pictures less than a millisecond apart may round to the same time and the second is
    // refused; the status stays Writing, so later ones are still taken.
    d.error = "a frame's time is not after the last one's";
    return false;
  }
  d.lastVideoPts = pts;
  d.picture->pts = pts;
  return d.encode(d.video, d.picture);
}

bool FfmpegMovieWriter::appendAudio(const int16_t* samples, size_t frames, int64_t micros) {
  std::lock_guard<std::mutex> guard(lock_);
  Impl& d = *impl_;
  if (d.status != Status::Writing || !d.audio.codec || d.audio.finished) return false;
  const int channels = d.audio.codec->ch_layout.nb_channels;
  const int64_t start = av_rescale_q(micros - d.sessionStart, kMicros, d.audio.codec->time_base);
  // The first buffer sets where the sound begins; one from before the session starts at 0.
  if (d.fifoStart == AV_NOPTS_VALUE) d.fifoStart = std::max<int64_t>(start, 0);
  // A buffer that starts later than the last one ended leaves silence
  // between them (capped at a minute); one that overlaps is taken as it comes.
  const int64_t end = d.fifoStart + av_audio_fifo_size(d.fifo);
  // At 48000 samples a second, with sound queued up to 4800, a buffer starting at 9600 gets 4800
  // samples of silence. One starting at 4000 would give -800, which is raised to 0.
  const size_t gap = static_cast<size_t>(std::clamp<int64_t>(start - end, 0, 60LL * d.audio.codec->sample_rate));
  // The vectors start as zeros, so the gap at the front is already silence.
  std::vector<std::vector<float>> planes(static_cast<size_t>(channels), std::vector<float>(gap + frames));
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      // Splits the interleaved samples by channel: in stereo, frame 2 of channel 1 is samples[5].
      // Dividing by 32768 maps -32768 to -1.0.
      planes[static_cast<size_t>(c)][gap + i] =
          static_cast<float>(samples[i * static_cast<size_t>(channels) + static_cast<size_t>(c)]) / 32768.0f;
    }
  }
  frames += gap;
  std::vector<void*> data;
  for (auto& plane : planes) data.push_back(plane.data());
  if (av_audio_fifo_write(d.fifo, data.data(), static_cast<int>(frames)) < static_cast<int>(frames)) {
    d.error = "out of memory";
    return false;
  }
  return d.encodeAudio(false);
}

void FfmpegMovieWriter::markVideoFinished() {
  std::lock_guard<std::mutex> guard(lock_);
  // A failure is not returned here; it shows in status() and error().
  if (impl_->status == Status::Writing) impl_->finishInput(impl_->video);
}

void FfmpegMovieWriter::markAudioFinished() {
  std::lock_guard<std::mutex> guard(lock_);
  if (impl_->status == Status::Writing) impl_->finishInput(impl_->audio);
}

bool FfmpegMovieWriter::finishWriting() {
  std::lock_guard<std::mutex> guard(lock_);
  Impl& d = *impl_;
  if (d.status != Status::Writing) return false;
  // Inputs that are absent or already marked finished pass at once. Both encoders must be drained
  // before the trailer, after which no packet can be added.
  if (!d.finishInput(d.video) || !d.finishInput(d.audio)) return false;
  int code = av_write_trailer(d.format);
  if (code < 0) return d.fail("cannot complete the movie", code);
  // Completed is set only after the close, so an error in the last flush still makes the movie
  // Failed.
  code = d.closeFile();
  if (code < 0) return d.fail("cannot close the movie", code);
  d.status = Status::Completed;
  return true;
}

/*
 * Makes the picture files that go with an upload: a poster or full image and a thumbnail, from an
 * image, a movie's first frame or the artwork in an audio file. FFmpeg opens movies and audio,
 * while Qt reads and scales the pictures. Sizes come from getScaledPageDimension, fitted draws at
 * that size, and the files Qt encodes go out through writeAtomically. Nothing is kept between
 * calls. Failure comes back as a null image, false or a duration of 0, and early returns are
 * possible at each step because FFmpeg's objects sit in owners that free them.
 */
#include "app/transfer/ThumbsUtilities.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QTransform>
#include <cmath>
#include <cstdint>
#include <memory>

#include "app/transfer/FfmpegHeaders.h"
#include "base/QvTracerClient.h"
#include "platform/PrivateFiles.h"

namespace {

// Owners of FFmpeg's objects, freed through FFmpeg's own functions.
struct InputCloser {
  // Closes the file as well as freeing the context. FFmpeg sets the pointer it is given to null,
  // which here is only the deleter's own copy.
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecFreer {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameFreer {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFreer {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// The rotation, clockwise in degrees, that shows the stream's frames upright.
double uprightRotation(const AVStream& stream) {
  // The display matrix is nine 32-bit integers, 36 bytes; anything shorter counts as no rotation.
  size_t size = 0;
  const uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!matrix || size < 9 * sizeof(int32_t)) return 0;
  const double counterClockwise = av_display_rotation_get(reinterpret_cast<const int32_t*>(matrix));
  // FFmpeg gives the angle counter-clockwise, and NaN for a matrix that has none, while
  // QTransform::rotate turns clockwise on an image. A stored -90 therefore becomes 90.
  return std::isnan(counterClockwise) ? 0 : -counterClockwise;
}

// The image as a TIFF file's bytes (FFmpeg's encoder, RGBA); empty when it
// cannot be encoded.
QByteArray tiffOf(const QImage& image) {
  // RGBA8888 has the same byte order in memory as AV_PIX_FMT_RGBA on every machine, so the encoder
  // can read the rows as they are.
  const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_TIFF);
  if (!codec || rgba.isNull()) return QByteArray();
  std::unique_ptr<AVCodecContext, CodecFreer> encoder(avcodec_alloc_context3(codec));
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  if (!encoder || !frame || !packet) return QByteArray();
  encoder->width = rgba.width();
  encoder->height = rgba.height();
  encoder->pix_fmt = AV_PIX_FMT_RGBA;
  // The encoder wants a time base before it opens; with a single picture its value has no effect
  // on the result.
  encoder->time_base = AVRational{1, 1};
  if (avcodec_open2(encoder.get(), codec, nullptr) < 0) return QByteArray();
  frame->format = AV_PIX_FMT_RGBA;
  frame->width = rgba.width();
  frame->height = rgba.height();
  // The frame borrows the pixels and owns no buffer, so freeing it leaves them alone, and rgba
  // must live until the encoding is done. The cast only satisfies the field's type: the encoder
  // reads.
  frame->data[0] = const_cast<uint8_t*>(rgba.constBits());
  frame->linesize[0] = static_cast<int>(rgba.bytesPerLine());
  // The null frame tells the encoder that no more will come, so the one packet received is the
  // complete TIFF file.
  if (avcodec_send_frame(encoder.get(), frame.get()) < 0 || avcodec_send_frame(encoder.get(), nullptr) < 0 ||
      avcodec_receive_packet(encoder.get(), packet.get()) < 0)
    return QByteArray();
  // This constructor copies the bytes, which is needed because the packet is freed on return.
  return QByteArray(reinterpret_cast<const char*>(packet->data), packet->size);
}

}  // namespace

// Changes only the pixel format; width and height stay as decoded. A frame without a size, or one
// that cannot be converted, gives a null image.
QImage ThumbsUtilities::imageOfFrame(const AVFrame& frame) {
  if (frame.width <= 0 || frame.height <= 0) return QImage();
  SwsContext* scaler = sws_getContext(frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), frame.width,
                                      frame.height, AV_PIX_FMT_RGB32, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (!scaler) return QImage();
  // The scaler's vector code writes whole blocks of pixels, past the end of
  // a row whose width is not a multiple of the block: its destination is
  // FFmpeg's own, each row padded to the alignment that code works in; the
  // image is copied out of it.
  uint8_t* planes[4] = {};
  int strides[4] = {};
  QImage image;
  // Rows may be longer than their pixels: 1001 pixels take 4004 bytes, which an alignment of 64,
  // for example, would pad to 4032. Hence strides[0] is passed on to the image below.
  if (av_image_alloc(planes, strides, frame.width, frame.height, AV_PIX_FMT_RGB32, kFrameRowAlignment) >= 0) {
    sws_scale(scaler, frame.data, frame.linesize, 0, frame.height, planes, strides);
    // The inner QImage only points into the planes. copy() gives the result its own pixels and has
    // to come before av_freep.
    image = QImage(planes[0], frame.width, frame.height, strides[0], QImage::Format_RGB32).copy();
    av_freep(&planes[0]);
  }
  sws_freeContext(scaler);
  return image;
}

QSizeF ThumbsUtilities::getScaledPageDimension(QSizeF size, QSizeF maxSize) {
  const double w = size.width();
  const double h = size.height();
  // An image that already fits is never enlarged, and an empty side is returned as it is, which
  // also keeps the divisions below from dividing by zero.
  if (w == 0 || h == 0 || (w <= maxSize.width() && h <= maxSize.height())) return size;
  // The side with the smaller ratio decides: it gets the box's full length and the other is cut
  // down to whole units. In a 1024x1024 box, 3000x1000 becomes 1024x341 and 1000x3000 becomes
  // 341x1024.
  if (maxSize.width() / w > maxSize.height() / h)
    return QSizeF(static_cast<int32_t>(maxSize.height() / h * w), maxSize.height());
  return QSizeF(maxSize.width(), static_cast<int32_t>(maxSize.width() / w * h));
}

bool ThumbsUtilities::writeAtomically(const QString& path, const QImage& image, const char* format, int quality) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  // Encodes in memory first, so an image that cannot be encoded never touches the file. A quality
  // of -1 is Qt's default for the format.
  if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, format, quality) ||
      !PrivateFiles::writeFile(QFile::encodeName(path).toStdString(),
                               std::string_view(bytes.constData(), bytes.size()), false)) {
    QV_LOG_ERROR("Failed to write image %s", path.toUtf8().constData());
    return false;
  }
  return true;
}

QImage ThumbsUtilities::fitted(const QImage& image, QSizeF maxSize) {
  // As many pixels as the fitted size has points.
  const QSizeF size = getScaledPageDimension(image.deviceIndependentSize(), maxSize);
  // The size is taken in points, so a 2000x1000 pixel image with a device pixel ratio of 2 counts
  // as 1000x500 and, if the box holds that, is drawn with 1000x500 pixels.
  QImage drawn(size.toSize(), QImage::Format_RGB32);
  // A new QImage has undefined pixels, and RGB32 has no transparency: see-through parts of the
  // source come out white.
  drawn.fill(Qt::white);
  QPainter painter(&drawn);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(QRectF(QPointF(0, 0), size), image);
  return drawn;
}

bool ThumbsUtilities::createImageFile(const QImage& image, const QString& path, QSizeF* retImageSize) {
  // Reported in points although the file keeps all the pixels: 1600x900 at a device pixel ratio of
  // 2 gives 800x450. It is set even when the write then fails.
  if (retImageSize) *retImageSize = image.deviceIndependentSize();
  return writeAtomically(path, image, "PNG", -1);
}

bool ThumbsUtilities::createScaledImageFile(const QImage& image, const QString& path, QSizeF maxSize,
                                            QSizeF* retImageSize, double compression) {
  if (retImageSize) *retImageSize = getScaledPageDimension(image.deviceIndependentSize(), maxSize);
  if (image.isNull()) {
    QV_LOG_ERROR("Failed to write image %s", path.toUtf8().constData());
    return false;
  }
  // Turns a compression from 0 to 1 into Qt's quality from 0 to 100. Rounding matters: 0.29 * 100
  // is slightly below 29 as a double, and a plain cast would give 28.
  return writeAtomically(path, fitted(image, maxSize), "JPEG", static_cast<int>(std::lround(compression * 100)));
}

bool ThumbsUtilities::saveImage(const QString& path, const QImage& image) {
  if (image.isNull()) return false;
  return writeAtomically(path, image, "JPEG", -1);
}

// Feeds the decoder packet by packet until one frame comes out, then turns that frame upright.
// Every failure on the way gives a null image.
QImage ThumbsUtilities::firstFrameOfMovie(const QString& moviePath) {
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, moviePath.toUtf8().constData(), nullptr, nullptr) < 0) return QImage();
  std::unique_ptr<AVFormatContext, InputCloser> input(opened);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) return QImage();
  const AVCodec* codec = nullptr;
  // Asking for the codec as well makes FFmpeg choose among the video streams it has a decoder for.
  const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (index < 0 || !codec) return QImage();
  const AVStream& stream = *input->streams[index];
  std::unique_ptr<AVCodecContext, CodecFreer> decoder(avcodec_alloc_context3(codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0 ||
      avcodec_open2(decoder.get(), codec, nullptr) < 0)
    return QImage();
  std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
  if (!packet || !frame) return QImage();
  QImage image;
  bool draining = false;
  while (image.isNull()) {
    if (!draining) {
      const int read = av_read_frame(input.get(), packet.get());
      if (read < 0) {
        // At the end of the file the null packet makes the decoder give up the frames it still
        // holds back; a very short movie may deliver its first frame only now.
        draining = true;
        avcodec_send_packet(decoder.get(), nullptr);
      } else {
        const bool ours = packet->stream_index == index;
        if (ours) avcodec_send_packet(decoder.get(), packet.get());
        // av_read_frame hands over a new reference each time, so it is released for the other
        // streams' packets too, before they are skipped.
        av_packet_unref(packet.get());
        if (!ours) continue;
      }
    }
    const int received = avcodec_receive_frame(decoder.get(), frame.get());
    if (received == 0) {
      image = imageOfFrame(*frame);
      // A frame that cannot be converted ends the search; the loop's condition alone would go on
      // to later frames.
      if (image.isNull()) return image;
    } else if (received == AVERROR_EOF || (draining && received == AVERROR(EAGAIN))) {
      // While draining, EAGAIN counts as the end too: no packet will follow, and the loop would
      // otherwise never stop. Before that, EAGAIN only means that the decoder needs another
      // packet.
      return QImage();
    } else if (received != AVERROR(EAGAIN)) {
      return QImage();
    }
  }
  const double rotation = uprightRotation(stream);
  // A quarter turn swaps the sides, 1920x1080 becoming 1080x1920, so this has to happen before a
  // caller fits the image into a box.
  if (rotation != 0) image = image.transformed(QTransform().rotate(rotation));
  return image;
}

double ThumbsUtilities::durationOfMovie(const QString& path) {
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, path.toUtf8().constData(), nullptr, nullptr) < 0) return 0;
  std::unique_ptr<AVFormatContext, InputCloser> input(opened);
  // FFmpeg marks an unknown duration with a negative number, so the test for 0 or less covers that
  // case too. The rest is in units of 1/AV_TIME_BASE second: 1500000 gives 1.5.
  if (avformat_find_stream_info(input.get(), nullptr) < 0 || input->duration <= 0) return 0;
  return static_cast<double>(input->duration) / AV_TIME_BASE;
}

bool ThumbsUtilities::createImageForVedio(const QString& moviePath, const QString& imageFileName,
                                          const QString& thumbnailFileName, QSizeF* imageSize) {
  const QImage frame = firstFrameOfMovie(moviePath);
  if (frame.isNull()) {
    QV_LOG_ERROR("no frame in the movie %s", moviePath.toUtf8().constData());
    return false;
  }
  const QImage poster = fitted(frame, kPosterBox);
  if (imageSize) *imageSize = poster.size();
  // The thumbnail is drawn from the decoded frame and not from the poster, so it is scaled only
  // once. It is not tried when the poster could not be written.
  return saveImage(imageFileName, poster) && saveImage(thumbnailFileName, fitted(frame, kThumbnailBox));
}

bool ThumbsUtilities::createImageForImage(const QString& imagePath, const QString& imageFileName,
                                          const QString& thumbnailFileName, QSizeF* imageSize) {
  const QImage image(imagePath);
  if (image.isNull()) return false;
  // imageSize receives the fitted size of the first file, not that of the original image; the
  // thumbnail's size is not reported.
  return createScaledImageFile(image, imageFileName, kPosterBox, imageSize, kThumbnailCompression) &&
         createScaledImageFile(image, thumbnailFileName, kThumbnailBox, nullptr, kThumbnailCompression);
}

bool ThumbsUtilities::createImageForAudio(const QString& audioPath, const QString& imageFileName,
                                          const QString& thumbnailFileName, QSizeF* imageSize) {
  AVFormatContext* opened = nullptr;
  if (avformat_open_input(&opened, audioPath.toUtf8().constData(), nullptr, nullptr) < 0) return false;
  std::unique_ptr<AVFormatContext, InputCloser> input(opened);
  avformat_find_stream_info(input.get(), nullptr);
  for (const char* key : {"title", "artist"}) {
    if (const AVDictionaryEntry* entry = av_dict_get(input->metadata, key, nullptr, 0))
      QV_LOG_INFO("audio %s: %s", key, entry->value);
  }
  QV_LOG_INFO("audio duration: %.3f", input->duration > 0 ? static_cast<double>(input->duration) / AV_TIME_BASE : 0.0);
  QImage artwork;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream& stream = *input->streams[i];
    if (!(stream.disposition & AV_DISPOSITION_ATTACHED_PIC) || stream.attached_pic.size <= 0) continue;
    // fromRawData does not copy: the bytes stay with the stream until the input closes, and the
    // decoded image has its own pixels. With several pictures the last readable one is kept.
    const QImage image = QImage::fromData(QByteArray::fromRawData(
        reinterpret_cast<const char*>(stream.attached_pic.data), stream.attached_pic.size));
    if (!image.isNull()) artwork = image;
  }
  if (artwork.isNull()) return false;
  const QByteArray tiff = tiffOf(artwork);
  // The bytes are already encoded by FFmpeg, so they go straight to the file instead of through
  // writeAtomically, which encodes with Qt.
  if (tiff.isEmpty() || !PrivateFiles::writeFile(QFile::encodeName(imageFileName).toStdString(),
                                                 std::string_view(tiff.constData(), tiff.size()), false)) {
    QV_LOG_ERROR("Failed to write image %s", imageFileName.toUtf8().constData());
    return false;
  }
  // The TIFF keeps the artwork's full size, so that is what is reported, unlike movies and images,
  // whose size is fitted to the poster box.
  if (imageSize) *imageSize = artwork.deviceIndependentSize();
  return createScaledImageFile(artwork, thumbnailFileName, kThumbnailBox, nullptr, kThumbnailCompression);
}

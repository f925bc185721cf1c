// The image files that go with an upload: a screenshot as PNG, JPEG
// thumbnails fitted into a box, and a clip's poster and thumbnail from its
// first frame (FFmpeg). Files are written whole through a temporary file and
// a rename, mode 0600 from the start (they are the user's). Each call works synchronously on the calling
// thread; false means nothing usable was written (with a log line).
#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>

struct AVFrame;

class ThumbsUtilities final {
 public:
  // The box of every thumbnail and the box of a clip's poster frame.
  static constexpr QSizeF kThumbnailBox{320, 280};
  static constexpr QSizeF kPosterBox{1024, 1024};
  // JPEG quality of the thumbnails, 0 to 1.
  static constexpr double kThumbnailCompression = 0.5;

  // The image as PNG; retImageSize (when given) gets its size in points.
  static bool createImageFile(const QImage& image, const QString& path, QSizeF* retImageSize);
  // The image fitted into maxSize, on white, as JPEG of that quality (0 to
  // 1); retImageSize (when given) gets the fitted size.
  static bool createScaledImageFile(const QImage& image, const QString& path, QSizeF maxSize, QSizeF* retImageSize,
                                    double compression);
  // size shrunk into maxSize, keeping its proportions; the side that meets
  // the box is exact, the other truncated. A size that fits, or with a zero
  // side, comes back unchanged.
  static QSizeF getScaledPageDimension(QSizeF size, QSizeF maxSize);
  // The bitmap as JPEG; nothing for a null image.
  static bool saveImage(const QString& path, const QImage& image);
  // The movie's first frame, upright: fitted into kPosterBox as the poster
  // (JPEG data whatever the path's ending) and into kThumbnailBox as the
  // thumbnail; imageSize gets the poster's pixel size.
  static bool createImageForVedio(const QString& moviePath, const QString& imageFileName,
                                  const QString& thumbnailFileName, QSizeF* imageSize);
  // An image file fitted into kPosterBox and kThumbnailBox (JPEG, quality
  // 0.5); imageSize gets the first fitted size. An unreadable file writes
  // nothing.
  static bool createImageForImage(const QString& imagePath, const QString& imageFileName,
                                  const QString& thumbnailFileName, QSizeF* imageSize);

  // The artwork of an audio file (the last attached picture) as TIFF, and
  // its thumbnail; imageSize gets the artwork's size. Without artwork
  // nothing is written and imageSize is left as it was. Its title, artist
  // and length are logged.
  static bool createImageForAudio(const QString& audioPath, const QString& imageFileName,
                                  const QString& thumbnailFileName, QSizeF* imageSize);

  // The first decodable frame of a movie file, turned by the rotation its
  // video stream asks for; a null image when there is none.
  static QImage firstFrameOfMovie(const QString& moviePath);
  // A decoded frame (any pixel format FFmpeg's scaler reads) as a 32-bit
  // image of its pixel size; a null image when it cannot be converted.
  static QImage imageOfFrame(const AVFrame& frame);
  // The length in seconds of a media file, read from its container; 0 when
  // unknown.
  static double durationOfMovie(const QString& path);

 private:
  // The byte alignment of the rows the scaler writes: a whole block of its
  // widest vector code.
  static constexpr int kFrameRowAlignment = 64;

  static bool writeAtomically(const QString& path, const QImage& image, const char* format, int quality);
  static QImage fitted(const QImage& image, QSizeF maxSize);
};

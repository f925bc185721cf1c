// What an upload task asks of one destination binder: a plain file upload,
// or the binder opened and a page file made in it, then a comment on that
// file's first page. The binder upload destination does it through the model
// layer; tests give a fake. Every completion is called at most once, on the
// main thread; a destination dropped earlier calls none.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "model/records/QVError.h"

class QVUploadDestination {
 public:
  using Done = std::function<void(const QVErrorOpt& error)>;
  using BytesProgress = std::function<void(uint64_t sent, uint64_t total)>;
  using FractionProgress = std::function<void(float fraction)>;

  virtual ~QVUploadDestination() = default;

  // The file sent under name, from where it lies.
  virtual void uploadFileWithPath(const std::string& path, const std::string& name, BytesProgress progress,
                                  Done completion) = 0;
  // Opens the binder; done once it is loaded, or with the error when it
  // cannot be.
  virtual void open(Done loaded) = 0;
  // A page file at the binder's top level from a screenshot (the image also
  // as the original) or from a clip.
  virtual void createImageFile(const std::string& imagePath, const std::string& name, uint64_t width,
                               uint64_t height, const std::string& thumbnailPath, FractionProgress progress,
                               Done completion) = 0;
  virtual void createVideoFile(const std::string& moviePath, const std::string& name, uint64_t width,
                               uint64_t height, const std::string& thumbnailPath, uint64_t duration,
                               FractionProgress progress, Done completion) = 0;
  // Whether the file made last has a page now (read afresh).
  virtual bool newFileHasPage() = 0;
  // Sends the comment on that first page; done when the answer came.
  virtual void createComment(const std::string& text, Done completion) = 0;
};

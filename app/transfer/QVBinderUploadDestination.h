// An upload destination over the model layer: the binder's own file upload,
// a binder model for the page files, the new file's pages and a page model
// for the comment (kept until its answer). Answers that arrive after the
// destination is gone are dropped. Main thread.
#pragma once

#include <memory>

#include "app/transfer/QVUploadDestination.h"

class QVBinder;
class QVBinderModel;
class QVFile;
class QVPageModel;

class QVBinderUploadDestination final : public QVUploadDestination {
 public:
  explicit QVBinderUploadDestination(std::shared_ptr<QVBinder> binder);
  ~QVBinderUploadDestination() override;

  void uploadFileWithPath(const std::string& path, const std::string& name, BytesProgress progress,
                          Done completion) override;
  void open(Done loaded) override;
  void createImageFile(const std::string& imagePath, const std::string& name, uint64_t width, uint64_t height,
                       const std::string& thumbnailPath, FractionProgress progress, Done completion) override;
  void createVideoFile(const std::string& moviePath, const std::string& name, uint64_t width, uint64_t height,
                       const std::string& thumbnailPath, uint64_t duration, FractionProgress progress,
                       Done completion) override;
  bool newFileHasPage() override;
  void createComment(const std::string& text, Done completion) override;

 private:
  // completion, or nothing once this destination is gone.
  Done guarded(Done completion) const;

  std::shared_ptr<QVBinder> binder_;
  std::shared_ptr<QVBinderModel> binderModel_;
  std::shared_ptr<QVFile> newFile_;
  std::shared_ptr<QVPageModel> pageModel_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

/*
 * Carries an upload into the model layer in one of two ways. uploadFileWithPath hands a file
 * straight to the binder. The page way runs in order: open makes the binder model and reports its
 * load, createImageFile or createVideoFile stores the new file in newFile_, and createComment
 * writes on that file's first page. Completions are wrapped so that they check alive_, which
 * expires with this object.
 */
#include "app/transfer/QVBinderUploadDestination.h"

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderModel.h"
#include "model/file/QVFile.h"
#include "model/file/QVPage.h"
#include "model/page/QVPageModel.h"
#include "platform/MainLoop.h"

QVBinderUploadDestination::QVBinderUploadDestination(std::shared_ptr<QVBinder> binder) : binder_(std::move(binder)) {}

QVBinderUploadDestination::~QVBinderUploadDestination() = default;

// The wrapper may be kept longer than this object lives. It holds only a weak pointer to alive_,
// so it does not prolong it, and lock fails from then on. An empty completion is accepted too.
QVUploadDestination::Done QVBinderUploadDestination::guarded(Done completion) const {
  return [alive = std::weak_ptr<bool>(alive_), completion = std::move(completion)](const QVErrorOpt& error) {
    if (alive.lock() && completion) completion(error);
  };
}

void QVBinderUploadDestination::uploadFileWithPath(const std::string& path, const std::string& name,
                                                   BytesProgress progress, Done completion) {
  binder_->uploadFileWithPath(
      path, name,
      [alive = std::weak_ptr<bool>(alive_), progress = std::move(progress)](uint64_t sent, uint64_t total) {
        if (alive.lock() && progress) progress(sent, total);
      },
      guarded(std::move(completion)));
}

void QVBinderUploadDestination::open(Done loaded) {
  binderModel_ = QVBinderModel::initWithDelegate(nullptr, *binder_);
  binderModel_->setLoadCompletion(guarded(std::move(loaded)));
}

void QVBinderUploadDestination::createImageFile(const std::string& imagePath, const std::string& name, uint64_t width,
                                                uint64_t height, const std::string& thumbnailPath,
                                                FractionProgress progress, Done completion) {
  // Dereferences binderModel_, so open must have been called before.
  newFile_ = (*binderModel_)->createImageFile(imagePath, name, width, height, thumbnailPath, imagePath, nullptr,
                                              std::move(progress), guarded(std::move(completion)));
}

void QVBinderUploadDestination::createVideoFile(const std::string& moviePath, const std::string& name, uint64_t width,
                                                uint64_t height, const std::string& thumbnailPath, uint64_t duration,
                                                FractionProgress progress, Done completion) {
  newFile_ = (*binderModel_)->createVideoFile(moviePath, name, width, height, thumbnailPath, std::string(), duration,
                                              nullptr, std::move(progress), guarded(std::move(completion)));
}

bool QVBinderUploadDestination::newFileHasPage() { return newFile_ && !newFile_->pages().empty(); }

void QVBinderUploadDestination::createComment(const std::string& text, Done completion) {
  const auto pages = newFile_ ? newFile_->pages() : std::vector<std::shared_ptr<QVPage>>();
  // With no page there is nothing to comment on, and completion is not called either. Ask
  // newFileHasPage first when an answer is needed.
  if (pages.empty()) return;
  pageModel_ = QVPageModel::initWithPage(pages.front(), nullptr);
  pageModel_->createCommentWithText(text, {}, std::string(),
                                    [this, alive = std::weak_ptr<bool>(alive_), completion](const QVErrorOpt& error) {
                                      // The lambda reaches pageModel_ through this, so the check
                                      // has to come before that.
                                      if (!alive.lock()) return;
                                      // Released after this answer, not inside it.
                                      if (auto loop = MainLoop::Current()) loop->Post([kept = std::move(pageModel_)] {});
                                      if (completion) completion(error);
                                    });
}

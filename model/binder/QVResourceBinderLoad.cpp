// A resource's fetch, which for a recording of a binder first waits for that
// binder to load: filed beside the binder model it waits for, above the
// resource itself.
#include <utility>

#include "model/binder/QVBinderModel.h"
#include "model/common/QVLog.h"
#include "model/file/QVResource.h"

void QVResource::fetchResourcePathWithProgressHandler(ProgressHandler progress, PathCompletion completion) {
  QVMODEL_LOG_INFO("fetch resource %s", uuid().c_str());
  if (!binderModel_) {
    fetchResourcePathWithName("content_path", std::move(progress), std::move(completion));
    return;
  }
  binderModel_->setLoadCompletion(
      [weak = std::weak_ptr<QVResource>(std::static_pointer_cast<QVResource>(shared_from_this())),
       progress = std::move(progress), completion = std::move(completion)](const QVErrorOpt& error) {
        const std::shared_ptr<QVResource> self = weak.lock();
        if (error || !self) {
          if (completion) completion(error ? error : QVError::networkError(), std::nullopt);
          return;
        }
        self->fetchResourcePathWithName("content_path", progress, completion);
      });
}

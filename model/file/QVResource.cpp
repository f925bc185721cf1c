#include "file/QVResource.h"

#include <utility>

#include "common/QVLog.h"
#include "entry/QVBinderModelLoad.h"
#include "entry/QVMemo.h"
#include "file/QVFile.h"
#include "member/QVBaseMember.h"

std::shared_ptr<QVBaseMember> QVResource::creator() {
  if (creator_) return creator_;
  const std::string id = propertyStringValueWithName("resource");
  if (!id.empty()) creator_ = std::make_shared<QVBaseMember>(id, objectId());
  return creator_;
}

std::optional<std::string> QVResource::url() const {
  std::string text = propertyStringValueWithName("url");
  if (text.empty()) return std::nullopt;
  return text;
}

std::shared_ptr<QVFile> QVResource::file() {
  return QVMemoised(file_, propertyStringValueWithName("resource_file"),
                    [&](const std::string& id) { return std::make_shared<QVFile>(id, objectId()); });
}

void QVResource::fetchResourcePathWithProgressHandler(ProgressHandler progress, PathCompletion completion) {
  QVMODEL_LOG_INFO("fetch resource %s", uuid().c_str());
  if (!binderModel_) {
    fetchResourcePathWithName("content_path", std::move(progress), std::move(completion));
    return;
  }
  QVSetBinderLoadCompletion(
      *binderModel_,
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

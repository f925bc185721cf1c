// The file areas of an open binder, made on first use: the per-sender file
// lists and file commands, the signature documents and their commands, and
// the public links.
#include "model/binder/QVBinderFiles.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/binder/QVBinderSignatures.h"
#include "model/file/QVBinderPublicLinks.h"

QVBinderFiles& QVBinderModelImp::binderFiles() {
  if (!binderFiles_) {
    binderFiles_ = std::make_shared<QVBinderFiles>(
        objectId(), std::static_pointer_cast<QVBinderModelImp>(shared_from_this()));
  }
  return *binderFiles_;
}

QVBinderSignatures& QVBinderModelImp::binderSignatures() {
  if (!binderSignatures_) {
    // An open command may keep the list's owner beyond the implementation.
    binderSignatures_ = std::make_shared<QVBinderSignatures>(
        objectId(), [weak = std::weak_ptr<QVEntryBase>(weak_from_this())](
                        const std::function<void(QVBinderModel&, QVBinderModelDelegate&)>& tell) {
          if (const auto self = std::static_pointer_cast<QVBinderModelImp>(weak.lock())) self->fanOut(tell);
        },
        [weak = std::weak_ptr<QVEntryBase>(weak_from_this())]() -> std::shared_ptr<QVFolder> {
          const auto self = std::static_pointer_cast<QVBinderModelImp>(weak.lock());
          return self ? self->currentFileFolder() : nullptr;
        });
  }
  return *binderSignatures_;
}

QVBinderPublicLinks& QVBinderModelImp::binderPublicLinks() {
  if (!binderPublicLinks_) binderPublicLinks_ = std::make_shared<QVBinderPublicLinks>(objectId());
  return *binderPublicLinks_;
}

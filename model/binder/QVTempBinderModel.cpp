/*
 * Asks the core for a temporary binder while the model is being made, and has it deleted from the
 * destructor. The outcome runs from createTempBinderWithName into created(), which moves the model
 * from the user's id to the binder's, gives it an implementation and releases a waiting
 * completion. File creation and page listing build on that implementation and give no file or page
 * while there is none. The core may answer inside the sending call or later, and both orders lead
 * to the same results.
 */
#include "model/binder/QVTempBinderModel.h"

#include <utility>

#include "model/binder/QVBinderFiles.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/file/QVFile.h"
#include "model/file/QVPage.h"
#include "model/records/QVString.h"

// The answer can arrive before createTempBinderWithName returns, and created() uses
// shared_from_this(). The request therefore starts here, once a shared_ptr owns the model, and not
// in the constructor.
std::shared_ptr<QVTempBinderModel> QVTempBinderModel::initWithBinderName(
    const std::optional<std::string>& name, const std::shared_ptr<QVBinderModelDelegate>& delegate) {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  auto model = std::make_shared<QVTempBinderModel>(Passkey(), wrapper ? wrapper->currentUserId() : std::string());
  model->setUuid(model->objectId());
  // A strong reference in the callback would keep the model alive until the answer came, and its
  // destructor from running.
  const std::weak_ptr<QVTempBinderModel> weak = model;
  model->createTempBinderWithName(name, [weak, delegate](const std::optional<std::string>& binderId,
                                                         const QVErrorOpt& error) {
    if (const std::shared_ptr<QVTempBinderModel> self = weak.lock()) self->created(binderId, error, delegate);
  });
  return model;
}

// The deletion is a static call without a handler, so nothing can call back into the model while
// it is being destroyed.
QVTempBinderModel::~QVTempBinderModel() {
  if (createdBinderSuccess_ && binderModelImp()) deleteTempBinderWithBinderId(binderModelImp()->binderId());
}

void QVTempBinderModel::created(const std::optional<std::string>& binderId, const QVErrorOpt& error,
                                const std::shared_ptr<QVBinderModelDelegate>& delegate) {
  if (binderId) {
    // The id comes first: the call below passes no id, only this handle, which must already carry
    // that of the temporary binder.
    setObjectId(*binderId);
    // Not a plain handle: an implementation of its own for the temporary id.
    setBinderModelImp(QVBinderModelImp::sharedModelWithBinderModel(
        std::static_pointer_cast<QVBinderModel>(shared_from_this()), delegate));
    createdBinderSuccess_ = true;
  } else {
    createdBinderFailed_ = true;
    createdBinderError_ = error;
  }
  // The member is emptied before the call, so the completion runs once and may set another. That
  // one is answered at once, because the flags are already set. After a success the error passed
  // is absent.
  if (createCompletion_) std::exchange(createCompletion_, nullptr)(createdBinderError_);
}

// There is one slot: a second completion set before the outcome replaces the first, while a null
// one is ignored and leaves the first in place.
void QVTempBinderModel::setCreateCompletion(QVEntryBase::Completion completion) {
  if (!completion) return;
  if (createdBinderSuccess_ || createdBinderFailed_) return completion(createdBinderError_);
  createCompletion_ = std::move(completion);
}

void QVTempBinderModel::createTempBinderWithName(const std::optional<std::string>& name, IdCompletion completion) {
  QVMODEL_LOG_INFO("create a temporary binder");
  if (!name || name->empty()) {
    if (completion) completion(std::nullopt, QVError::errorWithCode(400));
    return;
  }
  QVISDKRequest create;
  create.setRequestType("CREATE_TEMP_BOARD");
  create.setRequestId(QVString::GUID());
  sendCommandRequestWithData(std::move(create), [completion = std::move(completion)](
                                                    const QVErrorOpt& error, const QVISDKResponsePtr& answer) {
    if (!completion) return;
    if (error) return completion(std::nullopt, error);
    // A missing answer, missing data and a missing id all collapse into the empty string:
    // "data":{} ends in the 500 below, "id":"TMP1" goes on as TMP1.
    const std::shared_ptr<QVISDKResponseData> data = answer ? answer->data() : nullptr;
    const std::string id = data ? data->stringValueWithKey("id").value_or(std::string()) : std::string();
    // A success that names no binder made none.
    if (id.empty()) return completion(std::nullopt, QVError::errorWithCode(500));
    completion(id, std::nullopt);
  });
}

// Goes straight to the wrapper and needs no model, which lets the destructor use it. Without a
// wrapper there is nobody to ask and it does nothing.
void QVTempBinderModel::deleteTempBinderWithBinderId(const std::string& binderId) {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (binderId.empty() || !wrapper) return;
  QVISDKRequest remove;
  remove.setRequestType("DELETE_TEMP_BOARD");
  remove.setRequestId(QVString::GUID());
  remove.addDataWithKey("object_id", binderId);
  std::string ignored;
  wrapper->sendRequest(remove.serializeAsString().value_or(std::string()), remove.requestId(), &ignored, nullptr);
}

// The returned file and the one told to completion share the slot made. On a success at once the
// callback fills it during the send; on a pending answer it is filled after the send and the
// callback finds it there later.
std::shared_ptr<QVFile> QVTempBinderModel::createPageWithRequest(QVISDKRequest request,
                                                                 QVBinderModelImp::FileCompletion completion) {
  QVMODEL_LOG_INFO("create a file in a temporary binder");
  // The file the first answer names: a pending one's, or the success's when
  // the core makes it at once (as it does in a temporary binder). The
  // command's end says whether it was made.
  auto made = std::make_shared<std::shared_ptr<QVFile>>();
  const std::weak_ptr<QVTempBinderModel> weak = std::static_pointer_cast<QVTempBinderModel>(shared_from_this());
  const QVISDKResponsePtr immediate = sendCommandRequestWithData(
      std::move(request),
      [made, weak, completion = std::move(completion)](const QVErrorOpt& error, const QVISDKResponsePtr& answer) {
        const std::shared_ptr<QVTempBinderModel> self = weak.lock();
        // A file already handed out is kept, so the caller hears of the same entity it got at
        // once. If the model is gone, completion still runs, with whatever the slot holds.
        if (!error && !*made && self) *made = self->madeFile(QVBinderModelImp::createdFileId(answer));
        if (completion) completion(error, error ? nullptr : *made);
      });
  const std::shared_ptr<QVBinderModelImp>& imp = binderModelImp();
  const std::shared_ptr<QVFile> pending = imp ? imp->pendingFileOf(immediate) : nullptr;
  // Replaces the pending file by this handle's own entity for the id. After a success at once
  // there is nothing pending and the slot keeps what the callback put in.
  if (pending) *made = madeFile(pending->uuid());
  return *made;
}

// The listed entity comes first, so the caller and the binder's file list work on one object; a
// new one gets the temporary binder's id as its owner.
std::shared_ptr<QVFile> QVTempBinderModel::madeFile(const std::string& fileId) {
  const std::shared_ptr<QVBinderModelImp>& imp = binderModelImp();
  if (fileId.empty() || !imp) return nullptr;
  const std::shared_ptr<QVFile> listed =
      imp->binderFiles().listedFile(fileId, std::static_pointer_cast<QVBinderModel>(shared_from_this()));
  return listed ? listed : std::make_shared<QVFile>(fileId, objectId());
}

QVEntityList<QVPage> QVTempBinderModel::pagesInFolder() {
  QVMODEL_LOG_INFO("pages of a temporary binder");
  QVEntityList<QVPage> pages;
  // An empty result therefore does not prove that a binder exists and has no pages.
  if (!binderModelImp()) return pages;
  for (const std::shared_ptr<QVFile>& file : filesInFolder(nullptr)) {
    for (const std::shared_ptr<QVPage>& page : file->pages()) pages.push_back(page);
  }
  return pages;
}

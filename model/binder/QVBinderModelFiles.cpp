// A handle's file lists: the shared implementation's, with the handle as sender.
#include "model/binder/QVBinderFiles.h"
#include "model/binder/QVBinderModel.h"
#include "model/file/QVFile.h"
#include "model/file/QVPage.h"

// self() needs a handle owned by a shared_ptr, as the makers provide; called from a constructor it
// would throw. The handle goes along as sender, because changes of a file list are told only to
// the handle that asked.
QVEntityList<QVFile> QVBinderModel::filesInFolder(const std::shared_ptr<QVFolder>& folder) {
  return binderModelImp_->binderFiles().filesInFolder(folder, self());
}

QVEntityList<QVPage> QVBinderModel::pagesInFolder(const std::shared_ptr<QVFolder>& folder) {
  return binderModelImp_->binderFiles().pagesInFolder(folder, self());
}

// The count comes from binderFiles(), reached through the shared implementation; the handle stores
// no count of its own.
uint64_t QVBinderModel::pageCountOfFile(const std::string& name, const std::shared_ptr<QVFolder>& folder) {
  return binderModelImp_->binderFiles().pageCountOfFile(name, folder, self());
}

uint64_t QVBinderModel::elementCountOfFile(const std::string& name, const std::shared_ptr<QVFolder>& folder) {
  return binderModelImp_->binderFiles().elementCountOfFile(name, folder, self());
}

uint64_t QVBinderModel::commentCountOfFile(const std::string& name, const std::shared_ptr<QVFolder>& folder) {
  return binderModelImp_->binderFiles().commentCountOfFile(name, folder, self());
}

// The completion is moved on to binderFiles(), so the handle takes no further part in reporting
// the outcome.
void QVBinderModel::deleteFileWithFileName(const std::string& name, const std::shared_ptr<QVFolder>& folder,
                                           QVBinderModelImp::Completion completion) {
  binderModelImp_->binderFiles().deleteFileWithFileName(name, folder, self(), std::move(completion));
}

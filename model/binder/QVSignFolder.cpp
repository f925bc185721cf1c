#include "model/binder/QVSignFolder.h"

#include <algorithm>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderSignatures.h"
#include "model/sign/QVSignFile.h"
#include "model/sign/QVSigneeMember.h"

namespace {

QVEntityList<QVSignFile> SignFilesOf(const std::shared_ptr<QVBinderModel>& binderModel) {
  if (!binderModel) return {};
  return (*binderModel)->binderSignatures().signFiles().value_or(QVEntityList<QVSignFile>());
}

}  // namespace

QVSignFolder::QVSignFolder(const std::shared_ptr<QVBinderModel>& binderModel)
    : QVFolder(kUuid, std::string()), binderModel_(binderModel) {}

const std::string& QVSignFolder::uuid() const {
  static const std::string fixed(kUuid);
  return fixed;
}

uint64_t QVSignFolder::updatedTime() {
  uint64_t latest = 0;
  for (const auto& file : SignFilesOf(binderModel())) latest = std::max(latest, file->updatedTime());
  return latest;
}

bool QVSignFolder::hasInProgressSignFiles() {
  for (const auto& file : SignFilesOf(binderModel())) {
    if (file->state() != QVSignFile::kStatusInProgress) continue;
    const std::shared_ptr<QVSigneeMember> current = file->currentSignee();
    if (current && current->isMySelf()) return true;
  }
  return false;
}

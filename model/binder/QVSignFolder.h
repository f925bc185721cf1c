// The pseudo folder of a binder's signature documents: the binder's file list
// answers it with the documents that are not in preparation. Every sign
// folder is equal to every other (its ids are fixed); it has no parent.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "model/file/QVFolder.h"

class QVBinderModel;

class QVSignFolder : public QVFolder {
 public:
  static constexpr char kUuid[] = "QVSignFolder";

  // initWithBinderModel: the handle is held weakly.
  explicit QVSignFolder(const std::shared_ptr<QVBinderModel>& binderModel);

  // kUuid, whatever was stored.
  const std::string& uuid() const override;
  std::shared_ptr<QVFolder> parent() override { return nullptr; }
  // The latest change of the binder's signature documents; 0 without any.
  uint64_t updatedTime() override;
  // Whether a document in progress waits for the user's signature.
  bool hasInProgressSignFiles();

  std::shared_ptr<QVBinderModel> binderModel() const { return binderModel_.lock(); }
  void setBinderModel(const std::shared_ptr<QVBinderModel>& binderModel) { binderModel_ = binderModel; }

 private:
  std::weak_ptr<QVBinderModel> binderModel_;
};

// A binder handle on a temporary binder: the core makes the binder on request
// ("CREATE_TEMP_BOARD", at once and without the server) and drops it when the
// model goes ("DELETE_TEMP_BOARD"). The model has an implementation of its
// own for the temporary binder, not the shared one of its id. The outcome of
// the creation reaches a completion set before or after it is known, once.
// Main thread only; make it with initWithBinderName.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/binder/QVBinderModel.h"

class QVTempBinderModel : public QVBinderModel {
 public:
  using IdCompletion = std::function<void(const std::optional<std::string>& binderId, const QVErrorOpt& error)>;

  QVTempBinderModel(Passkey, const std::string& userId) : QVBinderModel(Passkey(), userId) {}
  // Starts as an entry of the signed-in user and creates the binder; a name
  // that is absent or empty fails the creation with 400.
  static std::shared_ptr<QVTempBinderModel> initWithBinderName(const std::optional<std::string>& name,
                                                               const std::shared_ptr<QVBinderModelDelegate>& delegate);
  // Deletes the temporary binder when it was made.
  ~QVTempBinderModel() override;

  bool createdBinderSuccess() const { return createdBinderSuccess_; }
  bool createdBinderFailed() const { return createdBinderFailed_; }
  const QVErrorOpt& createdBinderError() const { return createdBinderError_; }
  // Called at once with a known outcome, else with the outcome when it comes.
  void setCreateCompletion(QVEntryBase::Completion completion);

  // Error 400 for no name. Any answer but a success naming the binder is a
  // failed creation (500 when the core gave no error).
  void createTempBinderWithName(const std::optional<std::string>& name, IdCompletion completion);
  // Nothing for an empty id; the answer is not read.
  static void deleteTempBinderWithBinderId(const std::string& binderId);

  // Sends a file-creating request of this binder: the file its first answer
  // names, pending or a success at once (this handle's listed file of that
  // id, else a new entity), told to completion once the creation has ended
  // (with the error of a failed one); none when no answer names one.
  std::shared_ptr<QVFile> createPageWithRequest(QVISDKRequest request, QVBinderModelImp::FileCompletion completion);
  // The pages of the binder's top-level files, file after file.
  QVEntityList<QVPage> pagesInFolder();
  // A copy into another binder is not done here (a target binder clones a
  // temporary page): always NO.
  bool copyTempPage(const std::shared_ptr<QVPage>& /*page*/, const std::shared_ptr<QVBinderModel>& /*binder*/) const {
    return false;
  }
  // Every right on a binder of one's own.
  uint64_t myPrivilege() const { return 0xFFFF; }

 private:
  void created(const std::optional<std::string>& binderId, const QVErrorOpt& error,
               const std::shared_ptr<QVBinderModelDelegate>& delegate);
  // The file of that id made here; none for no id.
  std::shared_ptr<QVFile> madeFile(const std::string& fileId);

  bool createdBinderSuccess_ = false;
  bool createdBinderFailed_ = false;
  QVErrorOpt createdBinderError_;
  QVEntryBase::Completion createCompletion_;
};

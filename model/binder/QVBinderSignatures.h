// The signature documents of one open binder: one list, subscribed at the
// first read and kept current by the core's pushes, whose changes reach the
// delegate of every handle; and the binder's signature commands (make a
// document from a file, add and order signees, rename, decline, start,
// submit), each answered once. The binder's shared implementation holds one.
// Item id: none; object id: the binder id. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/entry/QVEntryBase.h"

class QVBaseMember;
class QVBinderModel;
class QVBinderModelDelegate;
class QVFile;
class QVFolder;
class QVSignFile;
class QVSigneeMember;

class QVBinderSignatures : public QVEntryBase {
 public:
  // Calls tell with each handle of the binder and its delegate.
  using FanOut = std::function<void(const std::function<void(QVBinderModel& handle, QVBinderModelDelegate& delegate)>&)>;
  // The folder whose files an order event concerns.
  using CurrentFolder = std::function<std::shared_ptr<QVFolder>()>;
  // The error, or the document made (always one on success).
  using SignFileCompletion = std::function<void(const QVErrorOpt& error, const std::shared_ptr<QVSignFile>& file)>;

  QVBinderSignatures(std::string binderId, FanOut fanOut, CurrentFolder currentFileFolder)
      : QVEntryBase(std::string(), std::move(binderId)),
        fanOut_(std::move(fanOut)),
        currentFileFolder_(std::move(currentFileFolder)) {}

  // signFiles: a copy of the list; the first call subscribes it. None without
  // a binder id. A failed answer drops the list, so the next call asks again.
  std::optional<QVEntityList<QVSignFile>> signFiles();
  // "CREATE_BOARD_SIGNATURE" from a file of the binder.
  void createSignFileWithOriginalFile(const std::shared_ptr<QVFile>& file, bool copyAnnotation,
                                      SignFileCompletion completion);
  // The member's signee, made when missing. Error 400 without a file.
  void createSignee(const std::shared_ptr<QVBaseMember>& member, const std::shared_ptr<QVSignFile>& file,
                    Completion completion);
  // The signees in their new signing order. Error 400 without a file or signees.
  void orderSignees(const QVEntityList<QVSigneeMember>& signees, const std::shared_ptr<QVSignFile>& file,
                    Completion completion);
  // Absent values are left out.
  void updateSignFile(const std::shared_ptr<QVSignFile>& file, const std::optional<std::string>& name,
                      const std::optional<std::string>& orderNumber, Completion completion);
  // The user declines; subscribes the list first. Error 400 without a file.
  void declineSignFile(const std::shared_ptr<QVSignFile>& file, const std::optional<std::string>& reason,
                       Completion completion);
  // Starts the signing of a prepared document. Error 400 without a file.
  void finalizeSignFile(const std::shared_ptr<QVSignFile>& file, Completion completion);
  // Submits the user's signed fields. Error 400 without a file.
  void submitSignFile(const std::shared_ptr<QVSignFile>& file, Completion completion);

  // A later answer of the list's subscription.
  void handelRetreveSignFilesUpdate(const QVISDKResponseData& data);

 private:
  struct List {
    std::string requestId;
    QVEntityList<QVSignFile> files;
    QVEntityMap<QVSignFile> map;
    // The immediate answer is read apart from the later ones.
    bool firstTaken = false;
  };

  void handelRetreveSignFilesResponse(const QVISDKResponseData& data);
  QVISDKRequest fileRequest(const std::string& type, const std::shared_ptr<QVSignFile>& file) const;
  // Error 400 "sign file can't be nil" without a file; else the request of
  // type about the file.
  void sendFileCommand(const std::string& type, const std::shared_ptr<QVSignFile>& file,
                       const std::optional<std::string>& message, Completion completion);
  // Forgets the list and ends its subscription.
  void dropList();

  FanOut fanOut_;
  CurrentFolder currentFileFolder_;
  std::optional<List> list_;
};

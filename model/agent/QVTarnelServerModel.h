// The model-layer handle on the core's agent server: it starts, stops,
// registers and unregisters this computer's file agent, sends the answers to
// requests of other devices, and hands those requests (later answers of the
// start) to its delegate with the agent entry of each. It keeps no agent
// state of its own. Object id: the user's id when made; no item id.
//
// One start subscription at a time: a new start ends the one before; the
// last ends with the model, and so do the handlers of open commands. Main
// thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/entry/QVEntryBase.h"

class QVFile;
class QVTarnelServerModelDelegate;

class QVTarnelServerModel : public QVEntryBase {
 public:
  // The error (none on success) and the binder file made; the core names
  // none, so it is always null.
  using FileCompletion = std::function<void(const QVErrorOpt& error, const std::shared_ptr<QVFile>& file)>;

  static std::shared_ptr<QVTarnelServerModel> init();
  // Ends the start subscription.
  ~QVTarnelServerModel() override;

  std::shared_ptr<QVTarnelServerModelDelegate> delegate() const { return delegate_.lock(); }
  // Not held.
  void setDelegate(const std::shared_ptr<QVTarnelServerModelDelegate>& delegate) { delegate_ = delegate; }
  // For callers; the model leaves it alone.
  const std::string& subscribeAgentServerRequestID() const { return subscribeAgentServerRequestID_; }
  void setSubscribeAgentServerRequestID(std::string id) { subscribeAgentServerRequestID_ = std::move(id); }
  // The request id of the running start subscription; empty while none runs.
  const std::string& startRequestId() const { return startRequestId_; }

  // Registers or renames the agent as needed and brings it online. The
  // completion hears each success that carries no requests and each failure;
  // the requests go to the delegate. The access code is never logged.
  void startAgentServerWithUqinueID(const std::string& uniqueId, const std::string& name, int osType,
                                    const std::optional<std::string>& password, Completion completion);
  void stopAgentServerWithCompletionHandler(Completion completion);
  void registerAgentWithCompletionHandler(Completion completion);
  void unRegisterAgentWithCompletionHandler(Completion completion);
  void updateAgentWithCompletionHandler(Completion completion);
  void sendResponseWithEntryID(const std::string& entryId, int64_t code, const std::string& message,
                               Completion completion);
  void sendUploadResourceResponseWithEntryID(const std::string& entryId, const std::string& url,
                                             const std::string& path, Completion completion);
  // Uploads the file as the answer to the entry's request: into the binder for
  // an upload request, to the device that asked otherwise. Progress (done,
  // total) while an upload into a binder runs; the completion once, when the
  // core reports the upload done or failed.
  void sendFileResponseWithEntryID(const std::string& entryId, const std::string& filePath,
                                   const std::string& fileName, const std::string& binderId,
                                   ProgressHandler progress, FileCompletion completion);

  // One answer of the start request: requests to the delegate, else the
  // completion.
  void handelAgentServerEvent(const std::optional<std::string>& response, const Completion& completion);

 private:
  struct Token {};

 public:
  QVTarnelServerModel(Token, const std::string& userId) : QVEntryBase(std::string(), userId) {}

 private:
  void sendPlainCommand(const char* type, const Json::Value& data, Completion completion);
  void dispatchEvent(const QVISDKResponseData& event);
  // Tells the core the start's requests are no longer wanted, and forgets them.
  void endStartSubscription();

  std::weak_ptr<QVTarnelServerModelDelegate> delegate_;
  std::string subscribeAgentServerRequestID_;
  std::string startRequestId_;
};

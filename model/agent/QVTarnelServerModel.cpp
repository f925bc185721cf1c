/*
 * Runs the serving side of a file agent: it starts the service, passes incoming requests to the
 * delegate and sends the replies to the core. The start request stays open as a subscription, and
 * its answers go through handelAgentServerEvent to dispatchEvent, which picks the delegate method
 * by event name. The id of that request is the state that ties starting, restarting and
 * destruction together. Replies go out as plain commands, except the file response, which follows
 * its upload through several reports.
 */
#include "model/agent/QVTarnelServerModel.h"

#include <utility>

#include "core/request/QVHandlerResult.h"
#include "model/agent/QVEntry.h"
#include "model/agent/QVTarnelServerModelDelegate.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/records/QVString.h"

namespace {

// Each member of data becomes one data entry of the request, so data must be a JSON object; an
// empty one adds nothing.
QVISDKRequest AgentRequest(const char* type, const Json::Value& data) {
  QVISDKRequest request;
  request.setRequestType(type);
  request.setRequestId(QVString::GUID());
  for (const std::string& key : data.getMemberNames()) request.addDataWithKey(key, data[key]);
  return request;
}

// Leaves the key out for an empty text, so that the core sees a missing value and not an empty
// one.
void SetText(Json::Value& data, const char* key, const std::string& text) {
  if (!text.empty()) data[key] = text;
}

// An answer can report a failure without an error code, for example an upload status "ERROR" in a
// successful answer. The network error code then stands in for 0.
QVError ErrorOf(const QVISDKResponse& answer) {
  const uint64_t code = answer.errorCode() ? answer.errorCode() : QVError::kNetworkErrorCode;
  return QVError::errorWithCode(code, answer.errorDescription());
}

}  // namespace

std::shared_ptr<QVTarnelServerModel> QVTarnelServerModel::init() {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  return std::make_shared<QVTarnelServerModel>(Token{}, wrapper ? wrapper->currentUserId() : std::string());
}

QVTarnelServerModel::~QVTarnelServerModel() { endStartSubscription(); }

// Called before each new start and by the destructor, so it must not use shared_from_this().
void QVTarnelServerModel::endStartSubscription() {
  if (startRequestId_.empty()) return;
  // The id is cleared before anything is sent, so a repeated call finds it empty and does nothing.
  const std::string requestId = std::exchange(startRequestId_, std::string());
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (!wrapper) return;
  // The handler goes first, so that nothing more reaches this model.
  wrapper->cancelUpdatesWithRequestId(requestId);
  QVISDKRequest end;
  end.setRequestType("UNSUBSCRIBE_AGENTSERVE");
  // The request carries the id of the start request, which is how it names the subscription to
  // end.
  end.setRequestId(requestId);
  std::string ignored;
  wrapper->sendRequest(end.serializeAsString().value_or(std::string()), requestId, &ignored, nullptr);
}

void QVTarnelServerModel::startAgentServerWithUqinueID(const std::string& uniqueId, const std::string& name,
                                                       int osType, const std::optional<std::string>& password,
                                                       Completion completion) {
  QVMODEL_LOG_INFO("start agent serve, unique id=%s, name=%s, os type=%d", uniqueId.c_str(), name.c_str(), osType);
  // startRequestId_ holds a single id, so the earlier subscription has to end before its id is
  // replaced.
  endStartSubscription();
  Json::Value data(Json::objectValue);
  SetText(data, "unique_id", uniqueId);
  SetText(data, "name", name);
  SetText(data, "pass_code", password.value_or(std::string()));
  data["os_type"] = osType;
  const QVISDKRequest request = AgentRequest("START_AGENT_SERVE", data);
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (!wrapper) {
    if (completion) completion(QVError::networkError());
    return;
  }
  // Kept before sending, so that if an answer is handled during the send, endStartSubscription can
  // already find the subscription.
  startRequestId_ = request.requestId();
  const std::weak_ptr<QVTarnelServerModel> weak = std::static_pointer_cast<QVTarnelServerModel>(shared_from_this());
  std::string immediate;
  wrapper->sendRequest(request.serializeAsString().value_or(std::string()), request.requestId(), &immediate,
                       [weak, completion](const std::optional<std::string>& answer) {
                         // The handler holds the model weakly; an answer that comes after the
                         // model is gone is dropped, and the completion is not called for it.
                         if (const std::shared_ptr<QVTarnelServerModel> self = weak.lock()) {
                           self->handelAgentServerEvent(answer, completion);
                         }
                       });
  // The immediate answer is returned as text and takes the same path as the later ones.
  if (!immediate.empty()) handelAgentServerEvent(immediate, completion);
}

// A failure goes to the completion, a success without events confirms the start to it, and a
// success with events goes to the delegate only. The completion belongs to the whole subscription,
// so it runs for each answer of the first two kinds. Unreadable answers and other codes are
// ignored.
void QVTarnelServerModel::handelAgentServerEvent(const std::optional<std::string>& response,
                                                 const Completion& completion) {
  const QVISDKResponsePtr answer = QVISDKResponse::parsed(response);
  if (!answer || !answer->content()) return;
  if (answer->code() == QVISDKResponse::kCodeFailed) {
    if (completion) completion(ErrorOf(*answer));
    return;
  }
  if (answer->code() != QVISDKResponse::kCodeSuccess) return;
  const std::shared_ptr<QVISDKResponseData> data = answer->data();
  const auto events = data ? data->datasWithKey("event") : std::nullopt;
  if (!events || events->empty()) {
    if (completion) completion(std::nullopt);
    return;
  }
  // The delegate may release the model.
  const std::shared_ptr<QVEntryBase> keep = shared_from_this();
  for (const QVISDKResponseData& event : *events) dispatchEvent(event);
}

// Without a delegate the event is dropped. The four events that carry just an item share a table
// of delegate methods; the upload event also needs a board id and the user state event has no
// item, so they are handled apart.
void QVTarnelServerModel::dispatchEvent(const QVISDKResponseData& event) {
  const std::shared_ptr<QVTarnelServerModelDelegate> listener = delegate();
  if (!listener) return;
  using ItemEvent = void (QVTarnelServerModelDelegate::*)(QVTarnelServerModel&, const std::shared_ptr<QVEntry>&);
  static const std::pair<const char*, ItemEvent> kItemEvents[] = {
      {"AGENTSERVE_LIST_FOLDER", &QVTarnelServerModelDelegate::tarnelServerModelDidAgentServeListFolder},
      {"AGENTSERVE_DOWNLOAD_FILE", &QVTarnelServerModelDelegate::tarnelServerModelDidAgentServeDownloadFile},
      {"AGENTSERVE_PREVIEW_FILE", &QVTarnelServerModelDelegate::tarnelServerModelDidAgentServePreviewFile},
      {"AGENTSERVE_QUERY_UPLOAD_PROGRESS",
       &QVTarnelServerModelDelegate::tarnelServerModelDidAgentServeQueryUploadProgress},
  };
  const std::string name = event.stringValueWithKey("name").value_or(std::string());
  // Built only once an event name has matched, under this model's object id. A missing item id
  // gives an entry with an empty id.
  const auto entry = [&] {
    return std::make_shared<QVEntry>(event.stringValueWithKey("AGENTSERVE_ITEM_ID").value_or(std::string()),
                                     objectId());
  };
  for (const auto& [eventName, method] : kItemEvents) {
    if (name == eventName) return (listener.get()->*method)(*this, entry());
  }
  if (name == "AGENTSERVE_UPLOAD_RESOURCE") {
    return listener->tarnelServerModelDidAgentServeUploadResource(*this, entry(),
                                                                  event.stringValueWithKey("AGENTSERVE_BOARD_ID"));
  }
  if (name == "AGENTSERVE_USER_STATE_CHANGE") return listener->tarnelServerModelDidAgentServeUserStateChange(*this);
  QVMODEL_LOG_INFO("agent serve event skipped: %s", name.c_str());
}

// Logs the type alone, so that ids, paths and addresses in data stay out of the log.
void QVTarnelServerModel::sendPlainCommand(const char* type, const Json::Value& data, Completion completion) {
  QVMODEL_LOG_INFO("%s", type);
  sendCommandRequest(AgentRequest(type, data), std::move(completion));
}

void QVTarnelServerModel::stopAgentServerWithCompletionHandler(Completion completion) {
  // The JsonCpp type constant converts to an empty object here, so the command carries no data.
  sendPlainCommand("STOP_AGENT_SERVE", Json::objectValue, std::move(completion));
}

void QVTarnelServerModel::registerAgentWithCompletionHandler(Completion completion) {
  sendPlainCommand("REGISTER_AGENT", Json::objectValue, std::move(completion));
}

void QVTarnelServerModel::unRegisterAgentWithCompletionHandler(Completion completion) {
  sendPlainCommand("UNREGISTER_AGENT", Json::objectValue, std::move(completion));
}

void QVTarnelServerModel::updateAgentWithCompletionHandler(Completion completion) {
  sendPlainCommand("UPDATE_AGENT", Json::objectValue, std::move(completion));
}

// The code is sent even when it is 0, whereas an empty entry id or message is left out.
void QVTarnelServerModel::sendResponseWithEntryID(const std::string& entryId, int64_t code,
                                                  const std::string& message, Completion completion) {
  Json::Value data(Json::objectValue);
  SetText(data, "entry_id", entryId);
  SetText(data, "message", message);
  data["code"] = Json::Int64(code);
  sendPlainCommand("SEND_RESPONSE", data, std::move(completion));
}

void QVTarnelServerModel::sendUploadResourceResponseWithEntryID(const std::string& entryId, const std::string& url,
                                                                const std::string& path, Completion completion) {
  Json::Value data(Json::objectValue);
  SetText(data, "entry_id", entryId);
  SetText(data, "url", url);
  SetText(data, "path", path);
  sendPlainCommand("RESOURCE_UPLOAD_RESPONSE", data, std::move(completion));
}

// Sends one file and follows the upload until it ends. Both the immediate answer and the later
// ones go through take, which calls the handlers and returns true when that answer ended the
// upload. The completion never gets an entry here, only an error or none.
void QVTarnelServerModel::sendFileResponseWithEntryID(const std::string& entryId, const std::string& filePath,
                                                      const std::string& fileName, const std::string& binderId,
                                                      ProgressHandler progress, FileCompletion completion) {
  Json::Value data(Json::objectValue);
  SetText(data, "entry_id", entryId);
  SetText(data, "file_name", fileName);
  SetText(data, "file_path", filePath);
  SetText(data, "board_id", binderId);
  const QVISDKRequest request = AgentRequest("SEND_FILE_RESPONSE", data);
  const std::string requestId = request.requestId();
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (!wrapper) {
    if (completion) completion(QVError::networkError(), nullptr);
    return;
  }
  // The core reports "UPLOADING" (with progress), then "DONE" or "ERROR";
  // each report is a success but the last failure, so no command form fits.
  struct Upload {
    ProgressHandler progress;
    FileCompletion completion;
    bool ended = false;
  };
  // Shared by the copies of take, so that an end seen by the handler is also seen after the send.
  auto upload = std::make_shared<Upload>(Upload{std::move(progress), std::move(completion)});
  const auto take = [upload](const QVISDKResponsePtr& answer) {
    if (upload->ended || !answer || !answer->content()) return false;
    const std::shared_ptr<QVISDKResponseData> reported = answer->data();
    const std::string status =
        reported ? reported->stringValueWithKey("upload_status").value_or(std::string()) : std::string();
    if (answer->code() == QVISDKResponse::kCodeFailed || status == "ERROR") {
      // Set before the completion runs, so that an answer arriving during it is ignored and the
      // completion is not called twice.
      upload->ended = true;
      if (upload->completion) upload->completion(ErrorOf(*answer), nullptr);
      return true;
    }
    if (answer->code() != QVISDKResponse::kCodeSuccess) return false;
    if (status == "UPLOADING") {
      // A status that is not empty proves that reported is set. The fraction becomes whole percent
      // of 100: 0.5 is reported as 50 of 100, and a missing progress as 0.
      const double fraction = reported->content().get("progress", 0.0).asDouble();
      if (upload->progress) upload->progress(static_cast<uint64_t>(fraction * 100), 100);
      return false;
    }
    if (status != "DONE") return false;
    upload->ended = true;
    if (upload->completion) upload->completion(std::nullopt, nullptr);
    return true;
  };
  const std::weak_ptr<QVEntryBase> weak = weak_from_this();
  std::string text;
  const long result = wrapper->sendRequest(
      request.serializeAsString().value_or(std::string()), requestId, &text,
      [weak, take, requestId](const std::optional<std::string>& answer) {
        const std::shared_ptr<QVEntryBase> self = weak.lock();
        // Once the model is gone, take is not run either, so neither progress nor completion is
        // called.
        if (self && take(QVISDKResponse::parsed(answer))) self->cancelCommandRequestUpdateWithRequestId(requestId);
      });
  const bool ended = !text.empty() && take(QVISDKResponse::parsed(text));
  // The upload may have ended in the returned text or in the handler during the send; the second
  // check covers the latter.
  if (ended || upload->ended) {
    cancelCommandRequestUpdateWithRequestId(requestId);
  } else if (result == QV_RESULT_PENDING) {
    // Only a pending request that has not ended is still waiting for reports, so only then is its
    // id registered.
    addCommandRequestUpdateWithRequestId(requestId);
  } else {
    // Refused without a readable failure: nothing will follow.
    cancelCommandRequestUpdateWithRequestId(requestId);
    upload->ended = true;
    if (upload->completion) upload->completion(QVError::networkError(), nullptr);
  }
}

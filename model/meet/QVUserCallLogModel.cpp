/*
 * Keeps one user's call logs in step with the core and sends the commands that create and delete
 * them. The first read sends a subscribing RETRIEVE_LIST, fills callLogs_ from the answer and
 * returns a copy; later answers to that subscription go to applyCallLogs, which edits the same
 * list and tells the delegate. An error there drops the list, so a set callLogs_ doubles as the
 * mark of a live subscription. The two commands leave callLogs_ alone: a created or deleted entry
 * changes the list only when a push reports it.
 */
#include "model/meet/QVUserCallLogModel.h"

#include <utility>

#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/records/QVString.h"

namespace {

// The position decides which method is called: created, updated, deleted. The three share one
// signature, so a swapped pair would still compile and report the wrong kind of change.
const QVListSelectors<QVUserCallLogDelegate, QVUserCallLogModel, QVUserCallLog> kCallLogSelectors{
    &QVUserCallLogDelegate::qvUserCallLogModelDidCreateCallLogs,
    &QVUserCallLogDelegate::qvUserCallLogModelDidUpdateCallLogs,
    &QVUserCallLogDelegate::qvUserCallLogModelDidDeleteCallLogs};

// Also the answer to a deletion without an entry. The tests compare both texts word for word.
constexpr char kNoMeeting[] = "meet id or binder id can't be nil";
constexpr char kNoPeer[] = "sip address and userID can't be nil in the same time";

}  // namespace

std::shared_ptr<QVUserCallLogModel> QVUserCallLogModel::initWithDelegate(
    const std::shared_ptr<QVUserCallLogDelegate>& delegate) {
  // The user id is read once, here. Without a wrapper it stays empty, and userCallLogs() then
  // returns null.
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  auto model = std::make_shared<QVUserCallLogModel>(wrapper ? wrapper->currentUserId() : std::string());
  model->setDelegate(delegate);
  return model;
}

QVISDKRequest QVUserCallLogModel::request(const std::string& type) const {
  QVISDKRequest request;
  request.setRequestType(type);
  request.setRequestId(QVString::GUID());
  request.setObjectId(objectId());
  return request;
}

// Null means no user, an empty list may mean a refused subscription or simply no call logs.
std::optional<QVEntityList<QVUserCallLog>> QVUserCallLogModel::userCallLogs() {
  if (callLogs_) return callLogs_->array;
  if (objectId().empty()) return std::nullopt;
  // Set before the send, because applyCallLogs ignores whatever arrives while there is no list.
  callLogs_.emplace();
  QVISDKRequest subscribe = request("RETRIEVE_LIST");
  subscribe.setSubscribe(true);
  subscribe.addDataWithKey("property", "call_logs");
  // The callback holds the model weakly, so a subscription does not keep it alive and an answer
  // after its end is dropped.
  const QVISDKResponsePtr answer = sendRetrieveUpdateRequest(
      subscribe, [weak = std::weak_ptr<QVUserCallLogModel>(std::static_pointer_cast<QVUserCallLogModel>(
                      shared_from_this()))](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
        if (const std::shared_ptr<QVUserCallLogModel> self = weak.lock()) self->applyCallLogs(error, response);
      });
  if (refusedSubscription(subscribe.requestId(), answer)) {
    // Nothing listed: the next call asks again.
    callLogs_.reset();
    return QVEntityList<QVUserCallLog>();
  }
  // The first answer lists the call logs without an operation.
  const std::shared_ptr<QVISDKResponseData> data = answer->data();
  // callLogs_ is checked again since an error delivered during the send resets it, and the
  // addresses passed below would not exist.
  if (data && callLogs_) {
    handleRetrieveResponseWithData<QVUserCallLog>(*data, "call_logs", &callLogs_->array, &callLogs_->map,
                                                  [this](const std::string& id) { return make(id); });
  }
  return callLogs_ ? callLogs_->array : QVEntityList<QVUserCallLog>();
}

void QVUserCallLogModel::applyCallLogs(const QVErrorOpt& error, const QVISDKResponsePtr& response) {
  // An answer that comes after the list was dropped has nothing to change.
  if (!callLogs_) return;
  if (error) {
    // The subscription has ended: the next read subscribes again.
    callLogs_.reset();
    return;
  }
  const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
  if (!data) return;
  // An update of an unknown id makes nothing; an added id already listed is
  // not told again.
  handleRetrieveUpdateWithData<QVUserCallLog>(*data, "call_logs", callLogs_->array, callLogs_->map, kCallLogSelectors,
                                              delegate().get(), [this](const std::string& id) { return make(id); },
                                              QVListCallbacks<QVUserCallLog>(), std::nullopt);
}

void QVUserCallLogModel::createUserCallLogWithCallType(int callType, int status, int clientType,
                                                       const std::string& binderID, const std::string& meetID,
                                                       const std::string& peerUserID, int peerClientType,
                                                       const std::string& peerSipAddress,
                                                       CallLogCompletion completion) {
  // The meeting is checked first, so a call lacking everything hears kNoMeeting. "B1" and "900"
  // with neither peer field hears kNoPeer.
  const char* refused = binderID.empty() || meetID.empty()                ? kNoMeeting
                        : peerSipAddress.empty() && peerUserID.empty() ? kNoPeer
                                                                         : nullptr;
  if (refused) {
    // Runs before the method returns, so callers must be ready for a completion inside their own
    // call.
    if (completion) completion(nullptr, QVError::errorWithCode(400, std::string(refused)));
    return;
  }
  QVISDKRequest create = request("USER_CREATE_CALL_LOG");
  create.addDataWithKey("call_type", callType);
  create.addDataWithKey("call_status", status);
  create.addDataWithKey("call_client_type", clientType);
  create.addDataWithKey("board_id", binderID);
  create.addDataWithKey("session_key", meetID);
  create.addDataWithKey("peer_client_type", peerClientType);
  // An empty peer field is left out of the request instead of being sent as an empty string.
  if (!peerUserID.empty()) create.addDataWithKey("peer_user_id", peerUserID);
  if (!peerSipAddress.empty()) create.addDataWithKey("peer_sip_address", peerSipAddress);
  QVMODEL_LOG_INFO("create call log");
  // Captures the object id by value and not the model, so the completion can still build its entry
  // after the model is gone.
  sendCommandRequestWithData(std::move(create), [objectId = objectId(), completion = std::move(completion)](
                                                    const QVErrorOpt& error, const QVISDKResponsePtr& response) {
    if (!completion) return;
    if (error) return completion(nullptr, error);
    const std::shared_ptr<QVISDKResponseData> data = response->data();
    const std::string id = data ? data->stringValueWithKey("call_log_id").value_or(std::string()) : std::string();
    // Success without an id gives neither entry nor error, so a caller must test the entry as
    // well.
    completion(id.empty() ? nullptr : std::make_shared<QVUserCallLog>(id, objectId), std::nullopt);
  });
}

// The entry need not be in callLogs_: only its uuid is sent, under this model's object id.
void QVUserCallLogModel::deleteUserCallLog(const std::shared_ptr<QVUserCallLog>& callLog, Completion completion) {
  if (!callLog) return refuse(completion, std::string(kNoMeeting));
  QVISDKRequest remove = request("USER_DELETE_CALL_LOG");
  remove.addDataWithKey("call_log_id", callLog->uuid());
  QVMODEL_LOG_INFO("delete call log %s", callLog->uuid().c_str());
  sendCommandRequest(std::move(remove), std::move(completion));
}

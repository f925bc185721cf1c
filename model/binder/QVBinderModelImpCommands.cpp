// The binder-level commands: rename, description, cover, delete or leave,
// invitation approval, webhook addresses, organisation capabilities and local
// mode. Each command ends with exactly one call of its completion.
#include <utility>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/bridge/QVRequestCopies.h"
#include "model/common/QVLog.h"
#include "model/member/QVBinderMember.h"
#include "model/page/QVPageModel.h"

namespace {


}  // namespace

// Turns calls on a binder into named core requests. A method starts from binderRequest, adds its
// values by key and passes request and completion to sendCommandRequest, or to
// sendCommandRequestWithData when a value has to be read out of the answer. Absent input is
// refused before anything is sent; an empty name is not absent and goes out as it is. Two methods
// also act on the model itself: fetchSupportOwnerDelegateStatus keeps a capability in
// hasBoardOwnerDelegate_, and setLocalMode reloads the page models that pageModels collects from
// the live handles.
void QVBinderModelImp::renameBinderWithName(const std::optional<std::string>& name, Completion completion) {
  QVMODEL_LOG_INFO("rename binder %s", objectId().c_str());
  if (!name) return refuse(completion);
  QVISDKRequest rename = binderRequest("UPDATE_BOARD");
  rename.addDataWithKey("name", *name);
  sendCommandRequest(std::move(rename), std::move(completion));
}

void QVBinderModelImp::updateDescription(const std::optional<std::string>& text, Completion completion) {
  // Only an absent text is refused. An empty string passes this test and is sent as the new
  // description.
  if (!text) return refuse(completion);
  QVISDKRequest update = binderRequest("UPDATE_BOARD");
  update.addDataWithKey("description", *text);
  sendCommandRequest(std::move(update), std::move(completion));
}

void QVBinderModelImp::uploadCover(const std::optional<std::string>& path, Completion completion) {
  if (!path || !QVModelWrapper::sharedInstance()) return refuse(completion);
  // Holds what copyOf makes for this one request. It is moved into the completion below, so the
  // copies last until the command has ended, and copyOf has to be called before that move.
  QVRequestCopies copies;
  QVISDKRequest upload = binderRequest("UPLOAD_BOARD_COVER");
  upload.addDataWithKey("cover_path", copies.copyOf(*path));
  if (sendNotificationOff()) upload.setSilient(true);
  sendCommandRequest(std::move(upload), std::move(copies).removingAtEnd(std::move(completion)));
}

void QVBinderModelImp::deleteOrLeaveBinderWithCompletion(Completion completion) {
  // The binder is named in the data under object_id, and binderRequest gets an explicit empty
  // second argument, unlike the other binder commands here.
  QVISDKRequest remove = binderRequest("DELETE_BOARD", std::string());
  remove.addDataWithKey("object_id", objectId());
  sendCommandRequest(std::move(remove), std::move(completion));
}

void QVBinderModelImp::updateInviteApprovalByOwner(bool enabled, Completion completion) {
  QVISDKRequest update = binderRequest("BOARD_SET_OWNER_DELEGATE_OPTION");
  update.addDataWithKey("is_owner_delegate_enabled", enabled);
  sendCommandRequest(std::move(update), std::move(completion));
}

void QVBinderModelImp::fetchWebhookUrlWithServiceName(const std::string& serviceName, bool chatUrl, bool todoUrl,
                                                      UrlCompletion completion) {
  QVISDKRequest create = binderRequest("BOARD_CREATE_WEBHOOK_URL");
  if (todoUrl) {
    create.addOptionWithKey("action", "todo");
  } else if (chatUrl) {
    create.addOptionWithKey("action", "chat");
  }
  if (!serviceName.empty()) create.addDataWithKey("service_name", serviceName);
  sendCommandRequestWithData(std::move(create), [completion = std::move(completion)](
                                                    const QVErrorOpt& error, const QVISDKResponsePtr& response) {
    if (!completion) return;
    // The data is looked at only when there is a response and no error, so a failed command passes
    // on its error with no address.
    const std::shared_ptr<QVISDKResponseData> data = response && !error ? response->data() : nullptr;
    completion(error, data ? data->stringValueWithKey("url") : std::nullopt);
  });
}

void QVBinderModelImp::fetchOrgCapWithOrgID(const std::string& orgId, CapCompletion completion) {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  // The second argument is the current user's id here, or an empty string when there is no shared
  // wrapper; the organisation itself travels as group_id.
  QVISDKRequest fetch = binderRequest("GET_ORG_GROUP_CAP", wrapper ? wrapper->currentUserId() : std::string());
  fetch.addDataWithKey("group_id", orgId);
  sendCommandRequestWithData(std::move(fetch), [completion = std::move(completion)](
                                                   const QVErrorOpt& error, const QVISDKResponsePtr& response) {
    if (!completion) return;
    const std::shared_ptr<QVISDKResponseData> data = response && !error ? response->data() : nullptr;
    completion(error, data ? data->dictionaryValueWithKey("group_cap") : std::nullopt);
  });
}

// Asks for the capabilities of the organisation the binder's owner belongs to and keeps one flag
// of them. Without a binder entry or an owner nothing is sent and the flag stays as it was.
void QVBinderModelImp::fetchSupportOwnerDelegateStatus() {
  const std::shared_ptr<QVBinder> entry = binder();
  const std::shared_ptr<QVBinderMember> binderOwner = entry ? entry->owner() : nullptr;
  if (!binderOwner) return;
  const std::weak_ptr<QVBinderModelImp> weak = std::static_pointer_cast<QVBinderModelImp>(shared_from_this());
  // The error needs no test of its own: fetchOrgCapWithOrgID passes no capabilities when the
  // command failed, and the lambda then returns without touching the flag. The weak pointer lets
  // the binder model go away while the answer is pending.
  fetchOrgCapWithOrgID(binderOwner->orgId(), [weak](const QVErrorOpt&, const std::optional<Json::Value>& groupCap) {
    const std::shared_ptr<QVBinderModelImp> self = weak.lock();
    if (!self || !groupCap) return;
    self->hasBoardOwnerDelegate_ = QVISDKResponseData(*groupCap).boolValueWithKey("has_board_owner_delegate");
  });
}

void QVBinderModelImp::fetchCoverPathWithCompletionHandler(PathCompletion completion) {
  const std::string known = propertyStringValueWithName("cover_path");
  // A path already known is answered at once, without a request for the resource.
  if (!known.empty() && completion) return completion(std::nullopt, known);
  fetchResourcePathWithName("cover_path", nullptr, std::move(completion));
}

void QVBinderModelImp::setLocalMode(bool localMode) {
  QVMODEL_LOG_INFO("set local mode %s of binder %s", localMode ? "on" : "off", objectId().c_str());
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (!wrapper) return;
  QVISDKRequest request = binderRequest("SET_LOCAL_MODE");
  request.addDataWithKey("is_local_mode", localMode);
  std::string ignored;
  wrapper->sendRequest(request.serializeAsString().value_or(std::string()), request.requestId(), &ignored, nullptr);
  // Switching local mode on ends here; the reload below belongs to switching it off.
  if (localMode) return;
  // Back from local mode, every open page lists its elements anew. The page
  // models live in the handles that made them.
  for (const std::shared_ptr<QVPageModel>& pageModel : pageModels()) pageModel->reloadElement();
}

// Collects the page models of all handles that are still alive, skipping expired ones. The result
// is a separate list of shared pointers, so setLocalMode can reload each model without walking the
// handles' own maps while doing so.
std::vector<std::shared_ptr<QVPageModel>> QVBinderModelImp::pageModels() const {
  std::vector<std::shared_ptr<QVPageModel>> all;
  for (const std::weak_ptr<QVBinderModel>& weak : binderModelArray_) {
    const std::shared_ptr<QVBinderModel> handle = weak.lock();
    if (!handle) continue;
    for (const auto& [pageId, pageModel] : handle->pageModelMap()) all.push_back(pageModel);
  }
  return all;
}

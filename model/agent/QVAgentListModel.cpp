/*
 * Reads the agents of one user and keeps them current through a subscription. The first agents()
 * call sends it, and the immediate answer fills the map before that call returns; later answers
 * change the map and tell the delegate. After a refusal the map is emptied and the next agents()
 * call subscribes anew. Callers read the id map, while the array is filled and updated beside it.
 */
#include "model/agent/QVAgentListModel.h"

#include "model/bridge/QVModelWrapper.h"
#include "model/records/QVString.h"

std::shared_ptr<QVAgentListModel> QVAgentListModel::initWithDelegate(
    const std::shared_ptr<QVAgentListModelDelegate>& delegate) {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  auto model = std::make_shared<QVAgentListModel>(Token{}, wrapper ? wrapper->currentUserId() : std::string());
  model->delegate_ = delegate;
  return model;
}

QVEntityList<QVAgent> QVAgentListModel::agents() {
  if (!subscribed_) subscribe();
  QVEntityList<QVAgent> agents;
  for (const auto& [id, agent] : agentsMap_) agents.push_back(agent);
  return agents;
}

void QVAgentListModel::subscribe() {
  // Set before sending, because a refusal may arrive inside the send and reset it to false;
  // setting it afterwards would undo that, and the next agents() call would not ask again.
  subscribed_ = true;
  const std::string owner = objectId();
  const QVCreateObject<QVAgent> create = [owner](const std::string& id) {
    return std::make_shared<QVAgent>(id, owner);
  };
  QVISDKRequest request;
  request.setRequestType("RETRIEVE_LIST");
  request.setRequestId(QVString::GUID());
  request.setObjectId(owner);
  request.setSubscribe(true);
  request.addDataWithKey("property", "agents");
  // The immediate answer fills the list without telling anybody.
  const auto immediate = std::make_shared<bool>(true);
  // A strong reference here would let the handler keep its own model alive.
  const std::weak_ptr<QVAgentListModel> weak = std::static_pointer_cast<QVAgentListModel>(shared_from_this());
  sendRetrieveUpdateRequest(std::move(request), [weak, immediate, create](const QVErrorOpt& error,
                                                                          const QVISDKResponsePtr& response) {
    const std::shared_ptr<QVAgentListModel> self = weak.lock();
    const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
    if (!self) return;
    if (error) {
      // A refused subscription has ended and no change would come: the list
      // is forgotten, so that the next read asks again rather than keep the
      // agents of that moment (none, when refused at once) for good.
      self->subscribed_ = false;
      self->agentsMap_.clear();
      self->agentsArray_.clear();
      return;
    }
    if (!data) return;
    // The flag is shared with subscribe(), which clears it once the send has returned, so one
    // handler can tell the first fill from later changes.
    if (*immediate) {
      handleRetrieveResponseWithData<QVAgent>(*data, "agents", &self->agentsArray_, &self->agentsMap_, create);
      return;
    }
    static const QVListSelectors<QVAgentListModelDelegate, QVAgentListModel, QVAgent> selectors{
        &QVAgentListModelDelegate::agentListModelDidCreateAgent, &QVAgentListModelDelegate::agentListModelDidModifyAgent,
        &QVAgentListModelDelegate::agentListModelDidDeleteAgent};
    const std::shared_ptr<QVAgentListModelDelegate> listener = self->delegate();
    self->handleRetrieveUpdateWithData<QVAgent>(*data, "agents", self->agentsArray_, self->agentsMap_, selectors,
                                                listener.get(), create, QVListCallbacks<QVAgent>{}, error);
  });
  *immediate = false;
}

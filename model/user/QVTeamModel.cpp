/*
 * Turns calls on a team into requests to the core, and the core's answers into delegate calls and
 * a member list. Two subscriptions run side by side: subscribe() opens the group's, whose events
 * go through handleGroupUpdate(), and teamMembers() opens the members', whose answers fill and
 * change the array and map. The request id kept for each tells its handler whether an answer still
 * belongs to the current one. Handlers hold the model weakly, so a subscription does not keep it
 * alive. Commands with an argument pass through sendChecked(), which refuses a missing one before
 * anything is sent.
 */
#include "model/user/QVTeamModel.h"

#include <utility>

#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/member/QVTeam.h"
#include "model/member/QVTeamMember.h"
#include "model/records/QVString.h"
#include "model/user/QVTeamModelDelegate.h"

namespace {

QVISDKRequest Request(const std::string& type, const std::string& objectId) {
  QVISDKRequest request;
  request.setRequestType(type);
  request.setObjectId(objectId);
  return request;
}

}  // namespace

// Subscribing is left to this function because it needs shared_from_this(), which does not work
// until a shared_ptr owns the model. The delegate is set first, so that it is there for the first
// event.
std::shared_ptr<QVTeamModel> QVTeamModel::initWithDelegate(const std::shared_ptr<QVTeamModelDelegate>& delegate,
                                                           const std::shared_ptr<QVTeam>& team) {
  auto model = std::make_shared<QVTeamModel>(Token{}, team, team ? team->teamId() : std::string());
  model->delegate_ = delegate;
  model->subscribe();
  return model;
}

QVTeamModel::QVTeamModel(Token, std::shared_ptr<QVTeam> team, std::string objectId)
    : QVEntryBase(std::string(), std::move(objectId)), team_(std::move(team)) {}

// The entry base then ends the member subscription.
QVTeamModel::~QVTeamModel() {
  QVMODEL_LOG_INFO("team model released");
  // Works in a destructor because unsubscribe() takes no shared or weak reference to the model.
  unsubscribe();
}

void QVTeamModel::subscribe() {
  QVMODEL_LOG_INFO("subscribe team");
  // One group subscription at a time.
  unsubscribe();
  const std::string requestId = QVString::GUID();
  // Stored before sending, because an answer may come during the send. An error at that point must
  // find this id here to clear it.
  subscribeRequestId_ = requestId;
  QVISDKRequest request = Request("SUBSCRIBE_GROUP", objectId());
  request.setRequestId(requestId);
  request.setSubscribe(true);
  // The immediate answer is not an event of the team.
  const auto immediate = std::make_shared<bool>(true);
  const std::weak_ptr<QVTeamModel> weak = std::static_pointer_cast<QVTeamModel>(shared_from_this());
  // An answer that comes while this call still runs sees the flag true and is not passed on; later
  // ones see false. Errors are looked at first, so an immediate refusal still counts.
  sendRetrieveUpdateRequest(std::move(request), [weak, immediate, requestId](const QVErrorOpt& error,
                                                                             const QVISDKResponsePtr& response) {
    const std::shared_ptr<QVTeamModel> self = weak.lock();
    if (!self) return;
    if (error) {
      // A late error of an earlier subscription must not clear the id of the one that replaced it.
      // With the id cleared, unsubscribe() has nothing left to end.
      if (self->subscribeRequestId_ == requestId) self->subscribeRequestId_.clear();
      return;
    }
    if (!*immediate) self->handleGroupUpdate(response);
  });
  *immediate = false;
}

void QVTeamModel::unsubscribe() {
  if (subscribeRequestId_.empty()) return;
  QVMODEL_LOG_INFO("unsubscribe team");
  // The field is emptied before anything is sent, so a second call returns at once.
  const std::string requestId = std::exchange(subscribeRequestId_, std::string());
  // Without a wrapper there is no core to tell, but the handler is still cancelled below.
  if (const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance()) {
    QVISDKRequest request = Request("UNSUBSCRIBE_GROUP", objectId());
    request.setRequestId(requestId);
    // Sent under an id of its own, so that no handler hears its answer.
    std::string ignored;
    // Two ids are in play: the request's own field names the subscription to end, while the new id
    // is the one this message travels under.
    wrapper->sendRequest(request.serializeAsString().value_or(std::string()), QVString::GUID(), &ignored, nullptr);
  }
  cancleRetrieveUpdateWithRequestId(requestId);
}

void QVTeamModel::handleGroupUpdate(const QVISDKResponsePtr& answer) {
  const std::shared_ptr<QVISDKResponseData> data = answer ? answer->data() : nullptr;
  const std::optional<std::vector<QVISDKResponseData>> events = data ? data->datasWithKey("event") : std::nullopt;
  // An answer that is null, or has no data or no "event" list, is passed over.
  if (!events) return;
  // The delegate or the load completion may release the model.
  const std::shared_ptr<QVEntryBase> keep = shared_from_this();
  for (const QVISDKResponseData& event : *events) {
    const std::string name = event.stringValueWithKey("name").value_or(std::string());
    // Fetched again for each event, as an earlier call may have replaced or released the delegate.
    // The shared_ptr keeps it alive during this event.
    const std::shared_ptr<QVTeamModelDelegate> listener = delegate();
    if (name == "GROUP_OWNER_CHANGED") {
      if (listener) listener->teamModelDidChangeOwner(*this);
    } else if (name == "GROUP_UPDATED" || name == "GROUP_SUBSCRIBED") {
      if (listener) listener->teamModelDidUpdate(*this);
      // "GROUP_SUBSCRIBED" gives an update, then the load call, then the load completion;
      // "GROUP_UPDATED" stops after the update.
      if (name != "GROUP_SUBSCRIBED") continue;
      if (listener) listener->teamModelDidLoad(*this);
      // Cleared before it runs, so the completion can set a new one for the next load without
      // losing it. It runs without a delegate too.
      if (std::function<void()> loaded = std::exchange(loadCompletion_, nullptr)) loaded();
    }
  }
}

QVEntityList<QVTeamMember> QVTeamModel::teamMembers() {
  // An empty map is the sign to ask again, so a call made before the members have arrived replaces
  // the request still under way.
  if (!membersMap_.empty()) return membersArray_;
  // One member subscription at a time.
  if (!membersRequestId_.empty()) cancleRetrieveUpdateWithRequestId(std::exchange(membersRequestId_, std::string()));
  membersArray_.clear();
  const std::string owner = objectId();
  // Captures the team id by value and not the model, since the handler keeps this function after
  // the call has returned.
  const QVCreateObject<QVTeamMember> create = [owner](const std::string& id) {
    return std::make_shared<QVTeamMember>(id, owner);
  };
  QVISDKRequest request = Request("RETRIEVE_LIST", owner);
  request.setSubscribe(true);
  request.addDataWithKey("property", "group_users");
  const std::string requestId = QVString::GUID();
  request.setRequestId(requestId);
  // Must be set before sending: the handler drops answers whose id is not the current one, and so
  // also those of a replaced subscription.
  membersRequestId_ = requestId;
  const std::weak_ptr<QVTeamModel> weak = std::static_pointer_cast<QVTeamModel>(shared_from_this());
  const QVISDKResponsePtr answer = sendRetrieveUpdateRequest(
      std::move(request), [weak, create, requestId](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
        const std::shared_ptr<QVTeamModel> self = weak.lock();
        if (!self || self->membersRequestId_ != requestId) return;
        if (error) {
          // A refused subscription has ended and no change would come: the
          // members are forgotten, so that the next read asks again rather
          // than keep those of that moment for good.
          self->membersRequestId_.clear();
          self->membersMap_.clear();
          self->membersArray_.clear();
          return;
        }
        const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
        if (!data) return;
        static const QVListSelectors<QVTeamModelDelegate, QVTeamModel, QVTeamMember> selectors{
            &QVTeamModelDelegate::teamModelDidAddMembers, &QVTeamModelDelegate::teamModelDidUpdateMembers,
            &QVTeamModelDelegate::teamModelDidRemoveMembers};
        // Held here because the raw pointer passed on below does not keep the delegate alive.
        const std::shared_ptr<QVTeamModelDelegate> listener = self->delegate();
        self->handleRetrieveUpdateWithData<QVTeamMember>(*data, "group_users", self->membersArray_, self->membersMap_,
                                                         selectors, listener.get(), create, error);
      });
  const std::shared_ptr<QVISDKResponseData> data = answer ? answer->data() : nullptr;
  // Members in the immediate answer go straight into the list, without a delegate: the caller gets
  // them as the return value. Without such an answer the list returned is empty and fills later.
  if (data) handleRetrieveResponseWithData<QVTeamMember>(*data, "group_users", &membersArray_, &membersMap_, create);
  return membersArray_;
}

// Callers build the request before the check, so one that is refused is simply dropped. The
// completion goes to one of the two paths.
void QVTeamModel::sendChecked(bool check, const char* description, QVISDKRequest request, Completion completion) {
  if (!check) return refuse(completion, std::string(description));
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVTeamModel::renameTeamWithName(const std::string& name, Completion completion) {
  QVMODEL_LOG_INFO("rename team");
  QVISDKRequest request = Request("UPDATE_TEAM", team_ ? team_->teamId() : objectId());
  request.addDataWithKey("name", name);
  sendChecked(!name.empty(), "name can't be empty", std::move(request), std::move(completion));
}

void QVTeamModel::addMembers(const char* key, const std::optional<std::vector<std::string>>& members,
                             const char* description, Completion completion) {
  QVISDKRequest request = Request("GROUP_ADD_MEMBER", team_ ? team_->teamId() : objectId());
  // A missing list and an empty one are refused alike. The flag also guards the access to the list
  // on the next line.
  const bool given = members && !members->empty();
  if (given) request.addDataWithKey(key, QVStringList(*members));
  sendChecked(given, description, std::move(request), std::move(completion));
}

void QVTeamModel::addTeamMemberByEmails(const std::optional<std::vector<std::string>>& emails, Completion completion) {
  QVMODEL_LOG_INFO("add team members by e-mail");
  addMembers("emails", emails, "emails can't be empty", std::move(completion));
}

void QVTeamModel::addTeamMemberByUserIds(const std::optional<std::vector<std::string>>& userIds,
                                         Completion completion) {
  QVMODEL_LOG_INFO("add team members by user id");
  addMembers("user_ids", userIds, "user id can't be empty", std::move(completion));
}

void QVTeamModel::removeTeamMember(const std::shared_ptr<QVTeamMember>& member, Completion completion) {
  QVMODEL_LOG_INFO("remove team member");
  QVISDKRequest request = Request("GROUP_REMOVE_MEMBER", objectId());
  // A null member is not read here; the request stays incomplete and the check below keeps it from
  // being sent.
  if (member) request.addDataWithKey("member_id", member->uuid());
  sendChecked(member != nullptr, "member can't be empty", std::move(request), std::move(completion));
}

void QVTeamModel::assignOwnerTo(const std::shared_ptr<QVTeamMember>& member, Completion completion) {
  QVMODEL_LOG_INFO("assign team owner");
  QVISDKRequest request = Request("GROUP_ASSIGN_OWNER", objectId());
  // The new owner goes in as the request's item id, unlike the removal, which names its member in
  // the data. Both use the member's uuid, not the user id.
  if (member) request.setItemId(member->uuid());
  sendChecked(member != nullptr, "member can't be empty", std::move(request), std::move(completion));
}

void QVTeamModel::leaveTeamWithCompletionHandler(Completion completion) {
  QVMODEL_LOG_INFO("leave team");
  sendCommandRequest(Request("LEAVE_GROUP", objectId()), std::move(completion));
}

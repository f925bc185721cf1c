/*
 * Keeps one user's contacts, teams and bots in step with the core and reads business units on
 * demand. A list is created empty before its request goes out, then filled from the immediate
 * answer and changed by the subscription callback, which also passes the delegate along. Contacts
 * split this into two requests, a subscription and a read, tracked by contactSubscribeRequestId_
 * and isContactsDataInit_. Callbacks hold the model weakly through shared_from_this, so a
 * shared_ptr must own the model, as initWithDelegate arranges.
 */
#include "model/user/QVContactListModel.h"

#include <algorithm>
#include <utility>

#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/member/QVBizGroupUnit.h"
#include "model/member/QVContact.h"
#include "model/member/QVCurrentUser.h"
#include "model/member/QVTeam.h"
#include "model/member/QVTeamMember.h"
#include "model/records/QVString.h"
#include "model/user/QVContactListModelDelegate.h"

namespace {

// Gives an empty id when there is no wrapper, so a model can still be made then.
std::string WrapperUserId() {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  return wrapper ? wrapper->currentUserId() : std::string();
}

using Delegate = QVContactListModelDelegate;

}  // namespace

std::shared_ptr<QVContactListModel> QVContactListModel::initWithDelegate(
    const std::shared_ptr<QVContactListModelDelegate>& delegate) {
  // The user id is read once, here, and becomes the object id that contacts and teams are
  // requested for. orgId(), by contrast, asks the wrapper again at each call.
  auto model = std::make_shared<QVContactListModel>(Token{}, WrapperUserId());
  model->delegate_ = delegate;
  return model;
}

// The entry base ends the subscriptions, each at the object that holds it.
QVContactListModel::QVContactListModel(Token, std::string objectId) : QVEntryBase(std::string(), std::move(objectId)) {}

QVContactListModel::~QVContactListModel() { QVMODEL_LOG_INFO("contact list model released"); }

QVISDKRequest QVContactListModel::makeRequest(const std::string& type, const std::string& objectId,
                                              const Json::Value& data) {
  QVISDKRequest request;
  request.setRequestType(type);
  // An empty id leaves the request without an object id instead of setting an empty one.
  if (!objectId.empty()) request.setObjectId(objectId);
  // data must be a JSON object or null, because getMemberNames accepts nothing else. Null adds no
  // members.
  for (const std::string& key : data.getMemberNames()) request.addDataWithKey(key, data[key]);
  return request;
}

QVISDKRequest QVContactListModel::listRequest(const std::string& objectId, const char* key, bool subscribe) {
  Json::Value data(Json::objectValue);
  data["property"] = key;
  QVISDKRequest request = makeRequest("RETRIEVE_LIST", objectId, data);
  if (subscribe) request.setSubscribe(true);
  return request;
}

std::string QVContactListModel::orgId() {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  const std::shared_ptr<QVCurrentUser> user = wrapper ? wrapper->currentUser() : nullptr;
  return user ? user->orgId() : std::string();
}

// A missing answer, missing data or missing key all give an empty list, so callers cannot tell a
// failure from an empty result. Entries with the ids "a", "" and "b" give "a", "b". Duplicates are
// kept, and callers that need unique ids must filter them.
std::vector<std::string> QVContactListModel::idsOf(const QVISDKResponsePtr& answer, const char* key) {
  std::vector<std::string> ids;
  const std::shared_ptr<QVISDKResponseData> data = answer ? answer->data() : nullptr;
  const std::optional<std::vector<QVISDKResponseData>> items = data ? data->datasWithKey(key) : std::nullopt;
  if (!items) return ids;
  for (const QVISDKResponseData& item : *items) {
    const std::optional<std::string> id = item.stringValueWithKey("id");
    if (id && !id->empty()) ids.push_back(*id);
  }
  return ids;
}

void QVContactListModel::subscribeContactsWithCompletion(Completion completion) {
  QVMODEL_LOG_INFO("subscribe contacts");
  if (!contactSubscribeRequestId_.empty()) {
    if (completion) completion(std::nullopt);
    return;
  }
  // The callback below dereferences contacts_ unchecked, so the list has to exist before the
  // request is sent and stay for as long as updates can arrive.
  if (!contacts_) contacts_.emplace();
  QVISDKRequest request = listRequest(objectId(), "contacts", true);
  request.addOptionWithKey("is_initall_contact", false);
  // The id is chosen here rather than left to the send, so that the callback can capture it and
  // tell its own subscription from a later one.
  const std::string requestId = QVString::GUID();
  request.setRequestId(requestId);
  // A strong pointer in the callback would let the subscription keep the model alive, while the
  // subscription is meant to end with the model.
  const std::weak_ptr<QVContactListModel> weak = std::static_pointer_cast<QVContactListModel>(shared_from_this());
  const QVISDKResponsePtr answer =
      sendRetrieveUpdateRequest(std::move(request), [weak, requestId](const QVErrorOpt& error,
                                                                      const QVISDKResponsePtr& response) {
        const std::shared_ptr<QVContactListModel> self = weak.lock();
        if (!self) return;
        if (error) {
          // Only the subscription on record is forgotten. If a newer one has already stored its
          // id, a late error of this one leaves that id in place.
          if (self->contactSubscribeRequestId_ == requestId) self->contactSubscribeRequestId_.clear();
          return;
        }
        const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
        if (!data) return;
        static const QVListSelectors<Delegate, QVContactListModel, QVContact> selectors{
            &Delegate::contactListModelDidCreateContacts, &Delegate::contactListModelDidUpdateContacts,
            &Delegate::contactListModelDidDeleteContacts};
        const std::shared_ptr<Delegate> listener = self->delegate();
        const std::string owner = self->objectId();
        self->handleRetrieveUpdateWithData<QVContact>(
            *data, "contacts", self->contacts_->array, self->contacts_->map, selectors, listener.get(),
            [owner](const std::string& id) { return std::make_shared<QVContact>(id, owner); }, std::nullopt);
      });
  const QVErrorOpt refused = refusedSubscription(requestId, answer);
  // The id is stored only when the subscription was accepted. After a refusal it stays empty,
  // which makes the next call subscribe again and makes contacts() keep reading.
  if (!refused) contactSubscribeRequestId_ = requestId;
  if (completion) completion(refused);
}

QVEntityList<QVContact> QVContactListModel::contacts() {
  if (!contacts_) contacts_.emplace();
  // Both conditions must hold before the kept list is enough: with a successful read but no
  // running subscription, nothing would keep the list current, so it is read again.
  if (!isContactsDataInit_ || contactSubscribeRequestId_.empty()) {
    QVISDKRequest request = listRequest(objectId(), "contacts", true);
    request.addOptionWithKey("is_initall_contact", true);
    const QVISDKResponsePtr answer = sendListReadRequest(std::move(request));
    const std::shared_ptr<QVISDKResponseData> data = answer ? answer->data() : nullptr;
    const std::string owner = objectId();
    if (data) {
      handleRetrieveResponseWithData<QVContact>(
          *data, "contacts", &contacts_->array, &contacts_->map,
          [owner](const std::string& id) { return std::make_shared<QVContact>(id, owner); });
    }
    // Only a success code sets the flag. After a failed read the caller gets whatever the list
    // already holds, and the next call reads again.
    if (answer && answer->code() == QVISDKResponse::kCodeSuccess) isContactsDataInit_ = true;
  }
  return contacts_->array;
}

// The type is looked at once, at filing. A team of another type is in teams() only.
void QVContactListModel::fileTeam(const std::shared_ptr<QVTeam>& team) {
  const uint64_t type = team->type();
  if (type == QVTeam::kGroupTypeOrg) orgTeams_.push_back(team);
  if (type == QVTeam::kGroupTypeTeam) normalTeams_.push_back(team);
}

// Both lists are searched whatever the team's type is now, and by uuid rather than by pointer, so
// another object for the same team removes it too. The order of the remaining teams is kept.
void QVContactListModel::unfileTeam(const std::shared_ptr<QVTeam>& team) {
  for (QVEntityList<QVTeam>* filed : {&orgTeams_, &normalTeams_}) {
    filed->erase(std::remove_if(filed->begin(), filed->end(),
                                [&](const std::shared_ptr<QVTeam>& held) { return held->uuid() == team->uuid(); }),
                 filed->end());
  }
}

QVEntityList<QVTeam> QVContactListModel::teams() {
  if (teams_) return teams_->array;
  QVMODEL_LOG_INFO("subscribe teams");
  // Engaged before sending, so that a callback running during the send has a list to write to, and
  // a nested teams() call returns that list instead of subscribing twice.
  teams_.emplace();
  const std::string owner = objectId();
  const QVCreateObject<QVTeam> create = [owner](const std::string& id) { return QVTeam::initWithId(id, owner); };
  const std::weak_ptr<QVContactListModel> weak = std::static_pointer_cast<QVContactListModel>(shared_from_this());
  const QVISDKResponsePtr answer = sendRetrieveUpdateRequest(
      listRequest(owner, "groups", true), [weak, create](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
        const std::shared_ptr<QVContactListModel> self = weak.lock();
        // A refused subscription has ended and no change would come: the
        // teams are forgotten, so that the next read asks again.
        if (self && error) {
          self->teams_.reset();
          // These two lists are derived from teams_ and have to be emptied with it, or the next
          // read would file the same teams a second time.
          self->orgTeams_.clear();
          self->normalTeams_.clear();
          return;
        }
        const std::shared_ptr<QVISDKResponseData> data = self && response ? response->data() : nullptr;
        if (!data) return;
        static const QVListSelectors<Delegate, QVContactListModel, QVTeam> selectors{
            &Delegate::contactListModelDidCreateTeams, &Delegate::contactListModelDidUpdateTeams,
            &Delegate::contactListModelDidDeleteTeams};
        QVListCallbacks<QVTeam> callbacks;
        // The callbacks borrow self by reference and are valid only until this handler returns.
        // They keep the two filed lists matching the main one as teams come and go.
        callbacks.add = [&self](std::shared_ptr<QVTeam>& team) { self->fileTeam(team); };
        callbacks.remove = [&self](std::shared_ptr<QVTeam>& team) { self->unfileTeam(team); };
        const std::shared_ptr<Delegate> listener = self->delegate();
        self->handleRetrieveUpdateWithData<QVTeam>(*data, "groups", self->teams_->array, self->teams_->map, selectors,
                                                   listener.get(), create, callbacks, error);
      });
  // An error delivered during the send has already reset teams_, so it is checked before it is
  // used.
  if (!teams_) return {};
  for (const std::string& id : idsOf(answer, "groups")) {
    // Skips a team that an update has already added, as well as an id repeated in the answer. For
    // "a", "b", "a" the second "a" is passed over, so array, map and filed lists hold each team
    // once.
    if (teams_->map.count(id) != 0) continue;
    const std::shared_ptr<QVTeam> team = create(id);
    teams_->map.emplace(id, team);
    teams_->array.push_back(team);
    fileTeam(team);
  }
  return teams_->array;
}

QVEntityList<QVTeam> QVContactListModel::orgTeams() {
  // Called for its side effect of filing the teams; the returned list is not needed. After a
  // refusal teams_ is empty again, so the next call retries.
  if (!teams_) teams();
  return orgTeams_;
}

QVEntityList<QVTeam> QVContactListModel::normalTeams() {
  if (!teams_) teams();
  return normalTeams_;
}

QVEntityList<QVTeamMember> QVContactListModel::bots() {
  if (bots_) return bots_->array;
  QVMODEL_LOG_INFO("subscribe bots");
  bots_.emplace();
  // Bots belong to the organisation, so its id, not the user's, goes into both the request and
  // each member created. It is captured now, and later updates use the same organisation.
  const std::string org = orgId();
  const QVCreateObject<QVTeamMember> create = [org](const std::string& id) {
    return std::make_shared<QVTeamMember>(id, org);
  };
  const std::weak_ptr<QVContactListModel> weak = std::static_pointer_cast<QVContactListModel>(shared_from_this());
  const QVISDKResponsePtr answer = sendRetrieveUpdateRequest(
      listRequest(org, "group_bot_users", true),
      [weak, create](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
        const std::shared_ptr<QVContactListModel> self = weak.lock();
        // Forgotten on a refusal, as the teams are.
        if (self && error) return self->bots_.reset();
        const std::shared_ptr<QVISDKResponseData> data = self && response ? response->data() : nullptr;
        if (!data) return;
        static const QVListSelectors<Delegate, QVContactListModel, QVTeamMember> selectors{
            &Delegate::contactListModelDidCreateBotMembers, &Delegate::contactListModelDidUpdateBotMembers,
            &Delegate::contactListModelDidDeleteBotMembers};
        const std::shared_ptr<Delegate> listener = self->delegate();
        self->handleRetrieveUpdateWithData<QVTeamMember>(*data, "group_bot_users", self->bots_->array,
                                                         self->bots_->map, selectors, listener.get(), create, error);
      });
  // As with teams, a refusal during the send may have reset the list.
  if (!bots_) return {};
  const std::shared_ptr<QVISDKResponseData> data = answer ? answer->data() : nullptr;
  if (data) handleRetrieveResponseWithData<QVTeamMember>(*data, "group_bot_users", &bots_->array, &bots_->map, create);
  return bots_->array;
}

QVEntityList<QVBizGroupUnit> QVContactListModel::topBizGroupUnits() {
  const std::string org = orgId();
  QVEntityList<QVBizGroupUnit> units;
  // No subscription is made, and each call builds new unit objects. Compare units from two calls
  // by id, not by pointer.
  for (const std::string& id : idsOf(sendListReadRequest(listRequest(org, "org_units", false)), "org_units")) {
    units.push_back(std::make_shared<QVBizGroupUnit>(id, org));
  }
  return units;
}

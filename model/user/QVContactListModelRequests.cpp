// The contact list model's searches and commands. Searches read the core's
// immediate answer; commands end in exactly one completion through the
// command helper.
#include <utility>

#include "model/binder/QVBinder.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/member/QVBizGroupUnit.h"
#include "model/member/QVContact.h"
#include "model/member/QVTeam.h"
#include "model/member/QVTeamMember.h"
#include "model/user/QVContactListModel.h"

namespace {

// Shared by the commands that turn an argument down before any request is built; the tests hear
// this code as 400.
QVError Refused() { return QVError::errorWithCode(QVContactListModel::kRefusedArgument); }

// Returned by value so that a caller can add further fields, as searchBizGroupUnitMembers does
// with its paging.
Json::Value Keyword(const std::string& keyword) {
  Json::Value data(Json::objectValue);
  data["keyword"] = keyword;
  return data;
}

// The model's entity of id, or a new one.
template <typename Entity>
std::shared_ptr<Entity> KnownOr(const QVEntityMap<Entity>* map, const std::string& id,
                                const std::function<std::shared_ptr<Entity>()>& make) {
  // A null map means the model holds no such list yet, so make() is called. A held entity comes
  // back as the very same object, so callers may compare pointers; a made one is not put into the
  // map.
  if (map) {
    const auto found = map->find(id);
    if (found != map->end()) return found->second;
  }
  return make();
}

}  // namespace

// An empty keyword yields nullopt and sends nothing, while a search that the core refuses yields
// an empty list. Callers can thus tell "not asked" from "nothing found".
std::optional<QVEntityList<QVContact>> QVContactListModel::searchContactsWithKeyword(const std::string& keyword) {
  if (keyword.empty()) return std::nullopt;
  const std::string owner = objectId();
  QVEntityList<QVContact> found;
  // The result keeps the order of the core's answer, and entries with an empty id are left out. An
  // answer of C2, "" and C1 gives two contacts, C2 first, and C1 is the model's own object if the
  // list holds it.
  for (const std::string& id : idsOf(sendListReadRequest(makeRequest("SEARCH_CONTACT", owner, Keyword(keyword))),
                                     "contacts")) {
    found.push_back(KnownOr<QVContact>(contacts_ ? &contacts_->map : nullptr, id,
                                       [&] { return std::make_shared<QVContact>(id, owner); }));
  }
  return found;
}

std::optional<QVEntityList<QVTeam>> QVContactListModel::searchTeamsWithKeyword(const std::string& keyword) {
  if (keyword.empty()) return std::nullopt;
  const std::string owner = objectId();
  QVEntityList<QVTeam> found;
  for (const std::string& id :
       idsOf(sendListReadRequest(makeRequest("SEARCH_GROUP", owner, Keyword(keyword))), "teams")) {
    // A new team goes through initWithId, not the constructor, because the entity may have to be a
    // subclass: a team whose type property is 0 comes back as a QVOrg.
    found.push_back(
        KnownOr<QVTeam>(teams_ ? &teams_->map : nullptr, id, [&] { return QVTeam::initWithId(id, owner); }));
  }
  return found;
}

std::optional<QVEntityList<QVBizGroupUnit>> QVContactListModel::searchBizGroupUnits(
    const std::shared_ptr<QVBizGroupUnit>& /*unit*/, const std::string& keyword) {
  if (keyword.empty()) return std::nullopt;
  const std::string org = orgId();
  QVEntityList<QVBizGroupUnit> found;
  for (const std::string& id :
       idsOf(sendListReadRequest(makeRequest("SEARCH_ORG_UNIT", org, Keyword(keyword))), "org_units")) {
    // Units are bound to the organisation, not to the user, and are new objects on every search,
    // so two searches never return the same pointers.
    found.push_back(std::make_shared<QVBizGroupUnit>(id, org));
  }
  return found;
}

// Common part of the two ways to add a contact: key names the JSON field that carries value, and
// everything else about the request and its answer is the same.
void QVContactListModel::addContact(const char* key, const std::string& value, ContactCompletion completion) {
  if (value.empty()) {
    // A refusal completes before the method returns, so a caller must be ready for its completion
    // to run inside the call. An empty completion is allowed and skipped.
    if (completion) completion(Refused(), nullptr);
    return;
  }
  Json::Value data(Json::objectValue);
  data[key] = value;
  sendCommandRequestWithData(
      makeRequest("ADD_CONTACT", objectId(), data),
      [this, completion = std::move(completion)](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
        if (!completion) return;
        const std::shared_ptr<QVISDKResponseData> answer = response ? response->data() : nullptr;
        const std::string id = answer ? answer->stringValueWithKey("item_id").value_or(std::string()) : std::string();
        // The id decides here, not the error. Without an item_id the error is passed on as it is,
        // so a success that names no contact completes with neither error nor contact, and callers
        // must check the pointer.
        if (id.empty()) return completion(error, nullptr);
        completion(std::nullopt, KnownOr<QVContact>(contacts_ ? &contacts_->map : nullptr, id, [&] {
                     return std::make_shared<QVContact>(id, objectId());
                   }));
      });
}

void QVContactListModel::addContactWithEmail(const std::string& email, ContactCompletion completion) {
  QVMODEL_LOG_INFO("add contact by e-mail");
  addContact("email", email, std::move(completion));
}

void QVContactListModel::addContactWithUserId(const std::string& userId, ContactCompletion completion) {
  QVMODEL_LOG_INFO("add contact by user id");
  addContact("contact_user_id", userId, std::move(completion));
}

// Only sends the request; the model's own contact list is not touched here. The signed-in user is
// the object addressed, and the contact travels in the data.
void QVContactListModel::deleteContact(const std::shared_ptr<QVContact>& contact, Completion completion) {
  QVMODEL_LOG_INFO("delete contact");
  if (!contact) {
    if (completion) completion(Refused());
    return;
  }
  Json::Value data(Json::objectValue);
  data["contact_id"] = contact->uuid();
  sendCommandRequest(makeRequest("DELETE_CONTACT", objectId(), data), std::move(completion));
}

void QVContactListModel::createTeamWithName(const std::string& name, TeamCompletion completion) {
  QVMODEL_LOG_INFO("create team");
  if (name.empty()) {
    if (completion) completion(Refused(), nullptr);
    return;
  }
  Json::Value data(Json::objectValue);
  data["name"] = name;
  // The core addresses it to the signed-in user.
  sendCommandRequestWithData(
      makeRequest("CREATE_TEAM", std::string(), data),
      [this, completion = std::move(completion)](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
        if (!completion) return;
        // Unlike in addContact, an error ends the matter before the id is looked at.
        if (error) return completion(error, nullptr);
        const std::shared_ptr<QVISDKResponseData> answer = response ? response->data() : nullptr;
        const std::string id = answer ? answer->stringValueWithKey("team_id").value_or(std::string()) : std::string();
        // Success without a team_id gives no error and a null team, so a missing error alone does
        // not promise a team.
        if (id.empty()) return completion(std::nullopt, nullptr);
        // If the team list already holds this id, the caller gets that object and not a second one
        // for the same team.
        completion(std::nullopt, KnownOr<QVTeam>(teams_ ? &teams_->map : nullptr, id,
                                                 [&] { return std::make_shared<QVTeam>(id, objectId()); }));
      });
}

void QVContactListModel::updateTeam(const std::shared_ptr<QVTeam>& team, const std::string& name,
                                    Completion completion) {
  QVMODEL_LOG_INFO("update team");
  if (!team || name.empty()) {
    if (completion) completion(Refused());
    return;
  }
  Json::Value data(Json::objectValue);
  data["name"] = name;
  // The team itself is the object addressed, by teamId() and not by uuid(). The two can differ: in
  // the tests the team with uuid T3 is sent as GRP3.
  sendCommandRequest(makeRequest("UPDATE_TEAM", team->teamId(), data), std::move(completion));
}

void QVContactListModel::deleteTeam(const std::shared_ptr<QVTeam>& team, Completion completion) {
  QVMODEL_LOG_INFO("delete team");
  if (!team) {
    if (completion) completion(Refused());
    return;
  }
  Json::Value data(Json::objectValue);
  // Here the team's id goes into the data and the request has no object id, the reverse of
  // updateTeam.
  data["object_id"] = team->teamId();
  sendCommandRequest(makeRequest("DELETE_TEAM", std::string(), data), std::move(completion));
}

void QVContactListModel::lookupRegisterStatus(const std::string& email, StatusCompletion completion) {
  QVMODEL_LOG_INFO("look up registration");
  if (email.empty()) {
    if (completion) completion(Refused(), kUnknownRegisterStatus);
    return;
  }
  Json::Value data(Json::objectValue);
  data["email"] = email;
  sendCommandRequestWithData(makeRequest("LOOKUP_EMAIL_REGISTER_STATUS", objectId(), data),
                             [completion = std::move(completion)](const QVErrorOpt& error,
                                                                  const QVISDKResponsePtr& response) {
                               if (!completion) return;
                               if (error) return completion(error, kUnknownRegisterStatus);
                               const std::shared_ptr<QVISDKResponseData> answer = response ? response->data() : nullptr;
                               // An answer without data counts as status 0; kUnknownRegisterStatus
                               // is kept for refused arguments and errors.
                               completion(std::nullopt, answer ? answer->unit64ValueWithKey("register_status") : 0);
                             });
}

void QVContactListModel::fetchSharedBindrsOfContactWithUserId(const std::string& userId,
                                                               BindersCompletion completion) {
  QVMODEL_LOG_INFO("fetch binders shared with a contact");
  Json::Value data(Json::objectValue);
  data["user_id"] = userId;
  QVISDKRequest request = makeRequest("RETRIEVE_SHARED_BOARDS", objectId(), data);
  request.setSubscribe(true);
  sendCommandRequestWithData(std::move(request), [completion = std::move(completion)](
                                                     const QVErrorOpt& error, const QVISDKResponsePtr& response) {
    if (!completion) return;
    // nullopt marks a failure, so that a contact with no shared binders can be reported as an
    // empty list.
    if (error) return completion(error, std::nullopt);
    // The user is looked up when the answer arrives, not when the request is sent, and is an empty
    // string if there is no wrapper by then.
    const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
    const std::string user = wrapper ? wrapper->currentUserId() : std::string();
    QVEntityList<QVBinder> binders;
    for (const std::string& id : idsOf(response, "boards")) binders.push_back(QVBinder::initWithId(id, user));
    completion(std::nullopt, binders);
  });
}

// Common part of fetching and searching members. A null unit leaves the item id out, so the
// request addresses the organisation alone.
void QVContactListModel::sendMemberSearch(const std::shared_ptr<QVBizGroupUnit>& unit, Json::Value data,
                                          bool enabledOnly, MembersCompletion completion) {
  const std::string org = orgId();
  QVISDKRequest request = makeRequest("SEARCH_ORG_MEMBER", org, data);
  if (unit) request.setItemId(unit->uuid());
  // The callback takes a copy of org and does not capture the model, so the members are bound to
  // the organisation that was asked, whatever orgId() gives later.
  sendCommandRequestWithData(std::move(request), [org, enabledOnly, completion = std::move(completion)](
                                                     const QVErrorOpt& error, const QVISDKResponsePtr& response) {
    if (!completion) return;
    QVEntityList<QVTeamMember> members;
    for (const std::string& id : idsOf(response, "group_users")) {
      auto member = std::make_shared<QVTeamMember>(id, org);
      // Disabled members are dropped after the core has cut the page, so a search may return fewer
      // than limit entries although more follow. Do not take a short page for the last one.
      if (!enabledOnly || !member->isDisabled()) members.push_back(std::move(member));
    }
    // Error and list are passed together: on failure the completion still gets a list, so check
    // the error first.
    completion(error, members);
  });
}

void QVContactListModel::fetchBizGroupUnitMembers(const std::shared_ptr<QVBizGroupUnit>& unit, int32_t start,
                                                  int32_t limit, MembersCompletion completion) {
  QVMODEL_LOG_INFO("fetch unit members");
  Json::Value data(Json::objectValue);
  data["start"] = start;
  data["limit"] = limit;
  // Passing false keeps disabled members in the result, whereas the keyword search below leaves
  // them out.
  sendMemberSearch(unit, std::move(data), false, std::move(completion));
}

void QVContactListModel::searchBizGroupUnitMembers(const std::shared_ptr<QVBizGroupUnit>& unit,
                                                   const std::string& keyword, int32_t start, int32_t limit,
                                                   MembersCompletion completion) {
  QVMODEL_LOG_INFO("search unit members");
  Json::Value data = Keyword(keyword);
  // Without a unit the search has to be told to descend into the units; with one, the field is
  // left out altogether and not sent as false.
  if (!unit) data["recursively"] = true;
  data["start"] = start;
  data["limit"] = limit;
  sendMemberSearch(unit, std::move(data), true, std::move(completion));
}

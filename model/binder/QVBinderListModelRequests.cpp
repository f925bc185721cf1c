// The binder list's operations on binders as a whole: look-ups answered at
// once, and commands that end with one call of their completion.
#include <utility>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/bridge/QVRequestCopies.h"
#include "model/common/QVLog.h"
#include "model/records/QVString.h"

namespace {

// An absent list and an empty one count the same here: both std::nullopt and {} give false. The
// refusals below rest on this, so a caller that passes empty lists is turned away just like one
// that passes none.
bool HasAny(const QVBinderListModelImp::Strings& values) { return values && !values->empty(); }

// Draws the line differently from HasAny: an empty list is still sent, as an empty array, and only
// std::nullopt leaves the key out. With emails = {} the request carries "email":[], where
// AddPeople would leave the key away.
void AddWhenGiven(QVISDKRequest& request, const std::string& key, const QVBinderListModelImp::Strings& values) {
  if (values) request.addDataWithKey(key, QVStringList(*values));
}

// Whether the wrapper has notifications of the binder switched off.
bool Silent(const std::string& binderId) {
  // The local shared_ptr keeps the wrapper alive for the query. Without a wrapper the answer is
  // false, so the request goes out as an ordinary, not silent, one.
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  return wrapper && wrapper->isSendNotificationOffWithBoardId(binderId);
}


// The people of a conversation: those given, and the organisations' unique ids.
void AddPeople(QVISDKRequest& request, const QVBinderListModelImp::Strings& emails,
               const QVBinderListModelImp::Strings& userIds, const QVBinderListModelImp::Strings& uniqueIds,
               const QVBinderListModelImp::OrgUniqueIds& orgUniqueIds) {
  // Empty lists leave their key out altogether, so the request holds just the kinds of people that
  // were really given.
  if (HasAny(emails)) request.addDataWithKey("emails", QVStringList(*emails));
  if (HasAny(userIds)) request.addDataWithKey("user_ids", QVStringList(*userIds));
  if (HasAny(uniqueIds)) request.addDataWithKey("unique_ids", QVStringList(*uniqueIds));
  // With no organisations the key is missing, not an empty array. inviteToBinderWithId needs the
  // key present and adds the empty array itself.
  if (orgUniqueIds.empty()) return;
  Json::Value orgs(Json::arrayValue);
  // Each map entry becomes one object: {"O1": ["X1","X2"]} is sent as
  // {"org_id":"O1","unique_ids":["X1","X2"]}. An organisation whose id list is empty is sent too;
  // nothing filters it here.
  for (const auto& [orgId, ids] : orgUniqueIds) {
    Json::Value org;
    org["org_id"] = orgId;
    org["unique_ids"] = QVStringList(ids);
    orgs.append(org);
  }
  request.addDataWithKey("cross_org_unique_ids", orgs);
}

}  // namespace

// Common start of the requests in these methods. With toUser the request is addressed to the
// list's user; with false the object id stays unset, so the caller may set a binder's id instead,
// as the cover upload and the invitation do, or send none, as creating and deleting do.
QVISDKRequest QVBinderListModelImp::request(const std::string& type, bool toUser) const {
  QVISDKRequest request;
  request.setRequestType(type);
  // A fresh id per request keeps the answers to two requests of the same type apart.
  request.setRequestId(QVString::GUID());
  if (toUser) request.setObjectId(objectId());
  return request;
}

// Gives the listed object when the full list is loaded and holds the id, so callers get the same
// pointer that binders() returned. Otherwise the binder comes from initWithId and is not put into
// the list: a look-up doesn't change what binders() shows.
std::shared_ptr<QVBinder> QVBinderListModelImp::resolveOne(const std::string& id) {
  // The list may not have been read yet; a look-up doesn't trigger that read.
  if (binders_) {
    const auto found = binders_->map.find(id);
    if (found != binders_->map.end()) return found->second;
  }
  return QVBinder::initWithId(id, objectId());
}

// Turns the entries under key into binders, in the answer's order. Null data and a missing key
// both give an empty list, which lets callers pass the result of SuccessData on without checking
// it. Repeated ids are not removed here.
QVEntityList<QVBinder> QVBinderListModelImp::resolve(const QVISDKResponseData* data, const std::string& key) {
  QVEntityList<QVBinder> binders;
  const auto entries = data ? data->datasWithKey(key) : std::nullopt;
  // value_or returns a vector by value, and the range-for keeps that temporary alive for the whole
  // loop.
  for (const QVISDKResponseData& entry : entries.value_or(std::vector<QVISDKResponseData>())) {
    // A missing id and an empty one are treated alike: the entry is skipped, so
    // [{"id":"B1"},{"id":""},{"id":"B3"}] yields two binders.
    const std::string id = entry.stringValueWithKey("id").value_or(std::string());
    if (!id.empty()) binders.push_back(resolveOne(id));
  }
  return binders;
}

namespace {

// The "data" of an immediate success; null otherwise.
std::shared_ptr<QVISDKResponseData> SuccessData(const QVISDKResponsePtr& answer) {
  // No answer, a failure and any other code than success all become null. The look-ups built on it
  // therefore can't tell a failed request from one that found nothing.
  return answer && answer->code() == QVISDKResponse::kCodeSuccess ? answer->data() : nullptr;
}

}  // namespace

QVEntityList<QVBinder> QVBinderListModelImp::similarBindersWithEmails(const Strings& emails, const Strings& userIds,
                                                                      const Strings& teamGroupIds) {
  QVMODEL_LOG_INFO("similar binders");
  // The look-ups pass no completion and use the answer that sendCommandRequest returns.
  QVISDKRequest similar = request("GET_SIMILAR_BOARD", true);
  AddWhenGiven(similar, "email", emails);
  AddWhenGiven(similar, "user_ids", userIds);
  AddWhenGiven(similar, "team_ids", teamGroupIds);
  // The pointer from get() stays valid because the temporary shared_ptr lives until the end of the
  // full expression, after resolve has returned. Splitting the line would need a named shared_ptr
  // to hold the data.
  return resolve(SuccessData(sendCommandRequest(std::move(similar), nullptr)).get(), "boards");
}

std::shared_ptr<QVBinder> QVBinderListModelImp::binderWithSequence(uint64_t sequence) {
  QVISDKRequest get = request("GET_BOARD", true);
  get.addDataWithKey("sequence", Json::UInt64(sequence));
  const QVEntityList<QVBinder> found = resolve(SuccessData(sendCommandRequest(std::move(get), nullptr)).get(), "boards");
  // When several boards come back the first wins: an answer with B1 and B2 gives B1.
  return found.empty() ? nullptr : found.front();
}

std::shared_ptr<QVBinder> QVBinderListModelImp::binderWithBinderId(const std::string& binderId) {
  // Without a user there is nobody to address the request to, so nothing is sent.
  if (objectId().empty()) return nullptr;
  QVISDKRequest get = request("GET_BOARD", true);
  // The id asked for need not be the uuid of the binder returned: resolve builds it from the "id"
  // in the answer.
  get.addDataWithKey("id", binderId);
  const QVEntityList<QVBinder> found = resolve(SuccessData(sendCommandRequest(std::move(get), nullptr)).get(), "boards");
  return found.empty() ? nullptr : found.front();
}

std::optional<QVEntityList<QVBinder>> QVBinderListModelImp::conversationsWithEmails(const Strings& emails,
                                                                                    const Strings& userIds,
                                                                                    const Strings& uniqueIds,
                                                                                    const OrgUniqueIds& orgUniqueIds) {
  // std::nullopt says that nothing was asked, while an empty list says that the request went out
  // and brought no binders. For the organisations only the map's emptiness counts, not that of the
  // id lists within it.
  if (!HasAny(emails) && !HasAny(userIds) && !HasAny(uniqueIds) && orgUniqueIds.empty()) return std::nullopt;
  QVISDKRequest get = request("GET_CONVERSATION", true);
  AddPeople(get, emails, userIds, uniqueIds, orgUniqueIds);
  return resolve(SuccessData(sendCommandRequest(std::move(get), nullptr)).get(), "boards");
}

// Passes resolveOne along as the way to turn the answer's id into a binder, so an id already in
// the loaded list yields the listed object.
void QVBinderListModelImp::sendForBinder(QVISDKRequest command, BinderCompletion completion) {
  sendForEntity(std::move(command), std::move(completion), &QVBinderListModelImp::resolveOne);
}

void QVBinderListModelImp::createBinderWithName(const std::optional<std::string>& name, bool isInternal,
                                                BinderCompletion completion) {
  QVMODEL_LOG_INFO("create binder");
  QVISDKRequest create = request("CREATE_BOARD", false);
  // An absent name leaves the key out; an empty one is sent as it is.
  if (name) create.addDataWithKey("name", *name);
  // The key is written only for an internal binder. For others it is left out, not sent as false.
  if (isInternal) create.addDataWithKey("is_restricted", true);
  sendForBinder(std::move(create), std::move(completion));
}

void QVBinderListModelImp::startConversationWithEmails(const Strings& emails, const Strings& userIds,
                                                       const Strings& uniqueIds, const OrgUniqueIds& orgUniqueIds,
                                                       bool inviteDirectly, BinderCompletion completion) {
  QVMODEL_LOG_INFO("start conversation");
  if (!HasAny(emails) && !HasAny(userIds) && !HasAny(uniqueIds) && orgUniqueIds.empty()) {
    // The refusal calls the completion before this method returns, so a caller must be ready for
    // it to run inside its own call.
    if (completion) completion(QVError::errorWithCode(400), nullptr);
    return;
  }
  QVISDKRequest create = request("CREATE_CONVERSATION", false);
  AddPeople(create, emails, userIds, uniqueIds, orgUniqueIds);
  // Sent for true and false alike, unlike is_restricted above.
  create.addOptionWithKey("invite_directly", inviteDirectly);
  sendForBinder(std::move(create), std::move(completion));
}

void QVBinderListModelImp::duplicateBinder(const std::shared_ptr<QVBinder>& binder,
                                           const std::optional<std::string>& newName, BinderCompletion completion) {
  QVMODEL_LOG_INFO("duplicate binder");
  // Checked before a request is built; the dereference of newName further down relies on it.
  if (!newName || newName->empty()) {
    if (completion) completion(QVError::errorWithCode(400, std::string("new name can't be empty!")), nullptr);
    return;
  }
  QVISDKRequest duplicate = request("DUPLICATE_BOARD", true);
  duplicate.addDataWithKey("name", *newName);
  // The board's id goes out, not the entity's uuid: for a binder B1 whose board id is R1, the
  // request carries R1.
  if (binder) duplicate.addDataWithKey("id", binder->binderId());
  sendForBinder(std::move(duplicate), std::move(completion));
}

void QVBinderListModelImp::deleteOrLeaveBinder(const std::shared_ptr<QVBinder>& binder, Completion completion) {
  QVMODEL_LOG_INFO("delete or leave binder");
  if (!binder) return refuse(completion, "binder can't be empty!");
  const std::string& binderId = binder->binderId();
  QVISDKRequest remove = request("DELETE_BOARD", false);
  // The board's id travels inside the data under "object_id", while the request's own object id
  // stays unset. The two are separate fields, and updateBinder uses the other one.
  remove.addDataWithKey("object_id", binderId);
  if (Silent(binderId)) remove.setSilient(true);
  sendCommandRequest(std::move(remove), std::move(completion));
}

void QVBinderListModelImp::updateBinder(const std::shared_ptr<QVBinder>& binder,
                                        const std::optional<std::string>& coverPath, Completion completion) {
  if (!binder || !coverPath) return refuse(completion, "file path and binder can't be empty!");
  QVRequestCopies copies;
  QVISDKRequest cover = request("UPLOAD_BOARD_COVER", false);
  cover.setObjectId(binder->binderId());
  // The request names the path that copyOf returns, not the caller's. It has to be taken before
  // copies is moved from below.
  cover.addDataWithKey("cover_path", copies.copyOf(*coverPath));
  cover.setSilient(true);
  // Ownership of the copies passes to the wrapped completion, so they outlast this method while
  // the upload is under way. copies must not be used after this line.
  sendCommandRequest(std::move(cover), std::move(copies).removingAtEnd(std::move(completion)));
}

void QVBinderListModelImp::acceptBinderWithId(const std::string& binderId, Completion completion) {
  if (binderId.empty()) return refuse(completion, "binder id is empty!");
  QVISDKRequest accept = request("ACCEPT_BOARD", true);
  accept.addDataWithKey("id", binderId);
  // Silent whatever the notification setting says; deleting and inviting ask the wrapper first.
  accept.setSilient(true);
  sendCommandRequest(std::move(accept), std::move(completion));
}

void QVBinderListModelImp::declineBinderWithId(const std::string& binderId, Completion completion) {
  if (binderId.empty()) return refuse(completion, "binder id is empty!");
  QVISDKRequest decline = request("DECLINE_BOARD", true);
  decline.addDataWithKey("id", binderId);
  decline.setSilient(true);
  sendCommandRequest(std::move(decline), std::move(completion));
}

void QVBinderListModelImp::checkMembersInSameOrgWithEmails(const Strings& emails, const Strings& userIds,
                                                           const Strings& uniqueIds, CheckCompletion completion) {
  if (!HasAny(emails) && !HasAny(userIds) && !HasAny(uniqueIds)) {
    // Nothing to check counts as not allowed: false, no lists, and the error in last place, where
    // this completion takes it.
    if (completion) completion(false, std::nullopt, std::nullopt, std::nullopt, QVError::errorWithCode(400));
    return;
  }
  QVISDKRequest check = request("CONVERSATION_CHECK_USER_ISRESTRICT", true);
  AddWhenGiven(check, "emails", emails);
  AddWhenGiven(check, "unique_ids", uniqueIds);
  AddWhenGiven(check, "user_ids", userIds);
  sendCommandRequestWithData(std::move(check), [completion = std::move(completion)](
                                                   const QVErrorOpt& error, const QVISDKResponsePtr& response) {
    if (!completion) return;
    // The data is read even when there is an error, because a refusal can name the people it
    // concerns. A 403 with "user_ids":["U9"] reaches the caller as false, the list ["U9"] and the
    // error.
    const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
    // Keeps a missing list apart from an empty one: no key gives std::nullopt, an empty array
    // gives an empty vector. Entries that aren't strings are dropped. Capturing data by reference
    // is fine, as the lambda doesn't leave this callback.
    const auto strings = [&data](const char* key) -> Strings {
      const std::optional<Json::Value> list = data ? data->stringArrayValueWithKey(key) : std::nullopt;
      if (!list) return std::nullopt;
      std::vector<std::string> values;
      for (const Json::Value& value : *list) {
        if (value.isString()) values.push_back(value.asString());
      }
      return values;
    };
    completion(!error, strings("emails"), strings("user_ids"), strings("unique_ids"), error);
  });
}

void QVBinderListModelImp::searchBinderWithKeyword(const std::string& keyword, int64_t start, int64_t size,
                                                   BindersCompletion completion) {
  if (keyword.empty()) {
    if (completion) completion(QVError::errorWithCode(400), {});
    return;
  }
  QVISDKRequest search = request("SEARCH_BOARD", true);
  search.addDataWithKey("keyword", keyword);
  search.addDataWithKey("from_index", Json::Int64(start));
  search.addDataWithKey("size", Json::Int64(size));
  // The callback holds the list weakly, so a search under way doesn't keep it alive after its last
  // handle has gone. The cast is needed because shared_from_this comes from a base class.
  const std::weak_ptr<QVBinderListModelImp> weak = std::static_pointer_cast<QVBinderListModelImp>(shared_from_this());
  sendCommandRequestWithData(std::move(search), [weak, completion = std::move(completion)](
                                                    const QVErrorOpt& error, const QVISDKResponsePtr& response) {
    if (!completion) return;
    const std::shared_ptr<QVBinderListModelImp> self = weak.lock();
    // The completion still gets its one call when the list has gone: resolve needs the object, so
    // no binders are handed over.
    if (error || !self) return completion(error, {});
    completion(std::nullopt, self->resolve(response ? response->data().get() : nullptr, "boards"));
  });
}

void QVBinderListModelImp::inviteToBinder(const std::shared_ptr<QVBinder>& binder, const Strings& emails,
                                          const Strings& userIds, const std::vector<std::shared_ptr<QVEntryBase>>& teams,
                                          uint64_t accessType, const std::optional<std::string>& message,
                                          bool emailNotification, bool inviteDirectly, Completion completion) {
  if (!binder) return refuse(completion, "binder can't be empty!");
  // The two flags change places here: this method takes emailNotification before inviteDirectly,
  // the binder takes them the other way round. Both are bool, so the compiler wouldn't notice a
  // swap.
  binder->inviteToBinderWithEmails(emails, userIds, teams, accessType, message, inviteDirectly, emailNotification,
                                   std::move(completion));
}

void QVBinderListModelImp::inviteToBinderWithId(const std::string& binderId, const Strings& emails,
                                                const Strings& uniqueIds, const OrgUniqueIds& orgUniqueIds,
                                                uint64_t accessType, const std::optional<std::string>& message,
                                                bool emailNotification, Completion completion) {
  // Needs a binder id and at least one person. User ids are not among this method's inputs, which
  // is why AddPeople gets std::nullopt for them below.
  if (binderId.empty() || (!HasAny(emails) && !HasAny(uniqueIds) && orgUniqueIds.empty())) {
    return refuse(completion, "invalid input parameters!");
  }
  QVISDKRequest invite = request("BOARD_INVITE", false);
  invite.setObjectId(binderId);
  if (Silent(binderId)) invite.setSilient(true);
  invite.addDataWithKey("access_type", Json::Value(static_cast<Json::UInt64>(accessType)));
  AddPeople(invite, emails, std::nullopt, uniqueIds, orgUniqueIds);
  // Completes AddPeople, which leaves the key out for an empty map: this request carries
  // "cross_org_unique_ids" either way, as [] when there are none.
  if (orgUniqueIds.empty()) invite.addDataWithKey("cross_org_unique_ids", Json::Value(Json::arrayValue));
  if (message) invite.addDataWithKey("message", *message);
  // The core reads the flag among the options, and true there suppresses the mail.
  invite.addOptionWithKey("email_off", !emailNotification);
  sendCommandRequest(std::move(invite), std::move(completion));
}

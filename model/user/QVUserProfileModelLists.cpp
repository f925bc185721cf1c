// The profile model's lists: binders in which the user was mentioned,
// favourite feeds, and the organisation's public binders and teams. Each is
// made on its first use, filled by reads and kept current by the ADD, UPDATE
// and DELETE items of its subscription.
#include <utility>

#include "model/binder/QVBinder.h"
#include "model/binder/QVOrgPublicBinder.h"
#include "model/feed/QVFeed.h"
#include "model/member/QVTeam.h"
#include "model/records/QVString.h"
#include "model/user/QVUserProfileModel.h"
#include "model/user/QVUserProfileModelDelegate.h"

namespace {

// Requests lists by property name and merges the answers into KeptList members, which are picked
// by pointer to member so that one template serves several entity types. Mentions and favourites
// read and subscribe in separate steps: readList fetches, subscribeList keeps the result current.
// Public binders and teams do both at once in readOrgList, which sends again only after an error
// has reset the list. Update handlers reach the model through a weak pointer and hand changes on
// to its delegate.
QVISDKRequest ListRequest(const std::string& objectId, const char* key) {
  QVISDKRequest request;
  request.setRequestType("RETRIEVE_LIST");
  if (!objectId.empty()) request.setObjectId(objectId);
  request.setSubscribe(true);
  request.addDataWithKey("property", key);
  return request;
}

std::shared_ptr<QVBinder> MentionedBinder(const std::string& id) { return QVBinder::initWithId("", id, false, false); }

std::shared_ptr<QVFeed> FavoriteFeed(const std::string& id) {
  return std::make_shared<QVBinder>(std::string(), id)->lastFeed();
}

}  // namespace

// Answers from memory only when the list is both subscribed and initialised. Without a
// subscription nothing keeps the array current, so each call asks the core again, even if an
// earlier read succeeded. Subscribed but not yet read, it asks as well, since the subscription
// handler delivers changes and this read supplies the starting content.
template <typename Entity>
QVEntityList<Entity> QVUserProfileModel::readList(KeptList<Entity> QVUserProfileModel::*list, const char* key,
                                                  const Json::Value& options, const QVCreateObject<Entity>& create) {
  KeptList<Entity>& kept = this->*list;
  kept.made = true;
  if (kept.subscribeRequestId.empty() || !kept.isInit) {
    QVISDKRequest request = ListRequest(objectId(), key);
    // An object without members adds no option, which is how favoriteFeeds() calls this.
    for (const std::string& name : options.getMemberNames()) request.addOptionWithKey(name, options[name]);
    const QVISDKResponsePtr answer = sendListReadRequest(std::move(request));
    const std::shared_ptr<QVISDKResponseData> data = answer ? answer->data() : nullptr;
    if (data) handleRetrieveResponseWithData<Entity>(*data, key, &kept.array, &kept.map, create);
    // Only an explicit kCodeFailed leaves the list uninitialised, so that a subscribed list is
    // read again on the next call. No answer at all counts as initialised.
    kept.isInit = !answer || answer->code() != QVISDKResponse::kCodeFailed;
  }
  return kept.array;
}

// Opens the subscription at most once at a time; a call while one is open completes at once
// without error. The model must be owned by a shared_ptr, as shared_from_this() requires. The
// completion tells only whether the subscription was accepted and is called before this returns;
// later errors merely clear the stored id.
template <typename Entity>
void QVUserProfileModel::subscribeList(KeptList<Entity> QVUserProfileModel::*list, const char* key,
                                       ListSelectors<Entity> selectors, QVCreateObject<Entity> create,
                                       Completion completion) {
  KeptList<Entity>& kept = this->*list;
  kept.made = true;
  if (!kept.subscribeRequestId.empty()) {
    if (completion) completion(std::nullopt);
    return;
  }
  QVISDKRequest request = ListRequest(objectId(), key);
  // Kept in a variable of its own because the request is moved into the send, while the handler
  // and the check after the send still need the id.
  const std::string requestId = QVString::GUID();
  request.setRequestId(requestId);
  // The handler lives as long as the subscription, so a strong pointer in it could keep the model
  // alive for that long.
  const std::weak_ptr<QVUserProfileModel> weak = std::static_pointer_cast<QVUserProfileModel>(shared_from_this());
  const QVISDKResponsePtr answer = sendRetrieveUpdateRequest(
      std::move(request), [weak, list, key, selectors, create, requestId](const QVErrorOpt& error,
                                                                          const QVISDKResponsePtr& response) {
        const std::shared_ptr<QVUserProfileModel> self = weak.lock();
        if (!self) return;
        // Looked up again from the locked model: the handler carries the member pointer, not a
        // reference into a model that may be gone by then.
        KeptList<Entity>& kept = (*self).*list;
        if (error) {
          // The subscription has ended: the next call subscribes again.
          if (kept.subscribeRequestId == requestId) kept.subscribeRequestId.clear();
          return;
        }
        const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
        if (!data) return;
        // Held for the whole call, since only a raw pointer is passed on and the owner might drop
        // its delegate meanwhile.
        const std::shared_ptr<QVUserProfileModelDelegate> listener = self->delegate();
        self->handleRetrieveUpdateWithData<Entity>(*data, key, kept.array, kept.map, selectors, listener.get(), create,
                                                   std::nullopt);
      });
  const QVErrorOpt refused = refusedSubscription(requestId, answer);
  // A refused subscription leaves the id empty, so the next subscribe call sends again and
  // readList goes on asking the core.
  if (!refused) kept.subscribeRequestId = requestId;
  if (completion) completion(refused);
}

// Reads and subscribes with a single request: the direct answer fills the list and the handler
// applies later changes. The made flag stands for the open subscription here, so later calls
// return the array as the handler has left it.
template <typename Entity>
QVEntityList<Entity> QVUserProfileModel::readOrgList(KeptList<Entity> QVUserProfileModel::*list, const char* key,
                                                     ListSelectors<Entity> selectors, QVCreateObject<Entity> create) {
  KeptList<Entity>& kept = this->*list;
  if (kept.made) return kept.array;
  // Set before sending: an error handled during the send resets the flag, and setting it
  // afterwards would undo that. A nested call from a listener also finds it set and does not
  // subscribe twice.
  kept.made = true;
  const std::weak_ptr<QVUserProfileModel> weak = std::static_pointer_cast<QVUserProfileModel>(shared_from_this());
  const QVISDKResponsePtr answer = sendRetrieveUpdateRequest(
      ListRequest(orgId(), key),
      [weak, list, key, selectors, create](const QVErrorOpt& error, const QVISDKResponsePtr& response) {
        const std::shared_ptr<QVUserProfileModel> self = weak.lock();
        if (self && error) {
          // A refused subscription has ended and no change would come: the
          // list is forgotten, so that the next call asks again.
          (*self).*list = KeptList<Entity>();
          return;
        }
        const std::shared_ptr<QVISDKResponseData> data = self && response ? response->data() : nullptr;
        if (!data) return;
        KeptList<Entity>& kept = (*self).*list;
        const std::shared_ptr<QVUserProfileModelDelegate> listener = self->delegate();
        self->handleRetrieveUpdateWithData<Entity>(*data, key, kept.array, kept.map, selectors, listener.get(), create,
                                                   error);
      });
  // Only a successful answer is merged; otherwise the caller gets the array as it stands, which is
  // empty if the handler has just reset the list.
  const std::shared_ptr<QVISDKResponseData> data =
      answer && answer->code() == QVISDKResponse::kCodeSuccess ? answer->data() : nullptr;
  if (data) handleRetrieveResponseWithData<Entity>(*data, key, &kept.array, &kept.map, create);
  return kept.array;
}

QVEntityList<QVBinder> QVUserProfileModel::mentionMeBinder() {
  Json::Value options(Json::objectValue);
  // Without it the core lists no mention.
  options["is_initall_mentiones"] = true;
  return readList<QVBinder>(&QVUserProfileModel::mentionMeBinders_, "mentionmes", options, MentionedBinder);
}

QVEntityList<QVFeed> QVUserProfileModel::favoriteFeeds() {
  return readList<QVFeed>(&QVUserProfileModel::favoriteFeeds_, "favorites", Json::Value(Json::objectValue),
                          FavoriteFeed);
}

void QVUserProfileModel::subscribeMentionMeBinderWithCompletion(Completion completion) {
  // The selectors go by position: created, updated, deleted. All three have the same signature, so
  // a swapped pair would compile and report the wrong kind of change.
  subscribeList<QVBinder>(&QVUserProfileModel::mentionMeBinders_, "mentionmes",
                          {&QVUserProfileModelDelegate::userProfileModelDidCreateMentionMeBinder,
                           &QVUserProfileModelDelegate::userProfileModelDidUpdateMentionMeBinder,
                           &QVUserProfileModelDelegate::userProfileModelDidDeleteMentionMeBinder},
                          MentionedBinder, std::move(completion));
}

void QVUserProfileModel::subscribeFavoriteFeedsWithCompletion(Completion completion) {
  subscribeList<QVFeed>(&QVUserProfileModel::favoriteFeeds_, "favorites",
                        {&QVUserProfileModelDelegate::userProfileModelDidCreatedFavoriteFeeds,
                         &QVUserProfileModelDelegate::userProfileModelDidUpdatedFavoriteFeeds,
                         &QVUserProfileModelDelegate::userProfileModelDidDeletedFavoriteFeeds},
                        FavoriteFeed, std::move(completion));
}

QVEntityList<QVOrgPublicBinder> QVUserProfileModel::publicBinders() {
  // Copied into the factory, which the update handler keeps: entities created by later changes
  // carry the organisation id from the time of the subscribing call, even if orgId() changes
  // afterwards.
  const std::string org = orgId();
  return readOrgList<QVOrgPublicBinder>(
      &QVUserProfileModel::publicBinders_, "org_public_boards",
      {&QVUserProfileModelDelegate::userProfileModelDidCreatedPublicBinders,
       &QVUserProfileModelDelegate::userProfileModelDidUpdatedPublicBinders,
       &QVUserProfileModelDelegate::userProfileModelDidDeletedPublicBinders},
      [org](const std::string& id) { return std::make_shared<QVOrgPublicBinder>(id, org); });
}

QVEntityList<QVTeam> QVUserProfileModel::publicTeams() {
  const std::string org = orgId();
  // The selectors and the factory are built on each call but used only when readOrgList sends; a
  // list already made ignores them.
  return readOrgList<QVTeam>(&QVUserProfileModel::publicTeams_, "org_public_teams",
                             {&QVUserProfileModelDelegate::userProfileModelDidCreatedPublicTeams,
                              &QVUserProfileModelDelegate::userProfileModelDidUpdatedPublicTeams,
                              &QVUserProfileModelDelegate::userProfileModelDidDeletedPublicTeams},
                             [org](const std::string& id) { return std::make_shared<QVTeam>(id, org); });
}

// The binder's invitations and members: the pending invitations kept current
// for every handle, inviting people (one request per invitee where the
// organisation's owners delegate), and changing, expelling, delegating to and
// handing ownership to a member. Each completion is called once.
#include <utility>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/common/QVLog.h"
#include "model/feed/QVFeed.h"
#include "model/member/QVBinderMember.h"
#include "model/member/QVTeam.h"
#include "model/user/QVUserProfileModel.h"

namespace {

// Keeps one live list of pending invitations and turns invite and member commands into requests to
// the core. pendingInvites subscribes on first use, and later answers run through
// handelRetrevePendingInvitesUpdate, which changes the same list and map before telling the
// delegates. The invite methods converge on the overload that takes unique ids, which hands the
// work to a QVBinder entity. Where invitations are split, Gathered folds their answers into one
// completion. Member commands other than the ownership change share sendMemberRequest.
constexpr uint64_t kRefused = 400;

// The answers of several requests told as one: once every one is in, the
// first error (none when all succeeded).
class Gathered {
 public:
  // The expected count must equal the number of Heard calls to come: with a larger count the
  // completion would never run. Zero is no use either, since the first call already brings the
  // count to one, so the caller keeps that case away.
  Gathered(size_t expected, QVEntryBase::Completion completion)
      : expected_(expected), completion_(std::move(completion)) {}
  // Count and error are plain members without a lock, so calls must not overlap.
  void Heard(const QVErrorOpt& error) {
    // First means first to arrive, not first sent; later errors are dropped.
    if (error && !error_) error_ = error;
    // With three expected, the first two calls only count and the third runs the completion with
    // the kept error. The member is emptied before the call, so the callback cannot run a second
    // time from here.
    if (++heard_ == expected_ && completion_) std::exchange(completion_, nullptr)(error_);
  }

 private:
  size_t expected_;
  size_t heard_ = 0;
  QVErrorOpt error_;
  QVEntryBase::Completion completion_;
};

// The teams of the list that name one.
std::vector<std::shared_ptr<QVEntryBase>> NamedTeams(const std::vector<std::shared_ptr<QVEntryBase>>& teams) {
  std::vector<std::shared_ptr<QVEntryBase>> named;
  for (const std::shared_ptr<QVEntryBase>& entry : teams) {
    // The cast gives null for a null entry as well as for another kind of entity, so both are
    // skipped. The entry itself is kept, because the invite methods take the base type.
    const auto team = std::dynamic_pointer_cast<QVTeam>(entry);
    if (team && !team->teamId().empty()) named.push_back(entry);
  }
  return named;
}

}  // namespace

// ---- Pending invitations ----

QVEntityList<QVFeed> QVBinderModelImp::pendingInvites() {
  QVMODEL_LOG_INFO("pending invites of binder %s", objectId().c_str());
  // An engaged map doubles as the sign that the subscription exists, so a second call returns the
  // current list without subscribing again. It is set before subscribeList because the callbacks
  // drop any answer that finds no map.
  if (pendingInviteMap_) return pendingInvites_;
  pendingInviteMap_.emplace();
  // The callbacks hold the implementation weakly, so an open subscription does not keep it alive;
  // an answer after its end is ignored.
  const std::weak_ptr<QVBinderModelImp> weak = std::static_pointer_cast<QVBinderModelImp>(shared_from_this());
  subscribeList(
      "delegate_feeds",
      [weak](const QVISDKResponseData& data) {
        const auto self = weak.lock();
        if (!self || !self->pendingInviteMap_) return;
        const std::string binderId = self->objectId();
        QVEntryBase::handleRetrieveResponseWithData<QVFeed>(
            data, "delegate_feeds", &self->pendingInvites_, &*self->pendingInviteMap_,
            [&binderId](const std::string& id) { return std::make_shared<QVFeed>(id, binderId); });
      },
      [weak](const QVISDKResponseData& data) {
        if (const auto self = weak.lock()) self->handelRetrevePendingInvitesUpdate(data);
      },
      // A refused subscription has ended: the list is forgotten, so that the
      // next call asks again rather than answer empty for good.
      [weak] {
        const auto self = weak.lock();
        if (!self) return;
        QVMODEL_LOG_FAILED("pending invites of binder %s refused", self->objectId().c_str());
        // Map and list are emptied together: entries left in the list would no longer be known to
        // the map that the next subscription starts with.
        self->pendingInviteMap_.reset();
        self->pendingInvites_.clear();
      });
  // The list as it stands now, which is empty if the first answer has not arrived yet.
  return pendingInvites_;
}

void QVBinderModelImp::handelRetrevePendingInvitesUpdate(const QVISDKResponseData& data) {
  // An update that comes after a refusal has no map to work on; the dereference below relies on
  // this check.
  if (!pendingInviteMap_) return;
  // Strictly by operation: only a DELETE ends a known invitation.
  static const QVListCallbacks<QVFeed> kStrict;
  const std::string binderId = objectId();
  // The list and map are updated here, and what changed is returned so that the delegates can be
  // told afterwards.
  const QVListChanges<QVFeed> changes = updateList<QVFeed>(
      data, "delegate_feeds", pendingInvites_, *pendingInviteMap_,
      [&binderId](const std::string& id) { return std::make_shared<QVFeed>(id, binderId); }, &kStrict);
  // Filled by position: created, updated, deleted. Swapping two entries would report one kind of
  // change as another.
  static const QVListSelectors<QVBinderModelDelegate, QVBinderModel, QVFeed> kSelectors{
      &QVBinderModelDelegate::binderModelDidCreatePendingInvites,
      &QVBinderModelDelegate::binderModelDidUpdatePendingInvites,
      &QVBinderModelDelegate::binderModelDidDeletePendingInvites};
  // Told last, so a delegate that asks for the pending invitations from its callback gets the
  // updated list.
  notifyListChanges(changes, kSelectors, delegateMap_);
}

// ---- Invitations ----

void QVBinderModelImp::inviteToBinderWithEmails(const std::optional<std::vector<std::string>>& emails,
                                                const std::optional<std::vector<std::string>>& userIds,
                                                const std::vector<std::shared_ptr<QVEntryBase>>& teams,
                                                uint64_t accessType, const std::optional<std::string>& message,
                                                bool emailNotification, bool inviteDirectly, Completion completion) {
  const bool ownerDelegates = QVUserProfileModel::initWithDelegate(nullptr)->hasOwnerDelegate();
  const std::vector<std::shared_ptr<QVEntryBase>> named = NamedTeams(teams);
  // This must match the number of requests the loops below send, since Gathered waits for exactly
  // that many answers. Two emails, one user id and two teams, one of them without an id, make 2 +
  // 1 + 1 = 4.
  const size_t invitees = (emails ? emails->size() : 0) + (userIds ? userIds->size() : 0) + named.size();
  // Without delegation one request carries everybody. An empty invitation takes this path too,
  // because Gathered would hear no answer and the caller's completion would never run.
  if (!ownerDelegates || invitees == 0) {
    return inviteToBinderWithEmails(emails, std::nullopt, userIds, teams, accessType, message, emailNotification,
                                    inviteDirectly, std::move(completion));
  }
  // Checked once, before any invitee is sent: one refusal, not one per invitee.
  if (accessType != QVBinder::kAccessTypeRead && accessType != QVBinder::kAccessTypeReadWrite) {
    if (completion) completion(QVError::errorWithCode(kRefused, "access should be read or write!"));
    return;
  }
  // Each invitee goes alone, so that the owner's delegate approves each on
  // its own; each carries what the caller asked for.
  auto gathered = std::make_shared<Gathered>(invitees, std::move(completion));
  // Each request gets a copy of this callback, and the copies share one Gathered, which lives
  // until the last of them is gone.
  const auto heard = [gathered](const QVErrorOpt& error) { gathered->Heard(error); };
  const auto one = [](const std::string& value) { return std::optional<std::vector<std::string>>({value}); };
  // An absent list counts as an empty one, just as it added zero to the count above.
  for (const std::string& email : emails.value_or(std::vector<std::string>())) {
    inviteToBinderWithEmails(one(email), std::nullopt, std::nullopt, {}, accessType, message, emailNotification,
                             inviteDirectly, heard);
  }
  for (const std::string& userId : userIds.value_or(std::vector<std::string>())) {
    inviteToBinderWithEmails(std::nullopt, std::nullopt, one(userId), {}, accessType, message, emailNotification,
                             inviteDirectly, heard);
  }
  // Loops over the filtered teams, not the caller's list, to stay in step with the count.
  for (const std::shared_ptr<QVEntryBase>& team : named) {
    inviteToBinderWithEmails(std::nullopt, std::nullopt, std::nullopt, {team}, accessType, message, emailNotification,
                             inviteDirectly, heard);
  }
}

// Always invites directly and without teams. It goes straight to the common request, so the
// invitees are not split up even where the owners delegate.
void QVBinderModelImp::inviteToBinderDirectlyWithEmails(const std::optional<std::vector<std::string>>& emails,
                                                        const std::optional<std::vector<std::string>>& uniqueIds,
                                                        const std::optional<std::vector<std::string>>& userIds,
                                                        uint64_t accessType, const std::optional<std::string>& message,
                                                        bool emailNotification, Completion completion) {
  inviteToBinderWithEmails(emails, uniqueIds, userIds, {}, accessType, message, emailNotification, true,
                           std::move(completion));
}

void QVBinderModelImp::inviteToBinderWithEmails(const std::optional<std::vector<std::string>>& emails,
                                                const std::optional<std::vector<std::string>>& uniqueIds,
                                                const std::optional<std::vector<std::string>>& userIds,
                                                const std::vector<std::shared_ptr<QVEntryBase>>& teams,
                                                uint64_t accessType, const std::optional<std::string>& message,
                                                bool emailNotification, bool directly, Completion completion) {
  QVMODEL_LOG_INFO("invite to binder %s", objectId().c_str());
  // The binder entity builds the one invitation request of a binder.
  auto entry = std::make_shared<QVBinder>(std::string(), objectId());
  entry->setBinderId(objectId());
  // The completion is handed on here, so the entity answers the caller; this method reports
  // nothing itself.
  entry->inviteToBinderWithEmails(emails, uniqueIds, userIds, teams, accessType, message, emailNotification, directly,
                                  std::move(completion));
}

// ---- Members ----

void QVBinderModelImp::sendMemberRequest(const char* operation, const std::shared_ptr<QVBinderMember>& member,
                                         const std::string& type, bool itemId, const char* key,
                                         const Json::Value& value, Completion completion) {
  QVMODEL_LOG_INFO("%s in binder %s", operation, objectId().c_str());
  if (!member) {
    // A missing member is refused before any request is built, and a caller without a completion
    // simply hears nothing.
    if (completion) completion(QVError::errorWithCode(kRefused));
    return;
  }
  QVISDKRequest request = binderRequest(type);
  // Commands differ in where the member goes: as the item of the request, or, with itemId false,
  // only in the data that the caller passes as key and value.
  if (itemId) request.setItemId(member->uuid());
  request.addDataWithKey(key, value);
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVBinderModelImp::modifyBinderMember(const std::shared_ptr<QVBinderMember>& member, uint64_t accessType,
                                          Completion completion) {
  // The cast picks one Json::Value constructor; on platforms where uint64_t is a different type
  // from Json::UInt64 the plain value would be ambiguous.
  sendMemberRequest("modify member", member, "BOARD_UPDATE_USER", true, "access_type",
                    Json::Value(static_cast<Json::UInt64>(accessType)), std::move(completion));
}

void QVBinderModelImp::expelBinderMember(const std::shared_ptr<QVBinderMember>& member, Completion completion) {
  // The arguments are evaluated before sendMemberRequest checks for null, so the id may only be
  // read here when there is a member. The empty value is never sent, as the request is refused
  // first.
  sendMemberRequest("expel member", member, "BOARD_EXPEL_USER", false, "user_id",
                    member ? Json::Value(member->uuid()) : Json::Value(), std::move(completion));
}

void QVBinderModelImp::assignOwnerDelegateToMember(const std::shared_ptr<QVBinderMember>& member, bool isDelegate,
                                                   Completion completion) {
  // The member as item id: the core's board user of that id takes the request.
  sendMemberRequest("assign owner delegate", member, "BOARD_SET_OWNER_DELEGATE", true, "is_owner_delegate",
                    Json::Value(isDelegate), std::move(completion));
}

void QVBinderModelImp::assignBinderOwner(const std::shared_ptr<QVBinderMember>& member, Completion completion) {
  QVISDKRequest request = binderRequest("BOARD_SET_OWNER");
  // Unlike the other member commands, a null member or an empty id does not end the call here; the
  // request goes out without this key.
  if (member && !member->uuid().empty()) request.addDataWithKey("boarduser_id", member->uuid());
  sendCommandRequest(std::move(request), std::move(completion));
}

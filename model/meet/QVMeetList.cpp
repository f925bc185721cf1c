/*
 * Keeps one meet object per id for a shared binder list and sends the core its meet requests. The
 * static accessor fetches or makes the instance stored in the shared list, so different handles
 * work on the same map and the same subscription. Subscription answers flow through applyMeets
 * into the map and on to the delegates, while range loads read and fill that map directly.
 * Look-ups and scheduling send a request and turn the answered id into an object through
 * meetWithId, which prefers the map's object. Invitations and updates are handed to the meet
 * itself.
 */
#include "model/meet/QVMeetList.h"

#include <utility>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/binder/QVMeetBinder.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/common/QVLog.h"
#include "model/records/QVString.h"

namespace {

// The entries are positional: created, updated, deleted. Swapping two would still compile, as they
// are handed on together, but would tell delegates of the wrong change.
const QVListSelectors<QVBinderListModelDelegate, QVBinderListModel, QVMeetBinder> kMeetSelectors{
    &QVBinderListModelDelegate::binderListModelDidCreatedMeets,
    &QVBinderListModelDelegate::binderListModelDidUpdatedMeets,
    &QVBinderListModelDelegate::binderListModelDidDeletedMeets};

}  // namespace

// The slot is taken by reference, so the assignment stores the new instance in the shared list
// itself and the next call finds it there. The cast back is unchecked: that slot must hold nothing
// but a QVMeetList.
std::shared_ptr<QVMeetList> QVMeetList::of(const QVBinderListModel& handle) {
  const std::shared_ptr<QVBinderListModelImp>& list = handle.binderListModelImp();
  std::shared_ptr<QVEntryBase>& held = list->meetList();
  if (!held) held = std::make_shared<QVMeetList>(list);
  return std::static_pointer_cast<QVMeetList>(held);
}

// The list is dereferenced for its object id before anything else, so it must not be null.
QVMeetList::QVMeetList(const std::shared_ptr<QVBinderListModelImp>& list)
    : QVEntryBase(std::string(), list->objectId()), list_(list) {}

void QVMeetList::subscribeMeetsWithCompletion(Completion completion) {
  // The stored request id doubles as the flag for a live subscription: a repeated call hears
  // success at once and sends nothing.
  if (!subscribeMeetsRequestId_.empty()) {
    if (completion) completion(std::nullopt);
    return;
  }
  QVMODEL_LOG_INFO("subscribe the meets of %s", objectId().c_str());
  QVISDKRequest subscribe = entityRequest("RETRIEVE_LIST", false);
  subscribe.setSubscribe(true);
  subscribe.addDataWithKey("property", "meets");
  // The core lists the current meets without an operation: only the changes
  // after the subscription are told.
  const QVISDKResponsePtr answer = sendRetrieveUpdateRequest(
      subscribe, [weak = std::weak_ptr<QVMeetList>(std::static_pointer_cast<QVMeetList>(shared_from_this()))](
                     const QVErrorOpt& error, const QVISDKResponsePtr& response) {
        // The callback holds the list weakly, so a subscription does not keep it alive, and an
        // answer after its end is dropped. The locked pointer keeps it alive while applyMeets
        // runs.
        if (const std::shared_ptr<QVMeetList> self = weak.lock()) self->applyMeets(error, response);
      });
  const QVErrorOpt refused = refusedSubscription(subscribe.requestId(), answer);
  // Stored only once the core has accepted, so a refusal leaves the id empty and the next call
  // asks again. It is set before the completion runs, which therefore already sees the
  // subscription as made.
  if (!refused) subscribeMeetsRequestId_ = subscribe.requestId();
  if (completion) completion(refused);
}

void QVMeetList::applyMeets(const QVErrorOpt& error, const QVISDKResponsePtr& response) {
  if (error) {
    // The subscription has ended: the next call subscribes again.
    subscribeMeetsRequestId_.clear();
    return;
  }
  const std::shared_ptr<QVISDKResponseData> data = response ? response->data() : nullptr;
  const std::shared_ptr<QVBinderListModelImp> list = list_.lock();
  if (!data || !list) return;
  // The meets are kept by id only.
  QVEntityList<QVMeetBinder> unlisted;
  // Entries are applied to the map by their operation and the delegates told. An id not yet in the
  // map gets its object from the factory passed here. The unlisted argument only receives the
  // ordered list, which is dropped on return.
  handleRetrieveUpdateWithData<QVMeetBinder>(
      *data, "meets", unlisted, meetsUuidKeyMap_, kMeetSelectors, list->delegateMap(),
      [this](const std::string& id) { return std::make_shared<QVMeetBinder>(id, objectId()); }, std::nullopt);
}

std::optional<QVEntityList<QVMeetBinder>> QVMeetList::meetsFromTimeStamp(uint64_t from, uint64_t to) {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  if (!wrapper || wrapper->currentUserId().empty()) return std::nullopt;
  QVISDKRequest load = entityRequest("USER_LOAD_DURATION_MEETINGS", false);
  load.addDataWithKey("from_timestamp", Json::UInt64(from));
  load.addDataWithKey("to_timestamp", Json::UInt64(to));
  load.addOptionWithKey("is_duration", 1);
  // Only the answer returned by this call is read. One that comes later is not waited for, and the
  // result is then an empty list, not null.
  const QVISDKResponsePtr answer = sendListReadRequest(std::move(load));
  const std::shared_ptr<QVISDKResponseData> data = answer ? answer->data() : nullptr;
  QVEntityList<QVMeetBinder> meets;
  for (const QVISDKResponseData& item :
       data ? data->datasWithKey("meets").value_or(std::vector<QVISDKResponseData>()) : std::vector<QVISDKResponseData>()) {
    const std::string id = item.stringValueWithKey("id").value_or(std::string());
    // Skipped before the map is touched, since the subscript below would otherwise create an entry
    // under an empty key.
    if (id.empty()) continue;
    // The subscript inserts a null pointer for a new id, and the reference lets the else branch
    // fill that same entry, so later changes to the id reach the object returned here.
    std::shared_ptr<QVMeetBinder>& meet = meetsUuidKeyMap_[id];
    if (meet) {
      meet->setEnableCatch(true);
    } else {
      meet = std::make_shared<QVMeetBinder>(id, objectId());
    }
    meets.push_back(meet);
  }
  return meets;
}

// Uses find, not the subscript, so an unknown id leaves no null entry in the map. Two calls for
// such an id give two different objects.
std::shared_ptr<QVMeetBinder> QVMeetList::meetWithId(const std::string& id) {
  const auto found = meetsUuidKeyMap_.find(id);
  return found != meetsUuidKeyMap_.end() ? found->second : std::make_shared<QVMeetBinder>(id, objectId());
}

// Searches the map first, so its object wins when a binder of the list carries the same key. Only
// then are the list's binders tried, those that are meets.
std::shared_ptr<QVMeetBinder> QVMeetList::meetWithSessionKey(const std::string& key) {
  if (key.empty()) return nullptr;
  for (const auto& [id, meet] : meetsUuidKeyMap_) {
    if (meet && meet->meetSessionKey() == key) return meet;
  }
  const std::shared_ptr<QVBinderListModelImp> list = list_.lock();
  if (!list) return nullptr;
  for (const std::shared_ptr<QVBinder>& binder : list->binders()) {
    const std::shared_ptr<QVMeetBinder> meet = binder && binder->isMeet() ? binder->toMeetBinder() : nullptr;
    if (meet && meet->meetSessionKey() == key) return meet;
  }
  return nullptr;
}

void QVMeetList::fetchBinderWithMeetSessionKey(const std::optional<std::string>& key,
                                                         MeetCompletion completion) {
  // Only an absent key is refused here; a key that is present but empty is still sent.
  if (!key) {
    if (completion) completion(QVError::errorWithCode(400), nullptr);
    return;
  }
  QVISDKRequest lookUp = entityRequest("USER_QUERY_USERBOARD_BY_MEET_KEY", false);
  lookUp.addDataWithKey("meet_key", *key);
  sendForEntity(std::move(lookUp), std::move(completion), &QVMeetList::meetWithId);
}

void QVMeetList::scheduleMeetWithName(const std::optional<std::string>& name, uint64_t startTime,
                                                uint64_t endTime, MeetCompletion completion) {
  scheduleMeetWithName(name, startTime, endTime, std::nullopt, std::nullopt, QVMeetBinder::kRecordingUnspecified, true,
                       std::nullopt, std::move(completion));
}

void QVMeetList::scheduleMeetWithName(const std::optional<std::string>& name, uint64_t startTime,
                                                uint64_t endTime, const std::optional<std::string>& originalBinderId,
                                                const std::optional<std::string>& agenda, int recordingState,
                                                bool flexible, const std::optional<std::string>& rrule,
                                                MeetCompletion completion) {
  if (!name || startTime == 0 || endTime == 0) {
    if (completion) completion(QVError::errorWithCode(400), nullptr);
    return;
  }
  QVMODEL_LOG_INFO("schedule meet");
  // Addressed to no object.
  QVISDKRequest schedule;
  // Built by hand instead of through entityRequest, so type and request id must be set here.
  schedule.setRequestType("SCHEDULE_MEET");
  schedule.setRequestId(QVString::GUID());
  schedule.addDataWithKey("topic", *name);
  if (originalBinderId) schedule.addDataWithKey("original_board_id", *originalBinderId);
  if (agenda) schedule.addDataWithKey("agenda", *agenda);
  schedule.addDataWithKey("is_flexible", flexible);
  // The recurrence rule goes as written: the core expands it.
  if (rrule) schedule.addDataWithKey("rrule", *rrule);
  schedule.addDataWithKey("scheduled_start_time", Json::UInt64(startTime));
  schedule.addDataWithKey("scheduled_end_time", Json::UInt64(endTime));
  // Sent only for the on state. Off and unspecified produce the same request, without this member.
  if (recordingState == QVMeetBinder::kRecordingOn) schedule.addDataWithKey("auto_recording", true);
  sendForEntity(std::move(schedule), std::move(completion), &QVMeetList::meetWithId);
}

void QVMeetList::inviteToMeet(const std::shared_ptr<QVMeetBinder>& meet, const Strings& emails,
                                        const Strings& userIds, const std::vector<std::shared_ptr<QVEntryBase>>& teams,
                                        Completion completion) {
  if (!meet) return refuse(completion);
  meet->inviteToMeetWithEmails(emails, userIds, teams, std::move(completion));
}

void QVMeetList::updateMeet(const std::shared_ptr<QVMeetBinder>& meet, const std::optional<std::string>& name,
                                      uint64_t startTime, uint64_t endTime, const std::optional<std::string>& agenda,
                                      const std::optional<std::string>& rrule, int recordingState,
                                      DataCompletion completion) {
  if (!meet) {
    // This completion also takes a response, so the refusal passes a null one beside the error.
    if (completion) completion(QVError::errorWithCode(400), nullptr);
    return;
  }
  meet->updateMeetWithName(name, startTime, endTime, agenda, rrule, recordingState, std::move(completion));
}

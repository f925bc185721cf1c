/*
 * Implements a meeting binder whose reads go by property name through QVBinder's accessors and
 * whose commands fill a QVISDKRequest and pass it, with the caller's completion, to the base
 * class's senders. The constructor asks for the session key at once, so a key already known then
 * outlives later changes in the core. The recurring and call flags are kept from their first read,
 * and the recording object is kept until another id is named; cleanLocalCache drops these three.
 * The free functions at the end let code that holds only a QVEntryBase make a meeting, recognise
 * one or reach its owner.
 */
#include "model/binder/QVMeetBinder.h"

#include <chrono>
#include <utility>

#include "model/entry/QVEntityMakers.h"
#include "model/file/QVResource.h"
#include "model/member/QVBinderMember.h"
#include "model/records/QVString.h"

namespace {

constexpr char kCallFlagTag[] = "API_QVCallFlag";

}  // namespace

QVMeetBinder::QVMeetBinder(std::string itemId, std::string objectId)
    : QVBinder(std::move(itemId), std::move(objectId)) {
  // Called for its side effect of filling sessionKeyCatch_; during construction the call resolves
  // to this class's version, even for a derived object.
  meetSessionKey();
}

bool QVMeetBinder::isCall() {
  const auto cached = localCache().find(kCallFlagTag);
  // A stored false is a hit too, so a meeting without the tag doesn't fetch its tags again.
  if (cached != localCache().end()) return cached->second.asBool();
  const auto binderTags = tags();
  // A null tag map counts as no call, and that answer is cached like any other.
  const bool call = binderTags && binderTags->count(kCallFlagTag) != 0;
  localCache()[kCallFlagTag] = call;
  return call;
}

bool QVMeetBinder::isRecurrentMeet() {
  // The optional tells "not read yet" from a known false.
  if (!isRecurrentMeetCache_) isRecurrentMeetCache_ = propertyBoolValueWithName("is_recurring_meet");
  return *isRecurrentMeetCache_;
}

bool QVMeetBinder::isValidMeet() {
  // The ended flag matters only for a recurring meeting; a single one is judged by its scheduled
  // end alone.
  if (isRecurrentMeet() && isMeetEnded()) return false;
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Milliseconds become seconds to match now: 4102444800000 gives 4102444800.0. An end time of 0
  // is never valid.
  return static_cast<double>(meetScheduleEndTime()) / 1000.0 > now;
}

std::shared_ptr<QVMeetBinder> QVMeetBinder::originalMeet() {
  return std::make_shared<QVMeetBinder>(propertyStringValueWithName("original_recurrent_meet_userboard"),
                                        objectId());
}

std::optional<std::string> QVMeetBinder::meetSessionKey() {
  // An empty answer is not kept, so each call asks again until a key arrives. The returned
  // optional always holds a string, possibly an empty one.
  if (sessionKeyCatch_.empty()) sessionKeyCatch_ = propertyStringValueWithName("meet_session_key");
  return sessionKeyCatch_;
}

std::shared_ptr<QVResource> QVMeetBinder::meetRecordResource() {
  const std::string& innerBinder = interBinderId();
  const std::string resourceId = propertyStringValueWithName("meet_record_resource", innerBinder);
  // The id is read on every call, but the object is rebuilt only when the id differs, so callers
  // keep getting the same pointer for the same recording.
  if (!resourceId.empty() && !(meetRecordResource_ && meetRecordResource_->uuid() == resourceId)) {
    meetRecordResource_ = std::make_shared<QVResource>(resourceId, innerBinder);
  }
  return meetRecordResource_;
}

void QVMeetBinder::inviteToMeetWithEmails(const std::optional<std::vector<std::string>>& emails,
                                          const std::optional<std::vector<std::string>>& userIds,
                                          const std::vector<std::shared_ptr<QVEntryBase>>& teams,
                                          Completion completion) {
  QVISDKRequest invite = silentRequest("MEET_INVITE", binderId());
  if (emails) invite.addDataWithKey("emails", QVStringList(*emails));
  if (userIds) invite.addDataWithKey("user_ids", QVStringList(*userIds));
  invite.addDataWithKey("team_ids", QVStringList(teamIdsOf(teams)));
  sendCommandRequest(std::move(invite), std::move(completion));
}

void QVMeetBinder::updateMeetWithName(const std::optional<std::string>& name, uint64_t startTime,
                                      uint64_t endTime, const std::optional<std::string>& agenda,
                                      const std::optional<std::string>& rule, int recordingState,
                                      DataCompletion completion) {
  QVISDKRequest update = silentRequest("UPDATE_MEET", binderId());
  addUpdateData(update, name, startTime, endTime, agenda, recordingState);
  // addUpdateData takes no rule, so each of its callers has to write "rrule" itself.
  if (rule) update.addDataWithKey("rrule", *rule);
  sendCommandRequestWithData(std::move(update), std::move(completion));
}

void QVMeetBinder::addUpdateData(QVISDKRequest& update, const std::optional<std::string>& name,
                                 uint64_t startTime, uint64_t endTime,
                                 const std::optional<std::string>& agenda, int recordingState) {
  if (name) update.addDataWithKey("topic", *name);
  // Zero means "not given", so a time cannot be set to 0 through this request.
  if (startTime)
    update.addDataWithKey("scheduled_start_time", Json::Value(static_cast<Json::UInt64>(startTime)));
  if (endTime) update.addDataWithKey("scheduled_end_time", Json::Value(static_cast<Json::UInt64>(endTime)));
  if (agenda) update.addDataWithKey("agenda", *agenda);
  // A state that says nothing of recording leaves the meeting's setting as it is.
  if (recordingState == kRecordingOn || recordingState == kRecordingOff) {
    update.addDataWithKey("auto_recording", recordingState == kRecordingOn);
  }
}

void QVMeetBinder::deleteMeetWithCompletionHandler(Completion completion) {
  QVISDKRequest remove = silentRequest("DELETE_MEET", std::string());
  // The binder id travels in the data, while the request's own object id is left empty.
  remove.addDataWithKey("object_id", binderId());
  // Every final answer completes, whatever its code: a later answer that is
  // neither success nor failure is an error, not silence.
  sendCommandRequest(std::move(remove), std::move(completion));
}

void QVMeetBinder::cleanLocalCache() {
  // The base call is what forgets the call flag, which lives in localCache() and not in a member
  // of this class.
  QVBinder::cleanLocalCache();
  isRecurrentMeetCache_.reset();
  meetRecordResource_.reset();
}

std::shared_ptr<QVEntryBase> QVMakeMeetEntry(const std::string& meetId, const std::string& userId) {
  return std::make_shared<QVMeetBinder>(meetId, userId);
}

std::shared_ptr<QVMeetBinder> QVMeetBinderOf(const std::shared_ptr<QVEntryBase>& entry) {
  // Gives null for a null entry or one of another kind; otherwise the result shares ownership with
  // the entry.
  return std::dynamic_pointer_cast<QVMeetBinder>(entry);
}

std::shared_ptr<QVBaseMember> QVMeetOwnerOf(const std::shared_ptr<QVEntryBase>& entry) {
  const std::shared_ptr<QVMeetBinder> meet = QVMeetBinderOf(entry);
  return meet ? meet->owner() : nullptr;
}

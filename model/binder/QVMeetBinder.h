// A meeting binder: a binder of the meeting kind with the meeting's times,
// state flags, session key, agenda, recurrence rule and recording, and the
// meeting commands. Reads go to the core by name on the binder's ids; a few
// values are memoised until cleanLocalCache (the session key for good).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/binder/QVBinder.h"

class QVResource;

class QVMeetBinder : public QVBinder {
 public:
  // What updateMeetWithName's recordingState says of automatic recording.
  static constexpr int kRecordingOn = 0;
  static constexpr int kRecordingOff = 1;
  static constexpr int kRecordingUnspecified = 2;

  // Reads the session key once.
  QVMeetBinder(std::string itemId, std::string objectId);

  // The binder the live session names as the meeting's origin when it
  // starts it; the session clears it.
  const std::string& meetFeedGenerateBinderID() const { return meetFeedGenerateBinderID_; }
  void setMeetFeedGenerateBinderID(std::string binderId) { meetFeedGenerateBinderID_ = std::move(binderId); }

  // The tag "API_QVCallFlag" being present (whatever its value), kept in the
  // local cache until it is cleaned.
  bool isCall() override;
  bool isJoinBeforeHost() override { return propertyBoolValueWithName("is_jbh_meet"); }
  // Kept until cleanLocalCache.
  bool isRecurrentMeet() override;
  bool isMeetStarted() override { return propertyBoolValueWithName("is_meet_started"); }
  bool isMeetEnded() override { return propertyBoolValueWithName("is_meet_ended"); }
  // Not a recurring meeting that ended, and scheduled to end after now.
  bool isValidMeet() override;
  // Milliseconds since 1970.
  uint64_t meetStartTime() override { return propertyUInt64ValueWithName("meet_start_time"); }
  uint64_t meetEndTime() override { return propertyUInt64ValueWithName("meet_end_time"); }
  uint64_t meetScheduleStartTime() override { return propertyUInt64ValueWithName("scheduled_start_time"); }
  uint64_t meetScheduleEndTime() override { return propertyUInt64ValueWithName("scheduled_end_time"); }
  // The meeting of the series this one belongs to, made anew at every call.
  std::shared_ptr<QVMeetBinder> originalMeet() override;
  // "meet_session_key", kept once non-empty (also through cleanLocalCache).
  std::optional<std::string> meetSessionKey() override;
  std::optional<std::string> meetAgenda() override { return propertyStringValueWithName("meet_agenda"); }
  std::optional<std::string> meetURLString() override { return propertyStringValueWithName("meet_url"); }
  std::optional<std::string> rrule() override { return propertyStringValueWithName("rrule"); }
  std::optional<std::string> originalBinderID() override {
    return propertyStringValueWithName("meet_original_board_id");
  }
  // The recording of the inner board; the last one found while the core
  // names none.
  std::shared_ptr<QVResource> meetRecordResource();

  // Teams without an id are left out; "team_ids" is sent also empty.
  void inviteToMeetWithEmails(const std::optional<std::vector<std::string>>& emails,
                              const std::optional<std::vector<std::string>>& userIds,
                              const std::vector<std::shared_ptr<QVEntryBase>>& teams,
                              Completion completion) override;
  // Only what is given is sent: a name, non-zero times, an agenda, a rule,
  // and automatic recording unless recordingState leaves it unspecified.
  void updateMeetWithName(const std::optional<std::string>& name, uint64_t startTime, uint64_t endTime,
                          const std::optional<std::string>& agenda, const std::optional<std::string>& rrule,
                          int recordingState, DataCompletion completion) override;
  void deleteMeetWithCompletionHandler(Completion completion) override;

  // Writes into an "UPDATE_MEET" request the topic, the agenda and the
  // non-zero times that are given, and automatic recording when
  // recordingState says on or off.
  static void addUpdateData(QVISDKRequest& update, const std::optional<std::string>& name, uint64_t startTime,
                            uint64_t endTime, const std::optional<std::string>& agenda, int recordingState);

  // Forgets the recurring flag and the recording; the session key stays.
  void cleanLocalCache() override;

 private:
  std::string meetFeedGenerateBinderID_;
  std::string sessionKeyCatch_;
  std::optional<bool> isRecurrentMeetCache_;
  std::shared_ptr<QVResource> meetRecordResource_;
};

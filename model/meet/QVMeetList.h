// The meetings of one signed-in user's shared binder list: the subscribed
// list of the user's meets that tells every handle's delegate of created,
// updated and deleted meets, the meets of a range, the look-ups by meeting
// key, scheduling, and the meeting binder's own invitation and update. One
// per shared list implementation, which holds it: it lives and ends (its
// subscription with it) with that list. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/entry/QVEntryBase.h"

class QVBinderListModel;
class QVBinderListModelImp;
class QVMeetBinder;

class QVMeetList : public QVEntryBase {
 public:
  using MeetCompletion = std::function<void(const QVErrorOpt& error, const std::shared_ptr<QVMeetBinder>& meet)>;
  using Strings = std::optional<std::vector<std::string>>;

  // The meet list of the handle's shared list, made on the first call.
  static std::shared_ptr<QVMeetList> of(const QVBinderListModel& handle);

  // Through of only.
  explicit QVMeetList(const std::shared_ptr<QVBinderListModelImp>& list);

  // Subscribes the user's meets once (again after a failed or ended
  // subscription); the changes after it reach every handle's delegate.
  void subscribeMeetsWithCompletion(Completion completion);
  // The meets of the range (milliseconds since 1970) that the core answers at
  // once; null while nobody is signed in.
  std::optional<QVEntityList<QVMeetBinder>> meetsFromTimeStamp(uint64_t from, uint64_t to);
  // The meet with that meeting key among the subscribed meets and the
  // binders the core holds now; null when none has it.
  std::shared_ptr<QVMeetBinder> meetWithSessionKey(const std::string& key);
  // 400 without a key; 500 for a success that names no meeting.
  void fetchBinderWithMeetSessionKey(const std::optional<std::string>& key, MeetCompletion completion);
  // 400 without a name or with a time 0, and nothing is sent; 500 for a
  // success that names no meeting. recordingState as QVMeetBinder's.
  void scheduleMeetWithName(const std::optional<std::string>& name, uint64_t startTime, uint64_t endTime,
                            const std::optional<std::string>& originalBinderId, const std::optional<std::string>& agenda,
                            int recordingState, bool flexible, const std::optional<std::string>& rrule,
                            MeetCompletion completion);
  // A flexible meeting of no binder, its recording left unspecified.
  void scheduleMeetWithName(const std::optional<std::string>& name, uint64_t startTime, uint64_t endTime,
                            MeetCompletion completion);
  // The meeting binder's own invitation and update; 400 without a meeting.
  void inviteToMeet(const std::shared_ptr<QVMeetBinder>& meet, const Strings& emails, const Strings& userIds,
                    const std::vector<std::shared_ptr<QVEntryBase>>& teams, Completion completion);
  void updateMeet(const std::shared_ptr<QVMeetBinder>& meet, const std::optional<std::string>& name,
                  uint64_t startTime, uint64_t endTime, const std::optional<std::string>& agenda,
                  const std::optional<std::string>& rrule, int recordingState, DataCompletion completion);

 private:
  // The meet of the map under id, else a new one that the map does not keep.
  std::shared_ptr<QVMeetBinder> meetWithId(const std::string& id);
  void applyMeets(const QVErrorOpt& error, const QVISDKResponsePtr& response);

  // The list whose handles hear the meets; it holds this list.
  std::weak_ptr<QVBinderListModelImp> list_;
  // Every meet this list has made, by id, so that one id keeps one object.
  QVEntityMap<QVMeetBinder> meetsUuidKeyMap_;
  // The meets subscription once the core kept it; empty before.
  std::string subscribeMeetsRequestId_;
};

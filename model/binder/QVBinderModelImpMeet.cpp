// The meeting commands of an open binder.
#include <utility>

#include "model/binder/QVBinderModelImp.h"
#include "model/binder/QVMeetBinder.h"
#include "model/bridge/QVModelWrapper.h"

// Runs meeting commands on the binder's entity, in its meeting form where it has one and as the
// plain entity otherwise. meetView makes that choice for inviting and deleting, which are refused
// when there is no entity. updateWithName builds its own request instead and consults the meeting
// only for its current rule and original binder id.
std::shared_ptr<QVBinder> QVBinderModelImp::meetView() {
  std::shared_ptr<QVBinder> entry = binder();
  if (!entry) return nullptr;
  std::shared_ptr<QVMeetBinder> meet = entry->toMeetBinder();
  return meet ? meet : entry;
}

void QVBinderModelImp::inviteToMeetWithEmails(const std::optional<std::vector<std::string>>& emails,
                                              const std::optional<std::vector<std::string>>& userIds,
                                              const std::vector<std::shared_ptr<QVEntryBase>>& teams,
                                              Completion completion) {
  const std::shared_ptr<QVBinder> meet = meetView();
  if (!meet) return refuse(completion);
  meet->inviteToMeetWithEmails(emails, userIds, teams, std::move(completion));
}

void QVBinderModelImp::deleteMeetWithCompletionHandler(Completion completion) {
  const std::shared_ptr<QVBinder> meet = meetView();
  if (!meet) return refuse(completion);
  meet->deleteMeetWithCompletionHandler(std::move(completion));
}

void QVBinderModelImp::updateWithName(const std::optional<std::string>& name, uint64_t startTime,
                                      uint64_t endTime, const std::optional<std::string>& agenda,
                                      const std::optional<std::string>& rule, int recordingState,
                                      Completion completion) {
  // Only an absent name is refused; an empty string goes through.
  if (!name) return refuse(completion);
  QVISDKRequest update = binderRequest("UPDATE_MEET");
  if (sendNotificationOff()) update.setSilient(true);
  QVMeetBinder::addUpdateData(update, name, startTime, endTime, agenda, recordingState);
  const std::shared_ptr<QVBinder> entry = binder();
  const std::shared_ptr<QVMeetBinder> meet = entry ? entry->toMeetBinder() : nullptr;
  // The rule is sent only when it differs from the meeting's current one, or when there is no
  // meeting to compare with. An absent rule leaves the key out.
  if (rule && (!meet || meet->rrule() != rule)) update.addDataWithKey("rrule", *rule);
  // No meeting and no original id both come out as an empty string, and the key is then left out.
  const std::string original = meet ? meet->originalBinderID().value_or(std::string()) : std::string();
  if (!original.empty()) update.addDataWithKey("original_board_id", original);
  sendCommandRequest(std::move(update), std::move(completion));
}

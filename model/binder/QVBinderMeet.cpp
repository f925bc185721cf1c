// The meeting interface on a binder that is no meeting: fixed answers and a
// warning, nothing sent. QVMeetBinder answers it for meetings.
#include "model/binder/QVBinder.h"
#include "model/binder/QVMeetBinder.h"
#include "model/common/QVLog.h"

namespace {

// Answers each meeting call on a plain binder without doing any work. All of them go through
// meetPlaceholder, which logs this text and builds an error from it; the getters drop that error
// and return false, zero or nothing, while the calls with a completion hand it on.
constexpr char kNotAMeeting[] = "Can't call QVMeetBinder's method/property from QVBinder";

}  // namespace

// Logs on each call, so even a getter whose error is dropped leaves a trace.
QVError QVBinder::meetPlaceholder() {
  QVMODEL_LOG_FAILED("%s", kNotAMeeting);
  return QVError::errorWithCode(400, std::string(kNotAMeeting));
}

// The comma operator runs the placeholder for its log entry, discards the error and yields the
// right-hand value.
bool QVBinder::isCall() { return meetPlaceholder(), false; }
bool QVBinder::isJoinBeforeHost() { return meetPlaceholder(), false; }
bool QVBinder::isRecurrentMeet() { return meetPlaceholder(), false; }
bool QVBinder::isMeetStarted() { return meetPlaceholder(), false; }
// False here and from isMeetStarted alike, so neither answer says anything about a meeting's
// progress.
bool QVBinder::isMeetEnded() { return meetPlaceholder(), false; }
bool QVBinder::isValidMeet() { return meetPlaceholder(), false; }
uint64_t QVBinder::meetStartTime() { return meetPlaceholder(), 0; }
uint64_t QVBinder::meetEndTime() { return meetPlaceholder(), 0; }
uint64_t QVBinder::meetScheduleStartTime() { return meetPlaceholder(), 0; }
uint64_t QVBinder::meetScheduleEndTime() { return meetPlaceholder(), 0; }
std::shared_ptr<QVMeetBinder> QVBinder::originalMeet() { return meetPlaceholder(), nullptr; }
std::optional<std::string> QVBinder::meetSessionKey() { return meetPlaceholder(), std::nullopt; }
std::optional<std::string> QVBinder::meetAgenda() { return meetPlaceholder(), std::nullopt; }
std::optional<std::string> QVBinder::meetURLString() { return meetPlaceholder(), std::nullopt; }
std::optional<std::string> QVBinder::rrule() { return meetPlaceholder(), std::nullopt; }
std::optional<std::string> QVBinder::originalBinderID() { return meetPlaceholder(), std::nullopt; }

void QVBinder::inviteToMeetWithEmails(const std::optional<std::vector<std::string>>&,
                                      const std::optional<std::vector<std::string>>&,
                                      const std::vector<std::shared_ptr<QVEntryBase>>&, Completion completion) {
  const QVError error = meetPlaceholder();
  // An empty completion is allowed. A given one is called before this method returns, so the
  // caller must be ready for it at once.
  if (completion) completion(error);
}

void QVBinder::updateMeetWithName(const std::optional<std::string>&, uint64_t, uint64_t,
                                  const std::optional<std::string>&, const std::optional<std::string>&, int,
                                  DataCompletion completion) {
  const QVError error = meetPlaceholder();
  // The data is null whenever this completion is called, so the error is the part to look at.
  if (completion) completion(error, nullptr);
}

void QVBinder::deleteMeetWithCompletionHandler(Completion completion) {
  const QVError error = meetPlaceholder();
  if (completion) completion(error);
}

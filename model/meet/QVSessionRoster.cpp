// A session roster's memoised and voice-component reads, its tag command and
// its picture.
#include "model/meet/QVSessionRoster.h"

#include <cinttypes>
#include <cstdio>
#include <utility>

#include "model/bridge/QVModelWrapper.h"
#include "model/member/QVTeam.h"

namespace {

// A function-local static is built on first use, so a block can be set even while other statics
// are being initialised. The reference lets the setter replace the one block that all rosters ask.
QVSessionRoster::QueryBlock& InVoipBlock() {
  static QVSessionRoster::QueryBlock block;
  return block;
}

QVSessionRoster::QueryBlock& MutedBlock() {
  static QVSessionRoster::QueryBlock block;
  return block;
}

// The block's answer when it handled the question.
std::optional<bool> Ask(const QVSessionRoster::QueryBlock& block, uint64_t ssrc, bool isMyself) {
  // Calling an empty std::function would throw.
  if (!block) return std::nullopt;
  bool handled = false;
  const bool answer = block(ssrc, &handled, isMyself);
  // Without the flag the answer is dropped, even a true one, and the caller falls back to the
  // core.
  if (!handled) return std::nullopt;
  return answer;
}

}  // namespace

void QVSessionRoster::setUpQueryIsInVoipInVoipComponentBlock(QueryBlock block) { InVoipBlock() = std::move(block); }

void QVSessionRoster::setUpQueryIsMutedInVoipComponentBlock(QueryBlock block) { MutedBlock() = std::move(block); }

bool QVSessionRoster::isMyself() {
  // The optional tells "not read yet" from a stored false, so a false is not read again either.
  if (!isMyself_) isMyself_ = propertyBoolValueWithName("is_myself");
  return *isMyself_;
}

bool QVSessionRoster::isInVoipSession() {
  const bool myself = isMyself();
  if (InVoipBlock()) {
    if (const std::optional<bool> answer = Ask(InVoipBlock(), ssrc(), myself)) return *answer;
  }
  return !myself && propertyBoolValueWithName("is_in_voip_session");
}

bool QVSessionRoster::isVoipMuted() {
  if (MutedBlock()) {
    if (const std::optional<bool> answer = Ask(MutedBlock(), ssrc(), isMyself())) return *answer;
  }
  return propertyBoolValueWithName("is_voip_muted");
}

uint64_t QVSessionRoster::ssrc() {
  // 0 doubles as "not known yet": it is never kept, and each call asks the core again until a
  // non-zero value comes.
  if (ssrc_ == 0) ssrc_ = propertyUInt64ValueWithName("ssrc");
  return ssrc_;
}

int64_t QVSessionRoster::tag() const {
  const std::string text = propertyStringValueWithName("roster_tag");
  // strtoll takes the leading integer: "-42" gives -42, "12ab" gives 12, and text without a number
  // gives 0.
  return text.empty() ? 0 : std::strtoll(text.c_str(), nullptr, 10);
}

std::shared_ptr<QVTeam> QVSessionRoster::team() {
  const std::string teamId = propertyStringValueWithName("team");
  if (teamId.empty()) return team_;
  // While the id stays the same, callers get the same object and can compare pointers. A new id
  // makes a new team, and earlier callers keep the old one.
  if (!team_ || team_->uuid() != teamId) {
    const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
    team_ = std::make_shared<QVTeam>(teamId, wrapper ? wrapper->currentUserId() : std::string());
  }
  return team_;
}

void QVSessionRoster::cleanLocalCache() {
  QVEntryBase::cleanLocalCache();
  // Just the ssrc is dropped here; isMyself_, team_ and updateTypes_ stay.
  ssrc_ = 0;
}

void QVSessionRoster::setTag(int64_t tag, Completion completion) {
  QVISDKRequest request;
  request.setRequestType("ROSTER_SET_TAG");
  request.setObjectId(objectId());
  request.setItemId(uuid());
  // Sent as decimal text, 42 as "42", the form tag() parses.
  request.addDataWithKey("tag", std::to_string(tag));
  sendCommandRequest(std::move(request), std::move(completion));
}

void QVSessionRoster::fetchProfilePicturePathWithType(unsigned type, PathCompletion completion) {
  static const char* const kNames[] = {"picture", "picture2x", "picture4x"};
  // Checked before the index is used. The type is unsigned, so this one bound is enough: a -1
  // passed in becomes a huge value and is refused. The names must stay in the order of the
  // kPicture constants.
  if (type > kPicture4x) {
    if (completion) completion(QVError::errorWithCode(400), std::nullopt);
    return;
  }
  fetchResourcePathWithName(kNames[type], nullptr, std::move(completion));
}

std::string QVSessionRoster::description() {
  char text[512];
  // Longer text is cut to 511 characters and still terminated. The strings behind c_str() are
  // temporaries that live until this statement ends.
  std::snprintf(text, sizeof text,
                "userId=[%s], isPresnter[%d], isHost=[%d], rosterid=[%s], voipStatus=[%s_%s], ssrc = %" PRIu64
                ",  state =[%" PRIu64 "]",
                userId().c_str(), isPresenter() ? 1 : 0, isHost() ? 1 : 0, rosterId().c_str(),
                isInVoipSession() ? "Joined" : "None", isVoipMuted() ? "Muted" : "Unmuted", ssrc(), inviteResponse());
  return text;
}

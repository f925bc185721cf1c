/*
 * Works out what the interface shows for a binder from the binder's own values. Where ListEntry
 * finds an entry for it, displayName takes title and members from that entry and isOrgExternal
 * takes the external flag. Names come from the title or, failing that, from MembersName. The two
 * interface flags live in the binder's localConstCache and are read through Flag.
 */
#include "app/uikit/QVBinderDisplay.h"

#include <set>

#include "app/text/QVDateDescription.h"
#include "app/tools/QVFirstNonEmpty.h"
#include "app/uikit/QVMemberDisplay.h"
#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelImp.h"
#include "model/bridge/QVModelWrapper.h"
#include "model/feed/QVFeed.h"
#include "model/member/QVBinderMember.h"
#include "model/member/QVCurrentUser.h"
#include "model/member/QVTeam.h"

namespace {

// Keys into localConstCache, which cleanLocalCache leaves alone, so a selection outlasts a refresh
// of the binder's cached values.
constexpr char kSelectedKey[] = "kBinderSelectedKey";
constexpr char kRingCallKey[] = "kBinderRingCallKey";
constexpr size_t kMostMemberNames = 4;
constexpr uint64_t kMemberTypeTeamLike = 2;

// The binder list's entry of the same binder id, for a binder whose inner
// board is not known yet; none otherwise or when the list has none.
std::shared_ptr<QVBinder> ListEntry(QVBinder& binder) {
  if (!binder.isInnerBoard()) return nullptr;
  const std::shared_ptr<QVBinderListModel> list = QVBinderListModel::initWithDelegate(nullptr);
  return (*list)->binderWithBinderId(binder.binderId());
}

std::string MembersName(QVBinder& source) {
  const std::vector<std::shared_ptr<QVBinderMember>> members = source.members();
  std::string joined;
  size_t parts = 0;
  for (const std::shared_ptr<QVBinderMember>& member : members) {
    if (parts == kMostMemberNames) break;
    // The user's own entry is left out unless it stands for a team, which is named like any other
    // member.
    if (member->isMyself() && member->type() != QVMemberDisplay::kMemberTypeTeam) continue;
    const std::string part = QVFirstNonEmpty({member->name(), member->teamName(), member->email()});
    // parts counts the entries added, not the members visited, so the user's skipped entry takes
    // none of the four places: the user followed by A to F gives "A, B, C, D".
    joined = parts++ == 0 ? part : joined + ", " + part;
  }
  // With no name gathered, as when the user is the only member, the first member's own name or
  // e-mail is shown instead.
  if (joined.empty() && !members.empty()) joined = QVFirstNonEmpty({members.front()->name(), members.front()->email()});
  const size_t first = joined.find_first_not_of(" \t");
  // Without this return, a joined text that is empty or all blanks would pass npos to substr,
  // which throws.
  if (first == std::string::npos) return std::string();
  return joined.substr(first, joined.find_last_not_of(" \t") - first + 1);
}

bool Flag(QVBinder& binder, const char* key) {
  // find, unlike operator[], adds no entry, so a flag that was never set reads as false and leaves
  // the cache as it was.
  const auto found = binder.localConstCache().find(key);
  return found != binder.localConstCache().end() && found->second.asBool();
}

}  // namespace

std::string QVBinderDisplay::displayName(QVBinder& binder) {
  const std::shared_ptr<QVBinder> entry = ListEntry(binder);
  QVBinder& source = entry ? *entry : binder;
  const std::string name = source.name();
  // The kind of binder and the member count come from the binder passed in, even when title and
  // members come from the list entry.
  if (!binder.isPrivateConversation() && !name.empty()) return name;
  static const std::set<std::string> kPlaceholderTitles = {"Conversation", "Chat", "New Chat"};
  // "Design" with 5 members is shown as it is. "Chat" with 5 members, or "Design" with 2, falls
  // through to the members' names.
  if (binder.membersCount() > 2 && !name.empty() && !kPlaceholderTitles.count(name)) return name;
  return MembersName(source);
}

std::string QVBinderDisplay::nameForShareTopic(QVBinder& binder) {
  if (binder.isPrivateConversation() && binder.membersCount() == 2) {
    const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
    // The other side of a two-member chat knows it by the user's name, not by the one displayName
    // would give. Without a signed-in user the result is empty.
    return wrapper && wrapper->currentUser() ? wrapper->currentUser()->name() : std::string();
  }
  return displayName(binder);
}

bool QVBinderDisplay::canModify(QVBinder& binder) {
  const auto access = static_cast<uint64_t>(binder.accessType());
  return access == QVBinder::kAccessTypeReadWrite || access == QVBinder::kAccessTypeOwner;
}

bool QVBinderDisplay::isDirectChat(QVBinder& binder) { return binder.isPrivateConversation() && binder.membersCount() < 3; }

bool QVBinderDisplay::isOrgExternal(QVBinder& binder) {
  bool external = binder.isExternal();
  if (binder.isInnerBoard()) {
    const std::shared_ptr<QVBinder> entry = ListEntry(binder);
    // The entry's answer replaces the binder's own, and without an entry the binder counts as not
    // external.
    external = entry && entry->isExternal();
  }
  return external && !QVMemberDisplay::currentUserOrgId().empty();
}

bool QVBinderDisplay::hasUnread(QVBinder& binder) {
  if (binder.isPublicBinder() && binder.lastFeedTimestamp() > binder.lastAccessedTime()) {
    const std::shared_ptr<QVFeed> feed = binder.lastFeed();
    const std::shared_ptr<QVBaseMember> actor = feed ? feed->actor() : nullptr;
    // A feed without a known actor counts as someone else's. If the last feed is the user's own,
    // the unread count below still decides.
    if (!actor || !actor->isMyself()) return true;
  }
  return binder.unreadFeedCount() != 0;
}

std::shared_ptr<QVBinderMember> QVBinderDisplay::otherMember(QVBinder& binder) {
  std::shared_ptr<QVBinderMember> own;
  for (const std::shared_ptr<QVBinderMember>& member : binder.members()) {
    if (!member->isMyself()) return member;
    // Type 2 is accepted here, while MembersName and asMemberWithTeamId accept only
    // kMemberTypeTeam. The loop goes on, since a later member who is not the user takes
    // precedence.
    if (member->type() == QVMemberDisplay::kMemberTypeTeam || member->type() == kMemberTypeTeamLike) own = member;
  }
  return own;
}

bool QVBinderDisplay::asMemberWithTeamId(QVBinder& binder, const std::string& teamId) {
  for (const std::shared_ptr<QVBinderMember>& member : binder.members()) {
    if (member->type() != QVMemberDisplay::kMemberTypeTeam) continue;
    const std::shared_ptr<QVTeam> team = member->team();
    // A team member whose team is not available is passed over, and the search goes on.
    if (team && team->teamId() == teamId) return true;
  }
  return false;
}

std::string QVBinderDisplay::description(QVBinder& binder) {
  const uint64_t updated = binder.updatedTime();
  return "<update time:" + QVDateDescription(updated) + "  updatedTime:" + std::to_string(updated) + "  name:" +
         displayName(binder) + ">";
}

bool QVBinderDisplay::isSelected(QVBinder& binder) { return Flag(binder, kSelectedKey); }

void QVBinderDisplay::setSelected(QVBinder& binder, bool selected) { binder.localConstCache()[kSelectedKey] = selected; }

bool QVBinderDisplay::hasRingCall(QVBinder& binder) { return Flag(binder, kRingCallKey); }

void QVBinderDisplay::setHasRingCall(QVBinder& binder, bool ringing) {
  binder.localConstCache()[kRingCallKey] = ringing;
}

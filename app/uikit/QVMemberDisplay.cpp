/*
 * Answers what the interface asks about a member from the member's own fields and, where the
 * organisation matters, from the signed-in user. CurrentUser fetches that user through the model
 * wrapper on each call, and nothing is kept between calls. With no wrapper or no user the
 * organisation id is empty and both organisation checks fail.
 */
#include "app/uikit/QVMemberDisplay.h"

#include <algorithm>

#include "model/bridge/QVModelWrapper.h"
#include "model/member/QVBinderMember.h"
#include "model/member/QVCurrentUser.h"
#include "model/member/QVTeamMember.h"

namespace {

constexpr int kBinderMemberInvited = 10;
constexpr int64_t kTeamMemberInvited = 30;

std::shared_ptr<QVCurrentUser> CurrentUser() {
  const std::shared_ptr<QVModelWrapper> wrapper = QVModelWrapper::sharedInstance();
  return wrapper ? wrapper->currentUser() : nullptr;
}

}  // namespace

std::string QVMemberDisplay::currentUserOrgId() {
  const std::shared_ptr<QVCurrentUser> user = CurrentUser();
  return user ? user->orgId() : std::string();
}

bool QVMemberDisplay::isPersonnal(const QVBaseMember& member) {
  const uint64_t type = member.type();
  return type == 0 || type == 3 || type == 4 || type == 5;
}

bool QVMemberDisplay::isMyselfAsPerson(QVBinderMember& member) { return member.isMyself() && isPersonnal(member); }

bool QVMemberDisplay::havePhoneNumber(QVBaseMember& member) {
  return !member.phoneNumber().empty() || !member.extenPhoneNumber().empty() || !member.workPhoneNumber().empty();
}

bool QVMemberDisplay::isInMyOrg(const QVBaseMember& member) {
  const std::string orgId = member.orgId();
  // Without the empty test, a member with no organisation would match while nobody is signed in,
  // as both ids are then empty.
  return !orgId.empty() && orgId == currentUserOrgId();
}

bool QVMemberDisplay::isPending(const QVBaseMember& member) {
  // The two kinds number their statuses differently, so the cast decides which constant applies:
  // status 10 is pending for a binder member, not for a team member.
  if (const auto* binderMember = dynamic_cast<const QVBinderMember*>(&member)) {
    return binderMember->status() == kBinderMemberInvited;
  }
  if (const auto* teamMember = dynamic_cast<const QVTeamMember*>(&member)) {
    return teamMember->status() == kTeamMemberInvited;
  }
  return false;
}

std::string QVMemberDisplay::nameAndEmail(const QVBaseMember& member) {
  const std::string name = member.name();
  const std::string email = member.email();
  return name == email ? name : name + "(" + email + ")";
}

std::string QVMemberDisplay::sipPhoneNumber(QVBaseMember& member) {
  const std::shared_ptr<QVCurrentUser> user = CurrentUser();
  if (!member.extenPhoneNumber().empty() && user && member.orgId() == user->orgId()) return member.extenPhoneNumber();
  if (!member.workPhoneNumber().empty()) return member.workPhoneNumber();
  return member.phoneNumber();
}

std::vector<std::string> QVMemberDisplay::validEmailsFromMembers(
    const std::vector<std::string>& emails, const std::vector<std::shared_ptr<QVBaseMember>>& members) {
  std::vector<std::string> left = emails;
  for (const std::shared_ptr<QVBaseMember>& member : members) {
    if (left.empty()) break;
    if (!member) continue;
    // Strikes one equal entry at most, by exact comparison: a, a, b with one member at a leaves a,
    // b in order.
    const auto found = std::find(left.begin(), left.end(), member->email());
    if (found != left.end()) left.erase(found);
  }
  return left;
}

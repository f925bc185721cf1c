// How the interface shows and tests a user-like entity (a binder member, a
// team member, a contact, the signed-in user). Reads only the entity and the
// signed-in user. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QVBaseMember;
class QVBinderMember;

class QVMemberDisplay {
 public:
  // Member types: 1 is a team; 0, 3, 4 and 5 are persons; 2 and the rest neither.
  static constexpr unsigned kMemberTypeTeam = 1;

  static bool isPersonnal(const QVBaseMember& member);
  static bool isMyselfAsPerson(QVBinderMember& member);
  // Any of the mobile, extension and work numbers is set.
  static bool havePhoneNumber(QVBaseMember& member);
  // The member's organisation is set and is the signed-in user's.
  static bool isInMyOrg(const QVBaseMember& member);
  // An invited binder member (status 10) or team member (status 30); never
  // any other entity.
  static bool isPending(const QVBaseMember& member);
  // "name(email)", or the name alone when the two are the same text.
  static std::string nameAndEmail(const QVBaseMember& member);
  // The extension inside the user's own organisation, else the work number,
  // else the mobile number.
  static std::string sipPhoneNumber(QVBaseMember& member);
  // The e-mails less one entry for each member's e-mail address.
  static std::vector<std::string> validEmailsFromMembers(const std::vector<std::string>& emails,
                                                         const std::vector<std::shared_ptr<QVBaseMember>>& members);
  // The signed-in user's organisation id; empty while nobody is signed in.
  static std::string currentUserOrgId();
};

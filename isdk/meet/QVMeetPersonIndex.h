// The people (and teams) of a set of participants or board members, by each
// key that makes two of them the same person: user id, e-mail, facebook id,
// and for teams the group id. One look-up answers "is any of them this one",
// so matching the members of a large board against a large meeting does not
// compare every pair. Empty keys are never kept and never match.
#pragma once

#include <string>
#include <unordered_set>

class ActionUserRoster;
class CQVBoardUser;

class QVMeetPersonIndex {
 public:
  struct Keys {
    std::string user_id;
    std::string email;
    std::string facebook_id;
    std::string team_id;  // empty unless the person is a team
  };
  // A roster is a team when its group has an id; a member when its group is
  // a team with an id.
  static Keys Of(const ActionUserRoster& roster);
  static Keys Of(CQVBoardUser& member);

  void Add(const Keys& keys);
  // Any kept person is the same as this one: a shared user id, e-mail or
  // facebook id, or both teams with the same group id.
  bool Matches(const Keys& keys) const;

 private:
  std::unordered_set<std::string> user_ids_;
  std::unordered_set<std::string> emails_;
  std::unordered_set<std::string> facebook_ids_;
  std::unordered_set<std::string> team_ids_;
};

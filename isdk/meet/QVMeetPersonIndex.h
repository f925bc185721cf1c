// The people (and teams) of a set of participants or board members, by each
// key that makes two of them the same person: user id, e-mail, facebook id,
// and for teams the group id. One look-up answers "is any of them this one",
// so matching the members of a large board against a large meeting does not
// compare every pair. Empty keys are never kept and never match.
//
// Keys view the records they were read from, unchanged while the index and
// the keys are used: an index lives inside one pass over a meeting's rosters
// and members, and copies nothing.
#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_set>

class ActionUserRoster;
class BoardUser;
class CQVBoardUser;

class QVMeetPersonIndex {
 public:
  struct Keys {
    std::string_view user_id;
    std::string_view email;
    std::string_view facebook_id;
    std::string_view team_id;  // empty unless the person is a team
  };
  // A roster is a team when its group has an id; a member when its group is
  // a team with an id.
  static Keys Of(const ActionUserRoster& roster);
  static Keys Of(CQVBoardUser& member);
  // A member's keys from its record; none for a null record.
  static Keys Of(const BoardUser* member_record);
  // The two are the same person, as Matches would find one against the other.
  static bool Same(const Keys& a, const Keys& b);

  // Room for that many people without growing.
  void Reserve(size_t people);
  void Add(const Keys& keys);
  // Any kept person is the same as this one: a shared user id, e-mail or
  // facebook id, or both teams with the same group id.
  bool Matches(const Keys& keys) const;
  // Nobody kept: nothing matches.
  bool empty() const {
    return user_ids_.empty() && emails_.empty() && facebook_ids_.empty() && team_ids_.empty();
  }

 private:
  std::unordered_set<std::string_view> user_ids_;
  std::unordered_set<std::string_view> emails_;
  std::unordered_set<std::string_view> facebook_ids_;
  std::unordered_set<std::string_view> team_ids_;
};

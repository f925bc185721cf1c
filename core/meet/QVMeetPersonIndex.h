// The people (and teams) of a set of participants or board members, by each
// key that makes two of them the same person: user id, e-mail, facebook id,
// and for teams the group id. One look-up answers "is any of them this one",
// so matching the members of a large board against a large meeting does not
// compare every pair. Empty keys are never kept and never match.
//
// Keys view the records they were read from, unchanged while the index and
// the keys are used: an index lives inside one pass over a meeting's rosters
// and members, and copies nothing. The keys sit in one open-addressed table
// whose room Clear keeps: an index refilled on every meeting tick allocates
// nothing once it has grown to the meeting's size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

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

  // Which of the four keys a key is: the same text as another kind of key
  // names nobody.
  enum Kind : uint8_t { kUserId, kEmail, kFacebookId, kTeamId, kKinds };
  // The hashes of one person's keys, worked out once for the look-ups of
  // many meeting ticks.
  struct Hashes {
    uint64_t of[kKinds] = {};
    uint8_t present = 0;  // bit k set: the key of kind k is not empty
  };
  static Hashes HashesOf(const Keys& keys);

  // Room for that many people without growing.
  void Reserve(size_t people);
  void Add(const Keys& keys);
  // Any kept person is the same as this one: a shared user id, e-mail or
  // facebook id, or both teams with the same group id.
  bool Matches(const Keys& keys) const;
  // The same for a board member whose keys' hashes are known: the member's
  // record is read only where a kept key has one of those hashes.
  bool Matches(const Hashes& hashes, const BoardUser* member_record) const;
  // Nobody kept: nothing matches.
  bool empty() const { return count_ == 0; }
  // Forgets everybody; the room stays.
  void Clear();

 private:
  struct Slot {
    std::string_view key;  // empty: a free slot
    uint64_t hash = 0;     // the kind in its two low bits
  };
  static uint64_t HashOf(Kind kind, std::string_view key);
  void Insert(Kind kind, std::string_view key);
  bool Contains(Kind kind, std::string_view key) const;
  // A kept key of that hash (the kind in its low bits) whose text is the
  // one text_of() gives, read only when a slot has the hash.
  template <class TextOf>
  bool Find(uint64_t hash, TextOf&& text_of) const;
  // A table of at least twice as many slots as keys.
  void Grow(size_t keys);

  std::vector<Slot> slots_;  // a power of two long, or empty
  size_t count_ = 0;
  // How many keys of each kind are kept: a kind nobody has is not looked up.
  size_t kind_counts_[kKinds] = {};
};

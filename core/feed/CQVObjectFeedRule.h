// Which activities of a board belong to the activity list of one of its
// objects of a kind: a board comment, a to-do, a signature document, a
// meeting or a transaction. An activity counts only with a type of the
// kind's set, and it names an object through the first element of a
// collection of its own snapshot: a comment made about a signature document,
// a meeting or a transaction names that object through its link; a reply
// names the comment it answers. The board's item manager walks the board's
// activities newest first with these rules (CQVBoardItemObjMgr); a flow
// tests a new activity with them.
//
// Plain rules over schema records; any thread.
#pragma once

#include <array>
#include <cstdint>

class ObjectFeed;

class CQVObjectFeedRule {
 public:
  enum Kind { kComment, kTodo, kSignature, kSession, kTransaction };

  // An object an activity names, by its sequence (0: none), and whether the
  // activity created it: the object's list ends there.
  struct Named {
    uint64_t sequence = 0;
    bool creation = false;
  };
  // At most two objects, each once; unused places name none.
  using NamedObjects = std::array<Named, 2>;

  static const CQVObjectFeedRule& Of(Kind kind);

  bool HasType(int type) const;
  // The objects of the kind that the activity names; none for a type
  // outside the kind's set.
  NamedObjects Names(const ObjectFeed& feed) const;
  // Whether the activity belongs to the list of the object of that sequence
  // (never for 0).
  bool Concerns(const ObjectFeed& feed, uint64_t sequence) const;
  // Whether a list ends at the first activity of the kind's types that is
  // older than its object (signature documents, meetings, transactions).
  bool StopsAtAge() const;

 private:
  explicit CQVObjectFeedRule(Kind kind) : kind_(kind) {}

  Kind kind_;
};

#include "core/feed/CQVObjectFeedRule.h"

#include "boarddef.pb.h"

namespace {

// The object a comment of the snapshot is made about, by its link field,
// and the object the snapshot carries itself, by its sequence.
template <class Record>
CQVObjectFeedRule::NamedObjects LinkedOrOwn(const Board& snapshot, uint64_t (BoardComment::*link)() const,
                                            const google::protobuf::RepeatedPtrField<Record>& own, bool creation) {
  CQVObjectFeedRule::NamedObjects named;
  if (!snapshot.comments().empty()) named[0] = {(snapshot.comments(0).*link)(), creation};
  if (!own.empty() && own.Get(0).sequence() != named[0].sequence) named[1] = {own.Get(0).sequence(), creation};
  return named;
}

}  // namespace

const CQVObjectFeedRule& CQVObjectFeedRule::Of(Kind kind) {
  static const CQVObjectFeedRule rules[] = {CQVObjectFeedRule(kComment), CQVObjectFeedRule(kTodo),
                                            CQVObjectFeedRule(kSignature), CQVObjectFeedRule(kSession),
                                            CQVObjectFeedRule(kTransaction)};
  return rules[kind];
}

bool CQVObjectFeedRule::HasType(int type) const {
  // A comment about the object, or its deletion, belongs to every kind but
  // the to-do's, whose comments have activities of their own.
  const bool comment = type == FEED_BOARD_COMMENT || type == FEED_BOARD_COMMENT_DELETE;
  switch (kind_) {
    case kComment:
      return comment;
    case kTodo:
      // A to-do's deletion is never one of its activities.
      return type >= FEED_TODO_CREATE && type <= FEED_TODO_DUE_DATE_ARRIVE && type != FEED_TODO_DELETE;
    case kSignature:
      return comment || type == FEED_SIGNATURE_STATUS_UPDATE || type == FEED_SIGNATURE_RENAME;
    case kSession:
      return comment || (type >= FEED_SESSION_SCHEDULE && type <= FEED_SESSION_RENAME);
    case kTransaction:
      return comment || type == FEED_TRANSACTION_CREATE || type == FEED_TRANSACTION_DELETE ||
             type == FEED_TRANSACTION_UPDATE || type == FEED_TRANSACTION_STEP_SUBMIT;
  }
  return false;
}

CQVObjectFeedRule::NamedObjects CQVObjectFeedRule::Names(const ObjectFeed& feed) const {
  NamedObjects named;
  const int type = feed.type();
  if (!HasType(type)) return named;
  const Board& snapshot = feed.board();
  switch (kind_) {
    case kComment:
      if (snapshot.comments().empty()) return named;
      // A reply names the comment it answers; a comment's own creation
      // names the comment itself, its deletion does not.
      named[0] = {snapshot.comments(0).original_comment(), false};
      if (type == FEED_BOARD_COMMENT && snapshot.comments(0).sequence() != named[0].sequence) {
        named[1] = {snapshot.comments(0).sequence(), true};
      }
      return named;
    case kTodo:
      if (!snapshot.todos().empty()) {
        named[0] = {snapshot.todos(0).sequence(),
                    type == FEED_TODO_CREATE || type == FEED_TODO_CREATE_WITH_RESOURCE};
      }
      return named;
    case kSignature:
      return LinkedOrOwn(snapshot, &BoardComment::original_signature, snapshot.signatures(), false);
    case kSession:
      return LinkedOrOwn(snapshot, &BoardComment::original_session, snapshot.sessions(), false);
    case kTransaction:
      return LinkedOrOwn(snapshot, &BoardComment::original_transaction, snapshot.transactions(),
                         type == FEED_TRANSACTION_CREATE);
  }
  return named;
}

bool CQVObjectFeedRule::Concerns(const ObjectFeed& feed, uint64_t sequence) const {
  if (sequence == 0) return false;
  for (const Named& named : Names(feed)) {
    if (named.sequence == sequence) return true;
  }
  return false;
}

bool CQVObjectFeedRule::StopsAtAge() const {
  return kind_ == kSignature || kind_ == kSession || kind_ == kTransaction;
}

// The activity types each kind of object lists, checked against every type
// the schema declares: one type too many or too few fails its row.
#include "core/feed/CQVObjectFeedRule.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "boarddef.pb.h"

namespace {

TEST(CQVObjectFeedRule, EachKindListsExactlyItsTypes) {
  // The two types that HasType accepts through its shared comment test; the comment kind lists
  // exactly these.
  const std::set<int> comments = {FEED_BOARD_COMMENT, FEED_BOARD_COMMENT_DELETE};
  // Takes the set by value, so every row merges the comment types into a copy of its own and the
  // shared set stays as it is.
  const auto with_comments = [&](std::set<int> types) {
    types.insert(comments.begin(), comments.end());
    return types;
  };
  // The expected sets are spelled out type by type, while the rule tests some of them as number
  // ranges. A type the schema later declares inside such a range therefore fails its row until it
  // is listed here or excluded in the rule. The to-do row goes without with_comments and without
  // FEED_TODO_DELETE, which lies outside its set.
  const struct {
    const char* name;
    CQVObjectFeedRule::Kind kind;
    std::set<int> types;
  } rows[] = {
      {"comment", CQVObjectFeedRule::kComment, comments},
      {"to-do", CQVObjectFeedRule::kTodo,
       {FEED_TODO_CREATE, FEED_TODO_CREATE_WITH_RESOURCE, FEED_TODO_UPDATE, FEED_TODO_ASSIGN, FEED_TODO_COMMENT,
        FEED_TODO_ATTACHMENT, FEED_TODO_DUE_DATE, FEED_TODO_COMPLETE, FEED_TODO_REOPEN, FEED_TODO_DUE_DATE_ARRIVE}},
      {"signature", CQVObjectFeedRule::kSignature,
       with_comments({FEED_SIGNATURE_STATUS_UPDATE, FEED_SIGNATURE_RENAME})},
      {"session", CQVObjectFeedRule::kSession,
       with_comments({FEED_SESSION_SCHEDULE, FEED_SESSION_RESCHEDULE, FEED_SESSION_START, FEED_SESSION_END,
                      FEED_SESSION_RECORDING_READY, FEED_SESSION_CANCEL, FEED_SESSION_RENAME})},
      {"transaction", CQVObjectFeedRule::kTransaction,
       with_comments({FEED_TRANSACTION_CREATE, FEED_TRANSACTION_DELETE, FEED_TRANSACTION_UPDATE,
                      FEED_TRANSACTION_STEP_SUBMIT})},
  };
  const google::protobuf::EnumDescriptor* declared = ObjectFeedType_descriptor();
  // Guards the loops below: with an empty or nearly empty enum they would pass while checking next
  // to nothing.
  ASSERT_GT(declared->value_count(), 60);
  for (const auto& row : rows) {
    const CQVObjectFeedRule& rule = CQVObjectFeedRule::Of(row.kind);
    for (int i = 0; i < declared->value_count(); ++i) {
      const int type = declared->value(i)->number();
      // Equality checks both directions, a type missing from the rule and one too many.
      EXPECT_EQ(rule.HasType(type), row.types.count(type) == 1) << row.name << ": " << declared->value(i)->name();
    }
  }
}

}  // namespace

/*
 * Checks how assignment texts pass a uint64 from one message field to others through a named `$`
 * variable. Each test owns one table, and calls to parseAssignments that share it see each other's
 * definitions and waiting uses. A use may come before its definition, even in another message, so
 * the order of calls decides what is written when.
 */
#include "core/reflection/CCacheProtoAssignments.h"

#include <gtest/gtest.h>

#include "boarddef.pb.h"
#include "core/reflection/CCacheProto.h"

namespace {

TEST(CCacheProtoAssignments, DefinitionThenUseWritesAtOnce) {
  CCacheProtoAssignments table;
  BoardSignature signature;
  signature.set_sequence(12);
  EXPECT_TRUE(CCacheProtoAssignments::parseAssignments(table, &signature, "$sig=sequence;original=$sig"));
  EXPECT_EQ(signature.original(), 12u);
}

TEST(CCacheProtoAssignments, UsesBeforeTheDefinitionAreDoneInOrderWhenItArrives) {
  CCacheProtoAssignments table;
  Board first;
  Board second;
  first.add_pages();
  // True is returned although both writes still wait for `$p`. The table writes into `first` and
  // `second` later, so they must outlive the wait.
  EXPECT_TRUE(CCacheProtoAssignments::parseAssignments(table, &first, "thumbnail=$p;pages[0].original=$p"));
  EXPECT_TRUE(CCacheProtoAssignments::parseAssignments(table, &second, "board_pdf=$p"));
  EXPECT_EQ(first.thumbnail(), 0u);

  BoardPage page;
  page.set_sequence(8);
  // False, because `page` itself gets no write; the 8 goes to the two boards parsed earlier.
  EXPECT_FALSE(CCacheProtoAssignments::parseAssignments(table, &page, "$p=sequence"));
  EXPECT_EQ(first.thumbnail(), 8u);
  EXPECT_EQ(first.pages(0).original(), 8u);
  EXPECT_EQ(second.board_pdf(), 8u);

  // A later definition changes later uses only.
  page.set_sequence(9);
  CCacheProtoAssignments::parseAssignments(table, &page, "$p=sequence");
  CCacheProtoAssignments::parseAssignments(table, &second, "thumbnail=$p");
  // The first definition used up the waiting writes, so 9 reaches only the use parsed after it.
  EXPECT_EQ(first.thumbnail(), 8u);
  EXPECT_EQ(second.thumbnail(), 9u);
}

TEST(CCacheProtoAssignments, DefinitionOnADottedUnsetFieldDefinesZero) {
  CCacheProtoAssignments table;
  Board board;
  board.add_pages();
  board.set_thumbnail(5);
  // The unset original reads as 0, which replaces the 5, so a skipped write would show.
  CCacheProtoAssignments::parseAssignments(table, &board, "$z=pages[0].original;thumbnail=$z");
  EXPECT_EQ(board.thumbnail(), 0u);
}

struct SyntaxCase {
  const char* text;
  const char* log;
};

class AssignmentSyntax : public testing::TestWithParam<SyntaxCase> {};

TEST_P(AssignmentSyntax, ErrorsThrowAfterEarlierItems) {
  CCacheProtoAssignments table;
  Board board;
  board.set_thumbnail(3);
  // Capture must start before the call, since the log line is written before the exception reaches
  // the test.
  testing::internal::CaptureStderr();
  EXPECT_THROW(CCacheProtoAssignments::parseAssignments(table, &board, GetParam().text),
               compare_revisioned_data_conflict);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), GetParam().log);
  EXPECT_EQ(board.board_pdf(), 3u);  // the first item took effect
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AssignmentSyntax,
    testing::Values(SyntaxCase{"$t=thumbnail;board_pdf=$t;no equals",
                               "CCacheProtoAssignments::parseAssignments, syntax error:no equals in Board\n"},
                    SyntaxCase{"$t=thumbnail;board_pdf=$t;a=b",
                               "CCacheProtoAssignments::parseAssignments, syntax error:a=b in Board\n"},
                    // A top-level definition needs a set field.
                    SyntaxCase{
                        "$t=thumbnail;board_pdf=$t;$u=total_size",
                        "CCacheProtoAssignments::parseAssignments, syntax error:$u=total_size in Board\n"}));

TEST(CCacheProtoAssignments, EmptyTextChangesNothing) {
  CCacheProtoAssignments table;
  Board board;
  EXPECT_FALSE(CCacheProtoAssignments::parseAssignments(table, &board, ""));
  // Empty pieces between semicolons are skipped, not reported as syntax errors.
  EXPECT_FALSE(CCacheProtoAssignments::parseAssignments(table, &board, ";;"));
  EXPECT_EQ(board.ByteSizeLong(), 0u);
}

}  // namespace

// The keyed merge of a local change over board content: records meet their
// match by sequence, else client uuid, at any depth; revisions stay.
#include "core/board/CQVContentMerge.h"

#include <gtest/gtest.h>

#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>

#include "boarddef.pb.h"
#include "testing/fakes/MakeTestBoard.h"

namespace {

// One row of the table: three boards in protobuf text format and the label the row runs under. A
// new behaviour of the merge is covered by adding a row, with no new test code.
struct MergeCase {
  // Becomes part of the test's name, so googletest needs it unique in the table and made of
  // letters, digits or underscores, without spaces or dashes.
  const char* name;
  const char* content;
  const char* change;
  // The whole board after the merge, untouched records and fields included, with list records in
  // their final order: matched ones keep their place and appended ones come last.
  const char* expected;
};

class CQVContentMergeCases : public testing::TestWithParam<MergeCase> {};

// Parses a row's content, merges its change in place and compares the outcome with the expected
// board, so a field lost or a record doubled at any depth fails the row.
TEST_P(CQVContentMergeCases, MergesByKey) {
  Board target = ParseTestBoard(GetParam().content);
  CQVContentMerge::MergeByKey(ParseTestBoard(GetParam().change), &target);
  const Board expected = ParseTestBoard(GetParam().expected);
  // Equals compares repeated fields by position, so a right record at the wrong index also fails.
  // The message prints the merged board, not the difference.
  EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(target, expected)) << target.DebugString();
}

// In ChangeMadeBeforeTheServerNumberedTheRecord the change has no sequence, which reads as 0, so
// the search by sequence is skipped and "T1" finds the record; sequence 5 stays because the change
// does not set it. In RevisionsStayTheServers a matched to-do keeps revision 7, while the new "N"
// arrives with its revision 3, because a record without a match is copied whole. In
// ListedValuesAreNotListedTwice element 2 is found among 1 and 2, so only 3 is added.
INSTANTIATE_TEST_SUITE_P(
    Table, CQVContentMergeCases,
    testing::Values(
        MergeCase{"RecordBySequenceInPlace",
                  R"(pages { sequence: 10 client_uuid: "P10" page_group: "F20" name: "a" } pages { sequence: 11 })",
                  R"(pages { sequence: 10 page_group: "F9" })",
                  R"(pages { sequence: 10 client_uuid: "P10" page_group: "F9" name: "a" } pages { sequence: 11 })"},
        MergeCase{"UnnumberedRecordByClientUuid", R"(todos { sequence: 0 client_uuid: "T1" name: "a" })",
                  R"(todos { client_uuid: "T1" is_completed: true })",
                  R"(todos { sequence: 0 client_uuid: "T1" name: "a" is_completed: true })"},
        MergeCase{"ChangeMadeBeforeTheServerNumberedTheRecord",
                  R"(todos { sequence: 5 client_uuid: "T1" name: "a" })", R"(todos { client_uuid: "T1" name: "b" })",
                  R"(todos { sequence: 5 client_uuid: "T1" name: "b" })"},
        // The board-owned reorder: one partial record per to-do, none appended.
        MergeCase{"ReorderTouchesOnlyTheOrder",
                  R"(todos { sequence: 1 name: "a" order_number: "1" }
                     todos { sequence: 2 name: "b" order_number: "2" }
                     todos { client_uuid: "T3" name: "c" order_number: "3" })",
                  R"(todos { sequence: 2 order_number: "0.5" } todos { client_uuid: "T3" order_number: "0.7" })",
                  R"(todos { sequence: 1 name: "a" order_number: "1" }
                     todos { sequence: 2 name: "b" order_number: "0.5" }
                     todos { client_uuid: "T3" name: "c" order_number: "0.7" })"},
        MergeCase{"NestedFoldersFilesAndPageComments",
                  R"(folders { sequence: 30 folders { sequence: 31 files { sequence: 40 name: "old" } } }
                     pages { sequence: 10 comments { sequence: 16 text: "x" } })",
                  R"(folders { sequence: 30 folders { sequence: 31 files { sequence: 40 name: "new" }
                                                                  files { client_uuid: "F-new" } } }
                     pages { sequence: 10 comments { sequence: 16 is_deleted: true } comments { client_uuid: "C" } })",
                  R"(folders { sequence: 30 folders { sequence: 31 files { sequence: 40 name: "new" }
                                                                  files { client_uuid: "F-new" } } }
                     pages { sequence: 10 comments { sequence: 16 text: "x" is_deleted: true }
                             comments { client_uuid: "C" } })"},
        MergeCase{"RevisionsStayTheServers",
                  R"(revision: 12 todos { sequence: 1 revision: 7 name: "a" })",
                  R"(revision: 0 todos { sequence: 1 revision: 0 name: "b" } todos { client_uuid: "N" revision: 3 })",
                  R"(revision: 12 todos { sequence: 1 revision: 7 name: "b" } todos { client_uuid: "N" revision: 3 })"},
        MergeCase{"SingularFieldsAndNewRecords", R"(name: "Plans" description: "d" users { sequence: 70 })",
                  R"(name: "Renamed" users { client_uuid: "M-new" })",
                  R"(name: "Renamed" description: "d" users { sequence: 70 } users { client_uuid: "M-new" })"},
        MergeCase{"RecordWithoutKeyIsAppended", R"(todos { name: "a" })", R"(todos { name: "b" })",
                  R"(todos { name: "a" } todos { name: "b" })"},
        MergeCase{"ListedValuesAreNotListedTwice",
                  R"(signatures { sequence: 5 signees { sequence: 6 elements: 1 elements: 2 } })",
                  R"(signatures { sequence: 5 signees { sequence: 6 elements: 2 elements: 3 } })",
                  R"(signatures { sequence: 5 signees { sequence: 6 elements: 1 elements: 2 elements: 3 } })"}),
    [](const testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

// Covers the early return of MergeByKey, which compares descriptors before reading a field.
TEST(CQVContentMerge, MessagesOfOtherTypesChangeNothing) {
  Board target = ParseTestBoard(R"(name: "Plans")");
  BoardTodo todo;
  // Board has a `name` too, so a merge that paired fields by name would show up in the target.
  todo.set_name("other");
  CQVContentMerge::MergeByKey(todo, &target);
  // The null target is tested before its descriptor is read; this call passes by returning without
  // a crash.
  CQVContentMerge::MergeByKey(todo, nullptr);
  EXPECT_EQ(target.name(), "Plans");
}

}  // namespace

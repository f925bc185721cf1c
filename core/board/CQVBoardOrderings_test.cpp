// The board's list orders: strict weak orders over to-dos, files and feeds,
// whatever the order texts hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include <google/protobuf/text_format.h>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/board/CQVBoardItemObjMgr.h"
#include "core/feed/CQVFeed.h"
#include "core/file/CQVFile.h"
#include "core/object/PBObject.h"
#include "core/workflow/CQVTodo.h"

namespace {

// Wraps the content in a cache object and builds a real board on it, so that the tests go through
// the board's own look-ups.
CQVBoardPtr MakeBoard(const Board& content) {
  auto holder = std::make_shared<PBObject>("board");
  CacheObject object;
  *object.mutable_board() = content;
  holder->SetObject(object, true);
  return std::make_shared<CQVBoard>(holder);
}

// Irreflexive, asymmetric, transitive, and incomparability transitive, over
// random triples of the items.
template <class Ptr>
void ExpectStrictWeakOrder(const std::vector<Ptr>& items, const std::function<bool(const Ptr&, const Ptr&)>& less) {
  // The fixed seed makes a failure come back on the next run.
  std::mt19937 random(7);
  // The list must not be empty, as size 0 minus 1 would wrap to the largest index.
  std::uniform_int_distribution<size_t> pick(0, items.size() - 1);
  // Two items are equivalent when neither comes before the other, which is how a sort sees a tie.
  const auto equivalent = [&](const Ptr& a, const Ptr& b) { return !less(a, b) && !less(b, a); };
  for (int round = 0; round < 20000; ++round) {
    // The three picks are independent and may hit the same item, so ties of an item with itself
    // are covered too.
    const Ptr& a = items[pick(random)];
    const Ptr& b = items[pick(random)];
    const Ptr& c = items[pick(random)];
    ASSERT_FALSE(less(a, a));
    ASSERT_FALSE(less(a, b) && less(b, a));
    // An implication written as "not the premise, or the conclusion": if a comes before b and b
    // before c, then a must come before c.
    ASSERT_TRUE(!(less(a, b) && less(b, c)) || less(a, c));
    // NaN would break this rule, being neither less than nor greater than any number: 1 and 2
    // would both tie with it but not with each other.
    ASSERT_TRUE(!(equivalent(a, b) && equivalent(b, c)) || equivalent(a, c));
  }
}

// Mixes equal numbers in different spellings, texts without a number, signs and spaces, and values
// that are not finite as a float, such as "1e40".
const char* const kOrderTexts[] = {"1", "1.0", "nan", "", " 2", "abc", "1e40", "-0", "0", "0.5", "-nan", "+3",
                                   "1,5", "inf", "-1"};

TEST(CQVBoardOrderings, TodoAndFileOrdersAreStrictWeakOrders) {
  Board content;
  content.set_id("B1");
  std::mt19937 random(11);
  for (uint64_t sequence = 1; sequence <= 60; ++sequence) {
    // The to-do and the file of one round share the order text but draw their creation times
    // separately.
    const char* text = kOrderTexts[random() % std::size(kOrderTexts)];
    BoardTodo* todo = content.add_todos();
    todo->set_sequence(sequence);
    todo->set_order_number(text);
    // With only three possible times many items tie on number and time, so the later fields of the
    // key are put to use.
    todo->set_created_time(random() % 3);
    BoardPageGroup* file = content.add_page_groups();
    file->set_sequence(sequence);
    file->set_order_number(text);
    file->set_created_time(random() % 3);
  }
  // Records made here, still without sequence.
  for (const char* uuid : {"L1", "L2"}) {
    content.add_todos()->set_client_uuid(uuid);
    content.add_page_groups()->set_client_uuid(uuid);
  }
  CQVBoardPtr board = MakeBoard(content);
  std::vector<CQVTodoPtr> todos;
  // 60 records with a sequence and two without; the local ones must be listed as well.
  ASSERT_EQ(board->GetSortedTodos(todos), 62u);
  EXPECT_TRUE(std::is_sorted(todos.begin(), todos.end(), CQVBoard::CompareTodoOrder));
  ExpectStrictWeakOrder<CQVTodoPtr>(todos, CQVBoard::CompareTodoOrder);

  std::vector<CQVFilePtr> files;
  for (const BoardPageGroup& record : content.page_groups()) {
    files.push_back(board->GetItemObjMgr()->GetFile(record.sequence(), record.client_uuid(), true));
    ASSERT_NE(files.back(), nullptr);
  }
  // The files are left in the order of the content, as the check needs no sorted input.
  ExpectStrictWeakOrder<CQVFilePtr>(files, CQVBoard::CompareFileOrder);
}

// Covers each step of the key in turn: the number, then the creation time, then the sequence.
TEST(CQVBoardOrderings, TodosGoByNumberThenCreationThenKey) {
  Board content;
  google::protobuf::TextFormat::ParseFromString(R"(
    id: "B1"
    todos { sequence: 1 order_number: "2" created_time: 1 }
    todos { sequence: 2 order_number: "1.0" created_time: 9 }
    todos { sequence: 3 order_number: "1" created_time: 5 }
    todos { sequence: 4 order_number: "" created_time: 7 }
    todos { sequence: 5 order_number: "nan" created_time: 3 }
    todos { sequence: 6 order_number: "1" created_time: 5 }
    todos { client_uuid: "L" order_number: "1" created_time: 5 }
  )", &content);
  CQVBoardPtr board = MakeBoard(content);
  std::vector<CQVTodoPtr> todos;
  board->GetSortedTodos(todos);
  std::vector<std::string> keys;
  for (const CQVTodoPtr& todo : todos) {
    // The local to-do has sequence 0, so it is shown by its client uuid "L".
    keys.push_back(todo->GetRecordSequence() ? std::to_string(todo->GetRecordSequence()) : todo->GetRecordClientUuid());
  }
  // No number and NaN count as 0; "1" and "1.0" are the same number.
  EXPECT_EQ(keys, (std::vector<std::string>{"5", "4", "L", "3", "6", "2", "1"}));
}

TEST(CQVBoardOrderings, OrderTextsReadAsNumbers) {
  struct Case {
    const char* text;
    float number;
  } cases[] = {{"1.5", 1.5f}, {" 2.25x", 2.25f}, {"+3", 3}, {"", 0}, {"abc", 0},
               {"nan", 0},    {"-1", -1},         {"1,5", 1}, {"1e400", 0}};
  // Exact comparison is fine here, since the expected values, 1.5 and 2.25 among them, have an
  // exact float form.
  for (const Case& c : cases) EXPECT_EQ(CQVBoard::ReadOrderNumber(c.text), c.number) << c.text;
}

// Feeds 2 and 3 share a time, so their order shows whether the sequence breaks the tie in both
// directions.
TEST(CQVBoardOrderings, FeedsByTimeThenSequenceBothWays) {
  Board content;
  google::protobuf::TextFormat::ParseFromString(R"(
    id: "B1"
    feeds { sequence: 1 type: FEED_BOARD_CREATE created_time: 20 }
    feeds { sequence: 2 type: FEED_BOARD_CREATE created_time: 10 }
    feeds { sequence: 3 type: FEED_BOARD_CREATE created_time: 10 }
  )", &content);
  CQVBoardPtr board = MakeBoard(content);
  std::vector<CQVFeedPtr> feeds;
  for (uint64_t sequence : {1, 2, 3}) feeds.push_back(board->GetFeed(sequence, "", true));
  std::sort(feeds.begin(), feeds.end(), CQVBoard::CompareFeedTimeAscending);
  // Time 10 comes before 20, and of the two at 10 the lower sequence goes first.
  EXPECT_EQ(std::vector<uint64_t>({feeds[0]->GetSequence(), feeds[1]->GetSequence(), feeds[2]->GetSequence()}),
            std::vector<uint64_t>({2, 3, 1}));
  std::sort(feeds.begin(), feeds.end(), CQVBoard::CompareFeedTimeDescending);
  // The exact reverse of the list above, the tied pair included: 3 now comes before 2.
  EXPECT_EQ(std::vector<uint64_t>({feeds[0]->GetSequence(), feeds[1]->GetSequence(), feeds[2]->GetSequence()}),
            std::vector<uint64_t>({1, 3, 2}));
}

}  // namespace

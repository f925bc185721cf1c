// Sorted insertion: where an object goes, and that the list stays sorted.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "app/popup/QVSortInsert.h"

namespace {

// Compares rather than subtracts, so that no pair of ints can overflow.
int Numeric(int a, int b) { return a < b ? -1 : a > b ? 1 : 0; }

TEST(QVSortInsertPlaces, IndexOfEachInsertion) {
  const struct {
    std::vector<int> list;
    int object;
    size_t index;
  } cases[] = {
      {{1, 3, 5, 7}, 5, 3},  // after the equal one
      {{}, 4, 0},
      {{1, 3, 5, 7}, 0, 0},
      {{1, 3, 5, 7}, 9, 4},
      {{2, 2, 2}, 2, 3},
      {{1, 3, 5, 7}, 4, 2},
  };
  for (const auto& c : cases) {
    // The case is const and insertObject changes its list in place, so each case works on a copy.
    std::vector<int> list = c.list;
    EXPECT_EQ(QVSortInsert::insertObject(list, c.object, Numeric), c.index) << c.object;
    EXPECT_EQ(list[c.index], c.object);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
  }
}

TEST(QVSortInsertPlaces, EqualObjectsKeepTheirArrivalOrder) {
  std::vector<std::pair<int, std::string>> list;
  const auto byKey = [](const auto& a, const auto& b) { return Numeric(a.first, b.first); };
  for (const auto& item : {std::pair<int, std::string>{2, "a"}, {1, "b"}, {2, "c"}, {1, "d"}, {3, "e"}, {2, "f"}}) {
    QVSortInsert::insertObject(list, item, byKey);
  }
  std::string order;
  for (const auto& item : list) order += item.second;
  // Key 1 arrived as b, d, key 2 as a, c, f and key 3 as e. Placing a new object before its equals
  // would give dbfcae instead.
  EXPECT_EQ(order, "bdacfe");
}

}  // namespace

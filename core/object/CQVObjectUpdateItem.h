// What one merge of server data did to a list of item objects. T is the
// shared pointer of an item class; each list keeps the order of appending.
#pragma once

#include <vector>

template <class T>
struct CQVObjectUpdateItem {
  bool Empty() const { return newItems.empty() && updatedItems.empty() && deletedItems.empty(); }

  std::vector<T> newItems;
  std::vector<T> updatedItems;
  std::vector<T> deletedItems;
};

// Inserts into a list kept sorted by a comparator, after any equal elements,
// by binary search. Main thread (no lock).
#pragma once

#include <cstddef>
#include <vector>

class QVSortInsert {
 public:
  // compare(existing, inserted) answers -1, 0 or 1 (ascending, same,
  // descending); the index the object went to.
  template <typename T, typename Compare>
  static size_t insertObject(std::vector<T>& list, T object, Compare compare) {
    size_t low = 0;
    size_t high = list.size();
    while (low < high) {
      const size_t middle = (low + high) / 2;
      if (compare(list[middle], object) > 0) {
        high = middle;
      } else {
        low = middle + 1;
      }
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(low), std::move(object));
    return low;
  }
};

// Look-up of an element of a repeated schema field by its server sequence.
// The field holds the elements the server acknowledged, in ascending order of
// `sequence`, followed by elements created locally whose sequence is still 0.
#pragma once

#include <google/protobuf/repeated_field.h>

#include <cstdint>
#include <string>

class CProtoBase {
 public:
  // The element with that sequence, or null (also for an empty field and for
  // sequence 0). T is a generated message with a uint64 `sequence`.
  template <class T>
  static const T* GetObjectFromRepeatedObjects(const google::protobuf::RepeatedPtrField<T>& objects,
                                               uint64_t sequence) {
    const int index = GetObjectIndexFromRepeatedObjects(objects, sequence);
    return index < 0 ? nullptr : &objects.Get(index);
  }

  // The index of that element, or -1.
  template <class T>
  static int GetObjectIndexFromRepeatedObjects(const google::protobuf::RepeatedPtrField<T>& objects,
                                               uint64_t sequence) {
    // The trailing unacknowledged elements are outside the sorted range.
    int high = objects.size() - 1;
    while (high >= 0 && objects.Get(high).sequence() == 0) --high;
    int low = 0;
    while (low <= high) {
      int middle = low + (high - low) / 2;
      uint64_t found = objects.Get(middle).sequence();
      if (found < sequence) {
        low = middle + 1;
      } else if (found == sequence) {
        return middle;
      } else {
        high = middle - 1;
      }
    }
    return -1;
  }

  // The last element whose text field (read by the accessor, client_uuid for
  // example) equals the key byte for byte; null for an empty key or no match.
  template <class T>
  static const T* GetObjectFromRepeatedObjectsByKey(const google::protobuf::RepeatedPtrField<T>& objects,
                                                    const std::string& key,
                                                    const std::string& (T::*accessor)() const) {
    if (key.empty()) return nullptr;
    for (int i = objects.size() - 1; i >= 0; --i) {
      if ((objects.Get(i).*accessor)() == key) return &objects.Get(i);
    }
    return nullptr;
  }
};

/*
 * Checks that a counted object is deleted with its last reference and not before, on one thread
 * and on many, and that the byte buffer built on it copies its source or starts zeroed. Probe
 * reports its destruction through a counter the test owns, since the object cannot be asked once
 * it is gone.
 */
#include "base/CQVObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "base/CQVBinaryData.h"

namespace {

class Probe : public CQVObject {
 public:
  explicit Probe(std::atomic<int>& deleted) : deleted_(deleted) {}

 protected:
  ~Probe() override { ++deleted_; }

 private:
  std::atomic<int>& deleted_;
};

TEST(CQVObjectTest, ReleaseDeletesWithTheLastReference) {
  std::atomic<int> deleted = 0;
  auto* object = new Probe(deleted);
  object->Retain();
  object->Release();
  EXPECT_EQ(deleted, 0);
  object->Release();
  EXPECT_EQ(deleted, 1);
}

TEST(CQVObjectTest, ReferencesTakenAndDroppedOnManyThreadsDeleteOnce) {
  std::atomic<int> deleted = 0;
  auto* object = new Probe(deleted);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // Taken before the thread exists, so the thread's closing Release drops a reference of its
    // own; the creator's reference keeps the object alive until after the joins.
    object->Retain();
    threads.emplace_back([object] {
      for (int i = 0; i < 5000; ++i) {
        object->Retain();
        object->Release();
      }
      object->Release();
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(deleted, 0);
  object->Release();
  EXPECT_EQ(deleted, 1);
}

TEST(CQVBinaryDataTest, CopiesTheSourceOrStartsZeroed) {
  struct Case {
    const char* source;
    uint32_t length;
    const char* expected;  // null: no buffer at all
  };
  const Case cases[] = {
      {"abc", 3, "abc"}, {nullptr, 4, "\0\0\0\0"}, {nullptr, 0, nullptr}, {"abc", 0, nullptr}};
  for (const Case& c : cases) {
    auto* data = new CQVBinaryData(c.source, c.length);
    EXPECT_EQ(data->m_nLength, c.length);
    if (c.expected) {
      ASSERT_NE(data->m_pData, nullptr);
      // Compared by length: the zeroed buffer's four null bytes would look empty to a string
      // comparison.
      EXPECT_EQ(std::memcmp(data->m_pData, c.expected, c.length), 0);
    } else {
      EXPECT_EQ(data->m_pData, nullptr);
    }
    data->Release();
  }
}

}  // namespace

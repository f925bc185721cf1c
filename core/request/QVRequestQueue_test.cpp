/*
 * Checks which calls remove items and which clear the in-flight flag. Each row of the case table
 * starts from the queue a, b, c with its head in flight, applies one operation, and compares the
 * flag and the sequences left. Two smaller tests cover an item without request and an empty queue.
 */
#include "core/request/QVRequestQueue.h"

#include <gtest/gtest.h>

#include <vector>

#include "boarddef.pb.h"

namespace {

RequestQueueItem Item(const std::string& sequence) {
  RequestQueueItem item;
  item.request = std::make_shared<ClientRequest>();
  item.request->set_sequence(sequence);
  return item;
}

// Takes the queue by value, so draining the copy leaves the caller's queue whole. The loop ends
// because each round removes the head by its own sequence; an item with an empty sequence would be
// refused by RemoveHead and keep it running forever.
std::vector<std::string> Sequences(QVRequestQueue queue) {
  std::vector<std::string> sequences;
  while (const RequestQueueItem* head = queue.Head()) {
    sequences.push_back(head->request->sequence());
    queue.RemoveHead(head->request->sequence());
  }
  return sequences;
}

TEST(QVRequestQueue, AnItemWithoutRequestIsRefused) {
  QVRequestQueue queue;
  EXPECT_FALSE(queue.Append(RequestQueueItem()));
  EXPECT_TRUE(queue.empty());
}

TEST(QVRequestQueue, RemovalsAndRollbacksOfTheHeadAndOfOthers) {
  enum Op { kRemoveHead, kRemoveAny, kRollback };
  struct Case {
    Op op;
    std::string sequence;
    std::vector<std::string> left;
    bool in_flight_after;
  } cases[] = {
      {kRemoveHead, "a", {"b", "c"}, false},
      // Another sequence than the head's: logged, the head goes again.
      {kRemoveHead, "b", {"a", "b", "c"}, false},
      {kRemoveHead, "", {"a", "b", "c"}, false},
      {kRollback, "a", {"a", "b", "c"}, false},
      {kRollback, "b", {"a", "b", "c"}, false},
      {kRemoveAny, "a", {"b", "c"}, false},
      // A cancelled later item: the head stays in flight, so it is not sent twice.
      {kRemoveAny, "b", {"a", "c"}, true},
      {kRemoveAny, "x", {"a", "b", "c"}, true},
      {kRemoveAny, "", {"a", "b", "c"}, true},
  };
  for (const Case& c : cases) {
    // The operation is printed as its number, so a failure under "1 b" means kRemoveAny of "b".
    SCOPED_TRACE(std::to_string(c.op) + " " + c.sequence);
    QVRequestQueue queue;
    for (const char* sequence : {"a", "b", "c"}) ASSERT_TRUE(queue.Append(Item(sequence)));
    queue.SetInFlight();
    switch (c.op) {
      case kRemoveHead:
        queue.RemoveHead(c.sequence);
        break;
      case kRemoveAny:
        queue.RemoveAny(c.sequence);
        break;
      case kRollback:
        queue.Rollback(c.sequence);
        break;
    }
    EXPECT_EQ(queue.InFlight(), c.in_flight_after);
    EXPECT_EQ(Sequences(queue), c.left);
  }
}

TEST(QVRequestQueue, RemovalsFromAnEmptyQueueOnlyClearInFlight) {
  QVRequestQueue queue;
  queue.SetInFlight();
  queue.RemoveHead("a");
  EXPECT_FALSE(queue.InFlight());
  // Set again because RemoveHead has just cleared it; otherwise the check after Rollback would
  // pass without Rollback doing anything.
  queue.SetInFlight();
  queue.Rollback("a");
  EXPECT_FALSE(queue.InFlight());
  EXPECT_TRUE(queue.empty());
}

}  // namespace

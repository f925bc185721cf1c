/*
 * Checks that the owner can enter again, that the lock is free only after the matching number of
 * leaves, and that nested scopes on several threads exclude each other.
 */
#include "base/CriticalSectionLock.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Whether another thread could take the lock right now.
bool FreeForOthers(CriticalSectionLock& lock) {
  bool taken = false;
  // Asked on a second thread because a recursive mutex lets its owner's trylock succeed.
  std::thread([&] {
    if (pthread_mutex_trylock(lock.GetMutexType()) == 0) {
      taken = true;
      pthread_mutex_unlock(lock.GetMutexType());
    }
  }).join();
  return taken;
}

TEST(CriticalSectionLockTest, OwnerEntersAgainAndReleasesOnLastLeave) {
  CriticalSectionLock lock;
  lock.Enter();
  lock.Enter();
  EXPECT_FALSE(FreeForOthers(lock));
  lock.Leave();
  EXPECT_FALSE(FreeForOthers(lock));
  lock.Leave();
  EXPECT_TRUE(FreeForOthers(lock));
}

TEST(CriticalSectionLockTest, ScopesExcludeEachOther) {
  CriticalSectionLock lock;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        CriticalSectionScope scope(lock);
        CriticalSectionScope again(lock);
        // A plain long, guarded by the lock alone: a lost update would leave less than 4 * 20000 =
        // 80000.
        counter = counter + 1;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(counter, 80000);
}

}  // namespace

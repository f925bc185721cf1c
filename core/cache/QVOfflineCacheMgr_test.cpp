/*
 * Checks the replace, reject and remove rules of the two maps on local caches, then that releasing
 * the singleton drops what it held. The first two tests share no state, while the last one uses
 * the process-wide instance and so has to release it before it ends.
 */
#include "core/cache/QVOfflineCacheMgr.h"

#include <gtest/gtest.h>

#include "core/object/Singleton.h"

namespace {

TEST(QVOfflineCacheMgr, LocalPathsReplaceAndNeverStoreEmptyKeysOrPaths) {
  QVOfflineCacheMgr cache;
  cache.SetLocalResourcePath("P1", "/tmp/a.png");
  cache.SetLocalResourcePath("P1", "/tmp/b.png");
  cache.SetLocalResourcePath("", "/tmp/c.png");
  cache.SetLocalResourcePath("P2", "");
  EXPECT_EQ(cache.GetLocalResourcePath("P1"), "/tmp/b.png");
  EXPECT_EQ(cache.GetLocalResourcePath("P2"), "");
  EXPECT_EQ(cache.GetLocalResourcePath(""), "");
  // P9 has no entry, so nothing may go, although the path given is the one recorded for P1.
  cache.RemoveLocalResourcePath("P9", "/tmp/b.png");
  EXPECT_EQ(cache.GetLocalResourcePath("P1"), "/tmp/b.png");
  // The end of the first path's upload leaves the later one.
  cache.RemoveLocalResourcePath("P1", "/tmp/a.png");
  EXPECT_EQ(cache.GetLocalResourcePath("P1"), "/tmp/b.png");
  cache.RemoveLocalResourcePath("P1", "/tmp/b.png");
  EXPECT_EQ(cache.GetLocalResourcePath("P1"), "");
}

TEST(QVOfflineCacheMgr, ClearedBadgesComeOutInBoardIdOrder) {
  QVOfflineCacheMgr cache;
  cache.SetClearedUnreadBadge("B2", "r2");
  // B1 is added after B2, so getting it first below shows that the order comes from the ids and
  // not from the order of the calls.
  cache.SetClearedUnreadBadge("B1", "r1");
  cache.SetClearedUnreadBadge("B3", "");
  cache.SetClearedUnreadBadge("", "r4");
  EXPECT_TRUE(cache.IsUnreadBadgeCleared("B2"));
  EXPECT_FALSE(cache.IsUnreadBadgeCleared("B3"));
  EXPECT_FALSE(cache.IsUnreadBadgeCleared(""));
  EXPECT_EQ(cache.GetFirstClearedUnreadBadge(), std::make_pair(std::string("B1"), std::string("r1")));
  cache.RemoveClearedUnreadBadge("B1");
  EXPECT_EQ(cache.GetFirstClearedUnreadBadge(), std::make_pair(std::string("B2"), std::string("r2")));
  cache.RemoveClearedUnreadBadge("B2");
  EXPECT_EQ(cache.GetFirstClearedUnreadBadge(), std::make_pair(std::string(), std::string()));
}

TEST(QVOfflineCacheMgr, ANewInstanceRemembersNothing) {
  quorvel::Singleton<QVOfflineCacheMgr>::Create()->SetLocalResourcePath("P1", "/tmp/a.png");
  quorvel::Singleton<QVOfflineCacheMgr>::Release();
  // Create() after Release() has to build a fresh object; an old one would still answer with
  // /tmp/a.png.
  EXPECT_EQ(quorvel::Singleton<QVOfflineCacheMgr>::Create()->GetLocalResourcePath("P1"), "");
  quorvel::Singleton<QVOfflineCacheMgr>::Release();
}

}  // namespace

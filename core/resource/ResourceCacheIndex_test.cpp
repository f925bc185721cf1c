/*
 * Checks the index against real files: what Save writes, when it holds back, and what Load makes
 * of a missing or broken file. Each test gets a folder named after itself, emptied first, so
 * results of an earlier run do not leak in. QV_TEST_HOME must be set, as the folder's path is
 * built from it.
 */
#include "core/resource/ResourceCacheIndex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

ResourceCacheIndex::ItemPtr Item(const std::string& key) {
  auto item = std::make_shared<ResourceItem>();
  item->set_hash(key);
  // An arbitrary length that a test can look for after a reload.
  item->set_content_length(7);
  return item;
}

class ResourceCacheIndexTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::string(getenv("QV_TEST_HOME")) + "/index-" +
              testing::UnitTest::GetInstance()->current_test_info()->name();
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    path_ = folder_ + "/resources.pb";
  }
  // What the file holds, read back by the schema's own parser.
  Resources Stored() {
    Resources stored;
    std::ifstream in(path_, std::ios::binary);
    EXPECT_TRUE(stored.ParseFromIstream(&in));
    return stored;
  }
  std::string folder_, path_;
};

TEST_F(ResourceCacheIndexTest, ChangesAreWrittenWholeInKeyOrderAndPrivate) {
  ResourceCacheIndex index;
  index.Load(path_);
  index.Add(Item("b"));
  index.Add(Item("a"));
  // The second "a" replaces the first, hence two stored entries and not three.
  index.Add(Item("a"));
  ASSERT_TRUE(index.Save());
  const Resources stored = Stored();
  ASSERT_EQ(stored.resources_size(), 2);
  EXPECT_EQ(stored.resources(0).hash(), "a");
  EXPECT_EQ(stored.resources(1).hash(), "b");
  struct stat status {};
  ASSERT_EQ(::stat(path_.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // The rename has used up the temporary file.
  EXPECT_FALSE(std::filesystem::exists(path_ + ".tmp"));

  ResourceCacheIndex again;
  again.Load(path_);
  EXPECT_EQ(again.Size(), 2u);
  EXPECT_EQ(again.Get("b")->content_length(), 7u);
}

TEST_F(ResourceCacheIndexTest, AccessTimesWaitForABatchOrAForcedSave) {
  ResourceCacheIndex index;
  index.Load(path_);
  index.Add(Item("k"));
  ASSERT_TRUE(index.Save());
  // With the file gone, any write shows up as the file coming back.
  std::filesystem::remove(path_);
  index.UpdateAccessedTime(index.Get("k"));
  // True here means nothing was due: the last write was a moment ago, well inside the 60 seconds.
  ASSERT_TRUE(index.Save());
  EXPECT_FALSE(std::filesystem::exists(path_)) << "a cache hit alone rewrote the index";
  ASSERT_TRUE(index.Save(true));
  EXPECT_GT(Stored().resources(0).accessed_time(), 0u);
}

TEST_F(ResourceCacheIndexTest, AFileThatDoesNotParseLeavesTheIndexEmpty) {
  std::ofstream(path_, std::ios::binary) << "\xff\xff\xff not a message";
  ResourceCacheIndex index;
  // Added before the load to show that Load drops what was in memory even when the file is
  // unreadable.
  index.Add(Item("earlier"));
  index.Load(path_);
  EXPECT_EQ(index.Size(), 0u);
  index.Add(Item("x"));
  ASSERT_TRUE(index.Save());
  EXPECT_EQ(Stored().resources_size(), 1);
}

TEST_F(ResourceCacheIndexTest, AFailedWriteStaysMarkedForTheNextSave) {
  ResourceCacheIndex index;
  // The folder does not exist, so Load finds no file and the save cannot open its temporary file.
  index.Load(folder_ + "/missing/resources.pb");
  index.Add(Item("x"));
  EXPECT_FALSE(index.Save());
  std::filesystem::create_directories(folder_ + "/missing");
  // Succeeds without another Add, which shows that the failed save left the change marked.
  EXPECT_TRUE(index.Save());
  EXPECT_TRUE(std::filesystem::exists(folder_ + "/missing/resources.pb"));
}

// The owner's save timer is armed by these calls and sleeps otherwise: every
// change calls the handler, reads and saves do not, and the index says whether
// anything is left to write (an access time included, until it is written).
TEST_F(ResourceCacheIndexTest, ChangesCallTheHandlerAndStayUnsavedUntilWritten) {
  ResourceCacheIndex index;
  int calls = 0;
  index.SetChangeHandler([&] { ++calls; });
  index.Load(path_);
  // Load sets the path but counts as no change, so the handler stays silent too.
  EXPECT_FALSE(index.HasUnsaved());
  index.Add(Item("k"));
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(index.HasUnsaved());
  index.Get("k");
  ASSERT_TRUE(index.Save());
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(index.HasUnsaved());

  index.UpdateAccessedTime(index.Get("k"));
  EXPECT_EQ(calls, 2);
  // Returns true though the access time is held back, so the flag checked next must survive this
  // call.
  ASSERT_TRUE(index.Save());
  EXPECT_TRUE(index.HasUnsaved()) << "an access time not yet due was forgotten";
  ASSERT_TRUE(index.Save(true));
  EXPECT_FALSE(index.HasUnsaved());

  // This item was never added, so no entry is erased and the handler is not called.
  index.Remove(Item("absent"));
  EXPECT_EQ(calls, 2) << "removing nothing is no change";
  index.Remove(index.Get("k"));
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(index.HasUnsaved());
}

}  // namespace

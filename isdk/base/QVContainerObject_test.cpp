/*
 * Tests the defaults of QVContainerObject through a minimal subclass. Container stubs the pure
 * virtual methods and records what it sees when asked to recompute its view; Board overrides one
 * kind query. The tests read those records after changing the local-only flag.
 */
#include "base/QVContainerObject.h"

#include <gtest/gtest.h>

#include "boarddef.pb.h"

namespace {

class Container : public QVContainerObject {
 public:
  long HandleSdkRequest(JsonRequestParameters, JsonValuePtr&, JsonValuePtr&) override { return 0; }
  long HandleRetrieveObjectListRequest(JsonRequestParameters, JsonValuePtr&, JsonValuePtr&) override {
    return 0;
  }
  CQVVariant GetProperty(const std::string&, const std::string&, const std::string&, const std::string&,
                         long&) override {
    return CQVVariant();
  }
  // Called from SetLocalOnly. Taking the count inside the call, not after it, shows whether the
  // offline changes were already gone when the view was recomputed.
  void UpdateCurrentObject() override {
    ++updates;
    offline_changes_seen = m_OfflineChanges.size();
  }
  void OnClientResponse(ClientResponsePtr&, ClientRequestPtr&, CQVResponseTagPtr&) override {}
  uint64_t GetRevision() override { return 0; }
  void Reset() override {}
  const std::string& GetObjectId() override { return id; }

  std::string id = "container";
  int updates = 0;
  size_t offline_changes_seen = 0;
};

class Board : public Container {
 public:
  bool IsBoard() override { return true; }
};

TEST(QVContainerObject, KindsDefaultToNone) {
  Container plain;
  Board board;
  // Base pointers make the calls virtual, as they are for real callers.
  QVContainerObject* objects[] = {&plain, &board};
  EXPECT_FALSE(objects[0]->IsBoard());
  EXPECT_TRUE(objects[1]->IsBoard());
  for (QVContainerObject* object : objects) {
    EXPECT_FALSE(object->IsUser());
    EXPECT_FALSE(object->IsGroup());
    EXPECT_EQ(object->GetPBObject(), nullptr);
  }
}

TEST(QVContainerObject, SetLocalOnlyDropsOfflineChangesOncePerChange) {
  Container container;
  // One queued change gives SetLocalOnly something to drop; without it the count of 0 below would
  // prove nothing.
  container.AddOfflineChange(std::make_shared<CacheObject>(), "r1");
  EXPECT_TRUE(container.SetLocalOnly(true));
  EXPECT_EQ(container.updates, 1);
  EXPECT_EQ(container.offline_changes_seen, 0u);
  EXPECT_TRUE(container.IsLocalOnly());
  // Setting the same value again returns early, so the update count stays at 1.
  EXPECT_FALSE(container.SetLocalOnly(true));
  EXPECT_EQ(container.updates, 1);
  EXPECT_TRUE(container.SetLocalOnly(false));
}

}  // namespace

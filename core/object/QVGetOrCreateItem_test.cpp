#include "core/object/QVGetOrCreateItem.h"

#include <gtest/gtest.h>

#include "testing/fakes/FakeContainer.h"
#include "testing/fakes/FakeItemObject.h"

namespace {

using qvtest::FakeItemObject;
using qvtest::FakePage;

class GetOrCreateTest : public testing::Test {
 protected:
  // Builds an item with the keys asked for, as a record of the content would
  // give them; null when `exists` says there is no such record.
  std::shared_ptr<FakeItemObject> Get(uint64_t sequence, const std::string& client_uuid) {
    return qvkit::GetOrCreateItem<FakeItemObject>(*board_, sequence, client_uuid, [&] {
      ++built_;
      return exists_ ? std::make_shared<FakeItemObject>("", sequence, client_uuid) : nullptr;
    });
  }

  std::shared_ptr<qvtest::FakeContainer> board_ = std::make_shared<qvtest::FakeContainer>();
  bool exists_ = true;
  int built_ = 0;
};

TEST_F(GetOrCreateTest, BuiltOnceThenFoundBySequenceOrClientUuid) {
  std::shared_ptr<FakeItemObject> by_sequence = Get(7, "u7");
  ASSERT_NE(by_sequence, nullptr);
  EXPECT_EQ(by_sequence->GetId(), "00000000-0000-0000-0000-000000000007");
  EXPECT_EQ(Get(7, ""), by_sequence);
  EXPECT_EQ(board_->GetItemObject(by_sequence->GetId()), by_sequence);

  // Made on this client: known by its client uuid, also once the server's
  // sequence is known.
  std::shared_ptr<FakeItemObject> local = Get(0, "u8");
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(local->GetId(), "u8");
  EXPECT_EQ(Get(8, "u8"), local);
  EXPECT_EQ(built_, 2);
}

TEST_F(GetOrCreateTest, NothingWithoutKeysOrRecord) {
  EXPECT_EQ(Get(0, ""), nullptr);
  EXPECT_EQ(built_, 0);
  exists_ = false;
  EXPECT_EQ(Get(9, ""), nullptr);
  EXPECT_EQ(Get(9, ""), nullptr);
  EXPECT_EQ(built_, 2);
}

TEST_F(GetOrCreateTest, AnItemOfAnotherClassUnderTheKeyIsLeftAlone) {
  auto page = std::make_shared<FakePage>("", nullptr);
  board_->SaveItemObject(page, "00000000-0000-0000-0000-000000000005");
  EXPECT_EQ(qvkit::GetOrCreateItem<qvtest::FakeUserBoard>(
                *board_, 5, "", [] { return std::shared_ptr<qvtest::FakeUserBoard>(); }),
            nullptr);
  EXPECT_EQ(board_->GetItemObject("00000000-0000-0000-0000-000000000005"), page);
}

}  // namespace

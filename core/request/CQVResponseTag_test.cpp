/*
 * Exercises the three keyed stores of the tag and its weak owner link, each test on a fresh tag
 * and through the public methods alone.
 */
#include "core/request/CQVResponseTag.h"

#include <gtest/gtest.h>

#include "testing/fakes/FakeItemObject.h"

namespace {

TEST(CQVResponseTag, SetVariantKeepsTheLastValueAndIgnoresTheEmptyKey) {
  CQVResponseTag tag;
  tag.SetVariant("", CQVVariant(std::string("x")));
  EXPECT_FALSE(tag.HasVariant(""));
  EXPECT_EQ(tag.GetVariant("").m_nType, VARIANT_TYPE_EMPTY);

  EXPECT_FALSE(tag.HasVariant("item"));
  EXPECT_EQ(tag.GetVariant("item").m_nType, VARIANT_TYPE_EMPTY);
  tag.SetVariant("item", CQVVariant(std::string("first")));
  // The assignment replaces the whole entry, so the type changes from string to uint64 along with
  // the value.
  tag.SetVariant("item", CQVVariant(uint64_t{7}));
  EXPECT_TRUE(tag.HasVariant("item"));
  EXPECT_EQ(tag.GetVariant("item"), CQVVariant(uint64_t{7}));
}

TEST(CQVResponseTag, VariantListsAreReplacedAndAnEmptyListIsKept) {
  CQVResponseTag tag;
  tag.SetVariantList("", {CQVVariant(true)});
  EXPECT_TRUE(tag.GetVariantList("").empty());

  tag.SetVariantList("files", {CQVVariant(std::string("a")), CQVVariant(std::string("b"))});
  tag.SetVariantList("files", {CQVVariant(std::string("c"))});
  // Size 1 shows that the second call replaced the two elements instead of appending to them. A
  // failed ASSERT leaves the test here, before index 0 is read from a list that may be empty.
  ASSERT_EQ(tag.GetVariantList("files").size(), 1u);
  EXPECT_EQ(tag.GetVariantList("files")[0], CQVVariant(std::string("c")));

  tag.SetVariantList("folders", {});
  EXPECT_TRUE(tag.GetVariantList("folders").empty());
  EXPECT_TRUE(tag.GetVariantList("absent").empty());
}

TEST(CQVResponseTag, StringListMapsAreStoredByName) {
  CQVResponseTag tag;
  tag.SetStringListMap("", {{"k", {CQVVariant(true)}}});
  EXPECT_TRUE(tag.GetStringListMap("").empty());
  tag.SetStringListMap("orgs", {{"org1", {CQVVariant(std::string("u1"))}}});
  // A local non-const copy, since operator[] of a map can't be used on a const one.
  auto map = tag.GetStringListMap("orgs");
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map["org1"][0], CQVVariant(std::string("u1")));
}

TEST(CQVResponseTag, OwnerIsHeldWeakly) {
  CQVResponseTag tag;
  EXPECT_EQ(tag.GetOwner(), nullptr);
  auto owner = std::make_shared<qvtest::FakeItemObject>("todo");
  tag.SetOwner(owner);
  EXPECT_EQ(tag.GetOwner(), owner);
  // The tag adds no strong reference, so dropping this one ends the object and the weak pointer
  // can no longer be locked.
  owner.reset();
  EXPECT_EQ(tag.GetOwner(), nullptr);
}

}  // namespace

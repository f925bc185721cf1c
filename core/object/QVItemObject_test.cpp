/*
 * Checks the link graph through fake items that expose the size of their maps and record what they
 * are told. The tests link a few items by hand, then unlink or notify them and look at both sides
 * of the link. Linked items hold each other strongly, so links are undone before a test ends;
 * otherwise the pairs would outlive it.
 */
#include "core/object/QVItemObject.h"

#include <gtest/gtest.h>

#include "testing/fakes/FakeItemObject.h"

namespace {

using qvtest::FakeItemObject;

TEST(QVItemObject, LinkingTwiceKeepsOneEntryInEachMap) {
  auto todo = std::make_shared<FakeItemObject>("todo");
  auto file = std::make_shared<FakeItemObject>("file");
  QVItemObject::LinkObjects(todo, file);
  QVItemObject::LinkObjects(todo, file);
  EXPECT_EQ(todo->ReferenceCount(), 1u);
  EXPECT_EQ(file->ReferrerCount(), 1u);
  EXPECT_TRUE(todo->HasReference("file"));
  EXPECT_TRUE(file->HasReferrer("todo"));

  QVItemObject::UnlinkObjects(todo, file);
  EXPECT_EQ(todo->ReferenceCount(), 0u);
  EXPECT_EQ(file->ReferrerCount(), 0u);
}

TEST(QVItemObject, NullAndUnlinkedPairsChangeNothing) {
  auto a = std::make_shared<FakeItemObject>("a");
  auto b = std::make_shared<FakeItemObject>("b");
  auto c = std::make_shared<FakeItemObject>("c");
  QVItemObject::LinkObjects(nullptr, b);
  QVItemObject::LinkObjects(a, nullptr);
  EXPECT_EQ(b->ReferrerCount(), 0u);
  EXPECT_EQ(a->ReferenceCount(), 0u);

  QVItemObject::LinkObjects(c, b);
  // a was never linked to b, so erasing by a's id finds nothing and c's entry stays.
  QVItemObject::UnlinkObjects(a, b);
  EXPECT_TRUE(b->HasReferrer("c"));
  EXPECT_EQ(b->ReferrerCount(), 1u);

  // Linked items keep each other alive until they are unlinked.
  std::weak_ptr<FakeItemObject> gone = b;
  // Drops c's pointer to b as well as b's pointer to c; the local b is then the last owner and its
  // reset destroys the item.
  QVItemObject::UnlinkObjects(c, b);
  b.reset();
  EXPECT_TRUE(gone.expired());
}

TEST(QVItemObject, ReferrersWithTheSameIdShareOneEntry) {
  auto first = std::make_shared<FakeItemObject>("same");
  auto second = std::make_shared<FakeItemObject>("same");
  auto page = std::make_shared<FakeItemObject>("page");
  QVItemObject::LinkObjects(first, page);
  // Replaces first in the page's map, since both have the id "same"; first still holds page in its
  // own references.
  QVItemObject::LinkObjects(second, page);
  EXPECT_EQ(page->ReferrerCount(), 1u);
  page->NotifyReferrers(page, true);
  EXPECT_TRUE(first->notified.empty());
  ASSERT_EQ(second->notified.size(), 1u);
  // This call already removes the shared entry, which holds second; the next one then only drops
  // page from second's own references.
  QVItemObject::UnlinkObjects(first, page);
  QVItemObject::UnlinkObjects(second, page);
}

TEST(QVItemObject, NotifyReferrersCallsEachReferrerOnce) {
  auto page = std::make_shared<FakeItemObject>("page");
  page->NotifyReferrers(page, false);  // nobody to tell

  auto a = std::make_shared<FakeItemObject>("a");
  auto b = std::make_shared<FakeItemObject>("b");
  QVItemObject::LinkObjects(a, page);
  QVItemObject::LinkObjects(b, page);
  page->NotifyReferrers(page, true);
  for (const auto& referrer : {a, b}) {
    ASSERT_EQ(referrer->notified.size(), 1u);
    EXPECT_EQ(referrer->notified[0].first, page);
    EXPECT_TRUE(referrer->notified[0].second);
  }
  QVItemObject::UnlinkObjects(a, page);
  QVItemObject::UnlinkObjects(b, page);
}

}  // namespace

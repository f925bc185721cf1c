// The kinds, row values and read receipts of feeds read from a FakeCoreApi.
#include "app/popup/QVFeedKind.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/popup/QVFeedLayout.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVFeed.h"
#include "testing/fakes/FakeModelCore.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;

// The board id under which the test feeds and their items are stored in the fake core.
constexpr char kInner[] = "I1";

// Signs in U0 for each test, then builds feeds in two steps: Feed makes one and remembers its id,
// Set changes that latest feed or its items. TearDown releases the binder model instances so that
// one test's binder does not reach the next.
class QVFeedKindTest : public testing::Test {
 protected:
  void SetUp() override { model_.signIn("U0"); }
  void TearDown() override { QVBinderModelImp::releaseAllInstance(); }
  FakeCoreApi& core() { return model_.core(); }
  // A new feed of that type; its comment C<n>, first page P<n>, flow W<n>
  // and resource R<n> are set through item().
  std::shared_ptr<QVFeed> Feed(unsigned type) {
    // The number grows with each call, so feeds of one test have separate items; the first call
    // gives F1, C1 and P1.
    const std::string n = std::to_string(++made_);
    // Kept for Set, which addresses the feed made last. Any further call of Feed moves that
    // target.
    id_ = "F" + n;
    core().SetProperty(kInner, id_, "type", type);
    core().SetProperty(kInner, id_, "board_comment", "C" + n);
    core().SetProperty(kInner, id_, "first_page", "P" + n);
    return std::make_shared<QVFeed>(id_, kInner);
  }
  // A property of the last feed's comment ('C'), first page ('P') or the feed itself ('F').
  void Set(char item, const std::string& name, Json::Value value) {
    // Swaps the first letter of the feed's id: with "F3", 'C' gives "C3", 'P' gives "P3" and 'F'
    // gives "F3" itself.
    core().SetProperty(kInner, std::string(1, item) + id_.substr(1), name, std::move(value));
  }

  FakeModelCore model_;
  int made_ = 0;
  std::string id_;
};

// Runs the checks that go by type over listed types and their neighbours. 271 and 603 lie between
// listed numbers and 9999 is far from them, so a list turned into a range would fail here.
TEST_F(QVFeedKindTest, KindsByType) {
  struct Case {
    unsigned type;
    bool pageType, todo, hideIndicator, annotation, pageComment, email, comment;
  } const cases[] = {
      {102, false, false, true, false, false, false, true},  {200, true, false, true, false, false, false, false},
      {201, true, false, true, false, false, false, false},  {230, true, false, true, true, false, false, false},
      {240, true, false, true, false, false, false, false},  {250, true, false, true, false, false, false, false},
      {260, true, false, true, false, true, false, false},   {270, true, false, true, false, false, false, false},
      {272, true, false, true, false, false, false, false},  {271, false, false, true, false, false, false, false},
      {300, false, false, true, false, false, true, false},  {600, false, true, false, false, false, false, false},
      {602, false, true, true, false, false, false, false},  {604, false, true, true, false, false, false, false},
      {607, false, true, true, false, false, false, false},  {622, false, true, true, false, false, false, false},
      {624, false, true, true, false, false, false, false},  {627, false, true, false, false, false, false, false},
      {740, false, true, false, false, false, false, false}, {603, false, false, true, false, false, false, false},
      {9999, false, false, true, false, false, false, false},
  };
  for (const Case& c : cases) {
    // Puts the type into a failure message, since all rows share the same expectations.
    SCOPED_TRACE(c.type);
    const auto feed = Feed(c.type);
    EXPECT_EQ(QVFeedKind::isPageType(*feed), c.pageType);
    EXPECT_EQ(QVFeedKind::isTodo(*feed), c.todo);
    EXPECT_EQ(QVFeedKind::isHideFeedIndicator(*feed), c.hideIndicator);
    EXPECT_EQ(QVFeedKind::isAnnotation(*feed), c.annotation);
    // These feeds have no flow, so the annotation type alone can rule out a bookmark.
    EXPECT_EQ(QVFeedKind::canBookmark(*feed), !c.annotation);
    EXPECT_EQ(QVFeedKind::isPageComment(*feed), c.pageComment);
    EXPECT_EQ(QVFeedKind::isEmailReceive(*feed), c.email);
    EXPECT_EQ(QVFeedKind::isBinderComment(*feed), c.comment);
    // No comment here has media, so text content and binder comment must agree.
    EXPECT_EQ(QVFeedKind::isTextContent(*feed), c.comment);
  }
}

// Covers what the type alone does not decide: the marks and media of a comment, the type of a
// first page, and the media of a page comment.
TEST_F(QVFeedKindTest, CommentsAndPages) {
  struct Case {
    const char* name;
    unsigned type;
    bool media;
    const char* text;
    const char* rich;
    bool youtube, iframe;
  } const cases[] = {
      {"plain", 102, false, "hi", "", false, false},
      {"video", 102, false, "[youtube]x[/youtube]", "", true, false},
      {"half a video", 102, false, "[youtube]x", "", false, false},
      {"rich text wins", 102, false, "[youtube]x[/youtube]", "<b>x</b>", false, false},
      {"frame in rich text", 102, false, "", "[iframe src=x][/iframe]", false, true},
      {"not a binder comment", 605, false, "[iframe][/iframe]", "", false, false},
      {"voice", 102, true, "", "", false, false},
  };
  for (const Case& c : cases) {
    // Names the row in a failure, as the types repeat.
    SCOPED_TRACE(c.name);
    const auto feed = Feed(c.type);
    Set('C', "has_media", c.media);
    Set('C', "text", c.text);
    Set('C', "rich_text", c.rich);
    // The marks are expected row by row, because they depend on which text is searched and whether
    // both marks are there.
    EXPECT_EQ(QVFeedKind::isYoutube(*feed), c.youtube);
    EXPECT_EQ(QVFeedKind::isIframe(*feed), c.iframe);
    EXPECT_EQ(QVFeedKind::isBinderAudioComment(*feed), c.type == 102 && c.media);
    // A video or frame comment stays text content as well: the kinds overlap, and only media moves
    // a binder comment to audio.
    EXPECT_EQ(QVFeedKind::isTextContent(*feed), c.type == 102 && !c.media);
  }
  // Type 605 is used on purpose: being edited is not tied to binder comments.
  auto edited = Feed(605);
  EXPECT_FALSE(QVFeedKind::isEdited(*edited));
  Set('C', "is_modified", true);
  EXPECT_TRUE(QVFeedKind::isEdited(*edited));

  // A web link counts for a new page (200) only.
  for (unsigned type : {200u, 201u}) {
    // Both feeds get the same first page type, so only the feed type can make the difference.
    const auto page = Feed(type);
    Set('P', "page_type", 60);
    EXPECT_EQ(QVFeedKind::isWebURL(*page), type == 200) << type;
    EXPECT_TRUE(QVFeedKind::isPageType(*page));
  }
  const auto image = Feed(200);
  // The right feed type with another page type must fail as well, which shows that both conditions
  // are needed.
  Set('P', "page_type", 10);
  EXPECT_FALSE(QVFeedKind::isWebURL(*image));

  // A page comment plays when it has media.
  const auto pageComment = Feed(260);
  Set('F', "page_comment", "PC");
  // The comment PC is named but has no media yet, so there is nothing to play.
  EXPECT_FALSE(QVFeedKind::playableFeedComment(*pageComment));
  core().SetProperty(kInner, "PC", "has_media", true);
  EXPECT_EQ(QVFeedKind::playableFeedComment(*Feed(260)), nullptr);  // no page comment named
  // The unnamed feed above has become the latest one, so this new feed needs its own page comment
  // set again.
  const auto playable = Feed(260);
  Set('F', "page_comment", "PC");
  ASSERT_TRUE(QVFeedKind::playableFeedComment(*playable));
  EXPECT_EQ(QVFeedKind::playableFeedComment(*playable)->uuid(), "PC");
  // Its page plays nothing and has no thumbnail, nor room for a reply
  // indicator.
  EXPECT_EQ(QVFeedKind::playablePage(*playable), nullptr);
  EXPECT_TRUE(QVFeedKind::pageThumbnailImage(*playable).isNull());
  EXPECT_EQ(QVFeedKind::estimateWidthForReplyIndicator(*playable), 0);
}

// Takes one new page from no transfer through uploading to done with an unsynced resource,
// changing one condition at a time, then checks the joined file names and the log text.
TEST_F(QVFeedKindTest, TransfersFilesAndDescription) {
  auto feed = Feed(200);
  EXPECT_FALSE(QVFeedKind::isFileTransfering(*feed));
  feed->setConvertStatus(QVFeed::kConvertUploading);
  EXPECT_TRUE(QVFeedKind::isFileTransfering(*feed));
  feed->setConvertStatus(QVFeed::kConvertDone);
  Set('F', "resource", "R1");
  // The conversion is done, so the resource alone keeps the feed in transfer.
  EXPECT_TRUE(QVFeedKind::isFileTransfering(*feed));
  Set('F', "is_server_feed", true);
  // Asked of a new object for the same id, so nothing kept in the first object can give the
  // answer.
  EXPECT_FALSE(QVFeedKind::isFileTransfering(*std::make_shared<QVFeed>(id_, kInner)));
  auto comment = Feed(102);
  comment->setConvertStatus(QVFeed::kConvertPreparing);
  // The status would count for a new page, but type 102 is turned away before the status is read.
  EXPECT_FALSE(QVFeedKind::isFileTransfering(*comment));

  Set('F', "files", Json::Value(Json::arrayValue));
  EXPECT_EQ(QVFeedKind::displayFilesAllName(*comment), "");
  Json::Value files(Json::arrayValue);
  // X2 gets no name below, which leaves an empty place between the two commas.
  for (const char* id : {"X1", "X2", "X3"}) files.append(id);
  Set('F', "files", files);
  core().SetProperty(kInner, "X1", "name", "a");
  core().SetProperty(kInner, "X3", "name", "b");
  EXPECT_EQ(QVFeedKind::displayFilesAllName(*comment), "a, , b");

  Set('F', "timestamp", Json::UInt64(1700000000999));
  // The timestamp is in milliseconds, and the date drops the last 999 of them: it shows second 20,
  // not 21.
  EXPECT_EQ(QVFeedKind::description(*comment), "<time:2023-11-14 22:13:20 +0000  timestamp:1700000000999  type:102>");
}

// The first row meets every condition of a missed meeting, and each later row breaks exactly one:
// the feed type, the owner, the member status or the access type.
TEST_F(QVFeedKindTest, MissedMeeting) {
  struct Case {
    const char* name;
    unsigned type;
    bool ownerIsMe;
    int myStatus, myAccess;
    bool missed;
  } const cases[] = {
      {"invited and absent", 803, false, 10, 100, true},
      {"not the end", 802, false, 10, 100, false},
      {"hosted by me", 803, true, 10, 100, false},
      {"joined", 803, false, 0, 100, false},
      {"no access", 803, false, 10, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto feed = Feed(c.type);
    Set('F', "meet", "MB");
    // The meeting is reached in two steps: MB, stored under the user U0, names the inner board MI,
    // which holds the owner and the members.
    core().SetProperty("U0", "MB", "inner_board_id", "MI");
    core().SetProperty("MI", "", "owner", "MO");
    // Owner MO and member MM are separate items. In the row hosted by the user, MM is still
    // invited with access, so only the owner check can give false.
    core().SetProperty("MI", "MO", "is_myself", c.ownerIsMe);
    Json::Value users(Json::arrayValue);
    users.append("MM");
    core().SetProperty("MI", "", "users", users);
    core().SetProperty("MI", "MM", "is_myself", true);
    core().SetProperty("MI", "MM", "status", c.myStatus);
    core().SetProperty("MI", "MM", "access_type", c.myAccess);
    EXPECT_EQ(QVFeedKind::isMissCall(*feed), c.missed);
  }
  EXPECT_FALSE(QVFeedKind::isMissCall(*Feed(803)));  // no meeting
}

// Checks each kept value for its default, a write and, where allowed, a clear, and that the values
// belong to one feed object.
TEST_F(QVFeedKindTest, KeptLayoutValues) {
  const auto feed = Feed(102);
  Set('F', "actor", "A1");
  core().SetProperty(kInner, "A1", "is_myself", true);
  EXPECT_EQ(QVFeedLayout::bubbleFeedType(*feed), QVFeedLayout::kBubbleMine);
  const auto others = Feed(102);
  // This feed has no actor set, which puts it on the others' side.
  EXPECT_EQ(QVFeedLayout::bubbleFeedType(*others), QVFeedLayout::kBubbleOthers);
  // The read above has already kept a side, so this shows that an explicit one replaces it.
  QVFeedLayout::setBubbleFeedType(*others, QVFeedLayout::kBubbleMine);
  EXPECT_EQ(QVFeedLayout::bubbleFeedType(*others), QVFeedLayout::kBubbleMine);

  EXPECT_EQ(QVFeedLayout::feedContentHeight(*feed), 0);
  QVFeedLayout::setFeedContentHeight(*feed, 123.456789);
  // An exact comparison works because the expected number is precisely the single precision value
  // nearest to 123.456789.
  EXPECT_EQ(QVFeedLayout::feedContentHeight(*feed), 123.456787109375);

  EXPECT_FALSE(QVFeedLayout::commentAttributeString(*feed));
  QVFeedLayout::setCommentAttributeString(*feed, "<b>hi</b>");
  EXPECT_EQ(QVFeedLayout::commentAttributeString(*feed), "<b>hi</b>");
  // Clearing must give no value at all, not an empty string.
  QVFeedLayout::setCommentAttributeString(*feed, std::nullopt);
  EXPECT_FALSE(QVFeedLayout::commentAttributeString(*feed));

  EXPECT_FALSE(QVFeedLayout::qvButtonArray(*feed));
  Json::Value buttons(Json::arrayValue);
  buttons.append("Reply");
  buttons.append("Bookmark");
  QVFeedLayout::setQvButtonArray(*feed, buttons);
  EXPECT_EQ(QVFeedLayout::qvButtonArray(*feed), buttons);
  // The uuid is the same but the object is new, so it has no buttons.
  EXPECT_FALSE(QVFeedLayout::qvButtonArray(*std::make_shared<QVFeed>(feed->uuid(), kInner)));
  QVFeedLayout::setQvButtonArray(*feed, std::nullopt);
  EXPECT_FALSE(QVFeedLayout::qvButtonArray(*feed));

  EXPECT_FALSE(QVFeedLayout::isExpandEmailAttachment(*feed));
  EXPECT_FALSE(QVFeedLayout::isImageLoading(*feed));
  QVFeedLayout::setExpandEmailAttachment(*feed, true);
  QVFeedLayout::setImageLoading(*feed, true);
  // These flags are held in localConstCache, which this call must leave alone.
  feed->cleanLocalCache();
  EXPECT_TRUE(QVFeedLayout::isExpandEmailAttachment(*feed));
  EXPECT_TRUE(QVFeedLayout::isImageLoading(*feed));
  EXPECT_FALSE(QVFeedLayout::isImageLoading(*std::make_shared<QVFeed>(feed->uuid(), kInner)));
}

// Follows one feed of the user's through no binder, an access too early, a read and a later
// change, then does the same check on a feed that is not the user's.
TEST_F(QVFeedKindTest, ReadReceipt) {
  // The three scripted replies serve the opening of binder BX: not subscribed yet, subscribed and
  // up to date, and a list with members M1 and M2.
  core().Script("IS_BOARD_SUBSCRIBED", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"is_subscribed":false}})", {}, {}});
  core().Script("SUBSCRIBE_BOARD", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"state":"BOARD_STATE_UPTODATE"}})", {}, {}});
  core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"users":[{"id":"M1"},{"id":"M2"}]}})", {}, {}});
  const auto binder = QVBinderModel::initWithBinderID("BX", nullptr);
  // M1 is the user's own entry and gets no accessed time. The results below follow M2's 500, so
  // the user's own access does not hold the receipt back.
  core().SetProperty("BX", "", "self_member", "M1");
  core().SetProperty("BX", "M2", "accessed_time", 500);

  const auto mine = Feed(102);
  Set('F', "actor", "A1");
  core().SetProperty(kInner, "A1", "is_myself", true);
  Set('F', "updated_time", 500);
  // Without a binder model there is nobody to compare with, so the answer is no.
  EXPECT_FALSE(QVFeedLayout::isReadedInBinderModel(*mine, nullptr));
  // Accessed exactly at the feed's update: not read, and asked again.
  EXPECT_FALSE(QVFeedLayout::isReadedInBinderModel(*mine, binder.get()));
  // Now 500 is later than 499. The earlier no must not stand in the way, although it was kept.
  Set('F', "updated_time", 499);
  EXPECT_TRUE(QVFeedLayout::isReadedInBinderModel(*mine, binder.get()));
  EXPECT_TRUE(QVFeedLayout::isReaded(*mine));
  // A YES is final for the object.
  Set('F', "updated_time", 900);
  // By the times alone 500 against 900 would be unread; the kept yes answers before they are
  // compared.
  EXPECT_TRUE(QVFeedLayout::isReadedInBinderModel(*mine, binder.get()));
  EXPECT_FALSE(QVFeedLayout::isReaded(*std::make_shared<QVFeed>(mine->uuid(), kInner)));

  // Someone else's feed is never read.
  const auto theirs = Feed(102);
  Set('F', "updated_time", 1);
  // M2's 500 is well past 1, so the times would allow a yes; the missing actor is what decides.
  EXPECT_FALSE(QVFeedLayout::isReadedInBinderModel(*theirs, binder.get()));
  EXPECT_FALSE(QVFeedLayout::isReaded(*theirs));
}

}  // namespace

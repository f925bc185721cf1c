// A binder's page operations against a FakeCoreApi: lookups by sequence, the
// clone of a temporary page by its type, and page deletion ended once by the
// final answer however many pending answers come first.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "model/file/QVFile.h"
#include "model/file/QVPage.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/OneHandleFixture.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;

constexpr char kPagesBinder[] = "B1";
constexpr char kPagesTemp[] = "TMP";
// Read back through Note(), the detail code and the description become "error 403 no right".
constexpr char kPagesRefused[] =
    R"({"code":"RESPONSE_FAILED","error":{"detail_code":403,"description":"no right"}})";

class BinderPagesTest : public qvtest::OneHandleFixture {
 protected:
  BinderPagesTest() : OneHandleFixture(kPagesBinder) {}
};

TEST_F(BinderPagesTest, PageBySequence) {
  core().Script("QUERY_OBJECT_BY_SEQUENCE",
                {10000, R"({"code":"RESPONSE_SUCCESS","data":{"item_id":"P3"}})", {}, {}});
  // The page takes its uuid from the answer's item_id, P3, and its objectId from the binder that
  // was asked, B1.
  const std::shared_ptr<QVPage> page = imp().pageWithSequence(7);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->uuid(), "P3");
  EXPECT_EQ(page->objectId(), kPagesBinder);
  const Json::Value sent = core().RequestsOf("QUERY_OBJECT_BY_SEQUENCE").at(0);
  EXPECT_EQ(sent["data"]["type"], "page");
  EXPECT_EQ(sent["data"]["sequence"], 7);
  // A refused lookup ends in a null page, the same result as finding nothing.
  core().Script("QUERY_OBJECT_BY_SEQUENCE", {10002, kPagesRefused, {}, {}});
  EXPECT_FALSE(imp().pageWithSequence(8));
}

TEST_F(BinderPagesTest, CloneOfATemporaryPageByItsType) {
  // The create is still pending when the clone returns. The page comes from the file_id in that
  // answer: F1 leads to its first_page property, P9, which is the uuid expected of each clone
  // below.
  core().Script("CREATE_FILE", {10001, R"({"code":"RESPONSE_PENDING","data":{"file_id":"F1"}})", {}, {}});
  core().SetProperty(kPagesBinder, "F1", "first_page", "P9");
  // The creates take copies of the page's files: real ones.
  const std::filesystem::path media = std::filesystem::temp_directory_path() / "qv_pages_test_media.png";
  std::ofstream(media) << "media";
  // One file serves the three paths, since the cases compare the type that is sent and not the
  // media.
  for (const char* key : {"background_path", "vector_path", "thumbnail_path"}) {
    core().SetProperty(kPagesTemp, "TP1", key, media.string());
  }
  core().SetProperty(kPagesTemp, "TP1", "width", 640);
  core().SetProperty(kPagesTemp, "TP1", "height", 480);
  core().SetProperty(kPagesTemp, "TP1", "vector_duration", 12);
  struct Case {
    unsigned pageType;
    const char* createType;  // none: nothing is sent
  };
  // Six page types map to a create type of their own. PDF and web pages have none, so the clone
  // must return null without sending a request.
  const std::vector<Case> cases{
      {QVPage::kPageTypeWhiteboard, "whiteboard"}, {QVPage::kPageTypeImage, "image"},
      {QVPage::kPageTypeVideo, "video"},           {QVPage::kPageTypeAudio, "audio"},
      {QVPage::kPageTypeUrl, "url"},               {QVPage::kPageTypeNote, "note"},
      {QVPage::kPageTypePdf, nullptr},             {QVPage::kPageTypeWeb, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pageType);
    // Cleared for each case, so that the count of CREATE_FILE requests is that of this case alone.
    core().ClearRequests();
    core().SetProperty(kPagesTemp, "TP1", "page_type", c.pageType);
    core().SetProperty(kPagesTemp, "TP1", "url", "https://example.org/");
    // The page object is made after its properties are set and is new in each case, so it cannot
    // carry over the type of the case before.
    const auto temp = std::make_shared<QVPage>("TP1", kPagesTemp);
    const std::shared_ptr<QVPage> cloned = imp().clonePageFromTempBinderPage(temp, "Copy", nullptr);
    const std::vector<Json::Value> sent = core().RequestsOf("CREATE_FILE");
    if (!c.createType) {
      EXPECT_FALSE(cloned);
      EXPECT_TRUE(sent.empty());
      continue;
    }
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["data"]["type"], c.createType);
    ASSERT_TRUE(cloned);
    EXPECT_EQ(cloned->uuid(), "P9");
  }
  std::filesystem::remove(media);
  // A null page or a missing name gives no clone, whatever the page's type.
  EXPECT_FALSE(imp().clonePageFromTempBinderPage(nullptr, "Copy", nullptr));
  EXPECT_FALSE(imp().clonePageFromTempBinderPage(std::make_shared<QVPage>("TP1", kPagesTemp), std::nullopt, nullptr));
}

TEST_F(BinderPagesTest, DeleteSendsThePagesAndEndsOnce) {
  // A file stands between two pages: deletion must skip F1 and keep the order of the others, so
  // the request lists P1 and then P2.
  const QVEntityList<QVEntryBase> entries{std::make_shared<QVPage>("P1", kPagesBinder),
                                          std::make_shared<QVFile>("F1", kPagesBinder),
                                          std::make_shared<QVPage>("P2", kPagesBinder)};
  // The server's progress first: the delete waits for its end.
  core().Script("BOARD_DELETE_PAEG", {10001, qvtest::kPending, {}, {qvtest::kPending, qvtest::kSuccess}});
  imp().deletePages(entries, Note());
  // The first pending answer must not reach the completion.
  EXPECT_TRUE(heard_.empty());
  // Plays the second pending answer and then the success, of which just the success is heard.
  core().PlayLater();
  EXPECT_EQ(heard_, (std::vector<std::string>{"ok"}));
  const Json::Value sent = core().RequestsOf("BOARD_DELETE_PAEG").at(0);
  EXPECT_EQ(sent["data"]["pages"], qvtest::JsonOf(R"(["P1","P2"])"));
  EXPECT_EQ(sent["object_id"], kPagesBinder);

  heard_.clear();
  // The same sequence ending in a refusal: the error takes the place of "ok", again once.
  core().Script("BOARD_DELETE_PAEG", {10001, qvtest::kPending, {}, {qvtest::kPending, kPagesRefused}});
  imp().deletePages(entries, Note());
  core().PlayLater();
  EXPECT_EQ(heard_, (std::vector<std::string>{"error 403 no right"}));

  heard_.clear();
  core().ClearRequests();
  // No list at all is refused before sending. The error has code 400 and an empty description,
  // hence the space at the end of the expected text.
  imp().deletePages(std::nullopt, Note());
  EXPECT_EQ(heard_, (std::vector<std::string>{"error 400 "}));
  EXPECT_TRUE(core().RequestsOf("BOARD_DELETE_PAEG").empty());
}

}  // namespace

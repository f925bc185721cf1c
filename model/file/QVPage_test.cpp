// Pages, comments, page elements and position comments against a
// FakeCoreApi: what the getters resolve and keep, the page's one-shot
// requests, and elements that answer from their cache once deleted.
#include "model/file/QVPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/feed/QVAuditLog.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVPagePositionComment.h"
#include "model/file/QVFile.h"
#include "model/file/QVResource.h"
#include "model/member/QVBaseMember.h"
#include "model/member/QVBinderMember.h"
#include "model/page/QVPageElement.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::kPending;
using qvtest::kSuccess;
using qvtest::Heard;

// Test entities take this as their object id, and Set writes properties under the same id. The two
// have to match for a getter to find the value a test prepared.
constexpr char kBinder[] = "B1";
// A refusal in the core's answer format. Its detail_code is the number the tests expect to hear
// back, as "error 403".
constexpr char kFailed[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":403,"description":"no"}})";

// Folds an outcome into one text so a whole list of them can be compared at once. An error wins
// over a path, and "(none)" marks an end with neither.
std::string HeardPath(const QVErrorOpt& error, const std::optional<std::string>& path) {
  return error ? Heard(error) : path.value_or("(none)");
}

// Gives each test its own fake core and an empty list of heard outcomes. The default FakeModelCore
// has a core; the case without one needs a model built differently and so stays outside this
// fixture.
class PageEntities : public ::testing::Test {
 protected:
  FakeCoreApi& core() { return model.core(); }
  void Set(const std::string& item, const std::string& name, Json::Value value) {
    core().SetProperty(kBinder, item, name, std::move(value));
  }
  // Each call of the completion adds one entry to the list, so a completion called twice shows up
  // as an extra entry and fails the comparison.
  QVEntryBase::Completion Record() {
    return [this](const QVErrorOpt& error) { heard.push_back(Heard(error)); };
  }
  // The tag is copied into the closure, which lets several callers share one list and still be
  // told apart, as in "first /tmp/o.jpg" and "second /tmp/o.jpg".
  QVEntryBase::PathCompletion RecordPath(const std::string& tag) {
    return [this, tag](const QVErrorOpt& error, const std::optional<std::string>& path) {
      heard.push_back(tag + " " + HeardPath(error, path));
    };
  }

  FakeModelCore model;
  std::vector<std::string> heard;
};

TEST_F(PageEntities, AnSvgDocumentWithAVectorIsAWebPage) {
  // The type is the one expected when the core itself reports an image page. An empty resource
  // name stands for a file that has no original resource at all.
  struct Row {
    const char* resourceName;
    bool hasVector;
    unsigned type;
  };
  // Web needs both conditions: the name ends in svg in either letter case, and the page has a
  // vector. Dropping the vector, using a png or having no resource leaves the core's image type in
  // place.
  for (const Row& row : {Row{"drawing.SVG", true, QVPage::kPageTypeWeb}, Row{"drawing.svg", true, QVPage::kPageTypeWeb},
                         Row{"drawing.SVG", false, QVPage::kPageTypeImage}, Row{"photo.png", true, QVPage::kPageTypeImage},
                         Row{"", true, QVPage::kPageTypeImage}}) {
    Set("P1", "file", "F1");
    Set("F1", "original_resource", row.resourceName[0] ? "R1" : "");
    Set("R1", "name", row.resourceName);
    Set("P1", "has_vector", row.hasVector);
    Set("P1", "page_type", static_cast<int>(QVPage::kPageTypeImage));
    // A new page for each row, because type() keeps its first answer and a shared page would
    // repeat the result of the first row.
    auto page = std::make_shared<QVPage>("P1", kBinder);
    EXPECT_EQ(page->type(), row.type) << row.resourceName << " " << row.hasVector;
    // Resolved once for the page's life.
    Set("P1", "page_type", static_cast<int>(QVPage::kPageTypeVideo));
    // Turns the other input round as well, so an implementation that resolved the type again would
    // give a different answer. The next row sets every property anew.
    Set("P1", "has_vector", !row.hasVector);
    EXPECT_EQ(page->type(), row.type);
  }
}

TEST_F(PageEntities, ReadsThatDeriveOrKeep) {
  auto page = std::make_shared<QVPage>("P1", kBinder);
  Set("P1", "page_type", static_cast<int>(QVPage::kPageTypeVideo));
  Set("P1", "rotate", Json::UInt64(90));
  // The core holds 90 for this page, yet the answer is 0 because the page is a video. P2 below
  // holds the same 90 without the video type and reports it.
  EXPECT_EQ(page->rotate(), 0u);
  auto image = std::make_shared<QVPage>("P2", kBinder);
  Set("P2", "rotate", Json::UInt64(90));
  EXPECT_EQ(image->rotate(), 90u);

  // The document name falls back to the file's resource only when empty.
  Set("P1", "file", "F1");
  Set("F1", "original_resource", "R1");
  Set("R1", "name", "deck.pptx");
  // The name is found through three links: page P1 to file F1, F1 to resource R1, and R1 to
  // "deck.pptx". Once the page has its own name, that one wins although the chain is still in
  // place.
  EXPECT_EQ(page->originalDocumentName(), "deck.pptx");
  Set("P1", "original_resource_name", "own.pptx");
  EXPECT_EQ(page->originalDocumentName(), "own.pptx");

  // The creator is kept; the file follows its id.
  Set("P1", "creator", "U1");
  // Compares the pointers, not the ids: the second call must return the very same object even
  // though the core now names U2. The file below does the opposite and is replaced when its id
  // changes.
  const auto creator = page->creator();
  Set("P1", "creator", "U2");
  EXPECT_EQ(page->creator(), creator);
  const auto file = page->file();
  Set("P1", "file", "F2");
  EXPECT_EQ(page->file()->uuid(), "F2");
  EXPECT_NE(page->file(), file);

  // Tags are absent in two cases, no property and a text that does not parse, so a caller never
  // receives a half-read value. Only the valid object text gives tags.
  EXPECT_FALSE(page->tags());
  Set("P1", "page_tags", "not json");
  EXPECT_FALSE(page->tags());
  Set("P1", "page_tags", R"({"k":"v"})");
  ASSERT_TRUE(page->tags());
  EXPECT_EQ((*page->tags())["k"].asString(), "v");
  EXPECT_FALSE(page->url());
  EXPECT_FALSE(page->vectorURL());
  Set("P1", "vector_url", "/no/such/file.svg");
  // No file exists at this path, so the text comes back unchanged. The root directory "/" does
  // exist on a POSIX system, which makes it a handy path for the file URL branch without creating
  // anything.
  EXPECT_EQ(page->vectorURL(), "/no/such/file.svg");
  Set("P1", "vector_url", "/");
  EXPECT_EQ(page->vectorURL(), "file:///");
  Set("P1", "original_resource", "R2");
  Set("R2", "content_type", "image/gif");
  // Decided by the content type of the page's own original resource, R2, and not by the resource
  // R1 behind its file.
  EXPECT_TRUE(page->isGif());
}

TEST_F(PageEntities, RenameAndRotateSayNoWhenNothingWasSentOrTheCoreRefused) {
  auto page = std::make_shared<QVPage>("P1", kBinder);
  // Without a name the call ends before anything is sent, which the empty request list on the next
  // line confirms.
  EXPECT_FALSE(page->renameWithNewName(std::nullopt));
  EXPECT_TRUE(core().RequestsOf("UPDATE_PAGE").empty());
  EXPECT_TRUE(page->renameWithNewName(std::string("title")));
  core().Script("UPDATE_PAGE", {10001, kPending, {}, {}});
  // A pending answer counts as yes: the return value only tells whether the change failed before
  // the call returned, not whether it was finally applied.
  EXPECT_TRUE(page->rotateWidthDegree(180));
  core().Script("UPDATE_PAGE", {10000, kFailed, {}, {}});
  EXPECT_FALSE(page->rotateWidthDegree(90));
  const auto sent = core().RequestsOf("UPDATE_PAGE");
  // Of the four calls above, three were sent: the title, 180 and the refused 90. The call without
  // a name left no request.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["data"]["new_name"].asString(), "title");
  EXPECT_EQ(sent[1]["data"]["rotate"].asUInt64(), 180u);
}

// A plain TEST, since the fixture would bring a core with it. With no core nothing can be sent, so
// even a valid name and angle must answer no.
TEST(PageWithoutCore, RenameAndRotateSayNoWhenThereIsNoCore) {
  FakeModelCore model(std::nullopt);
  ASSERT_FALSE(model.hasCore());
  auto page = std::make_shared<QVPage>("P1", kBinder);
  EXPECT_FALSE(page->renameWithNewName(std::string("title")));
  EXPECT_FALSE(page->rotateWidthDegree(90));
}

TEST_F(PageEntities, TheOriginalImageIsDownloadedOnceForEveryCaller) {
  // The call itself gets a pending answer; the three answers of the last list arrive in order when
  // PlayLater runs. That gap lets a second caller join while the download is still open.
  core().Script("RETRIEVE_PROPERTY",
                {10001, kPending, {}, {R"({"code":"RESPONSE_PENDING","data":{"bytes":0,"total_bytes":0}})",
                                       R"({"code":"RESPONSE_PENDING","data":{"bytes":25,"total_bytes":100}})",
                                       R"({"code":"RESPONSE_SUCCESS","data":{"properties":{"original_image_path":"/tmp/o.jpg"}}})"}});
  auto page = std::make_shared<QVPage>("P1", kBinder);
  std::vector<std::string> progress;
  page->fetchOriginalImagePathWithProgressHandler(nullptr, RecordPath("first"));
  // Joins before any answer was played, which is why it hears the progress from the very first
  // report, 0/0.
  page->fetchOriginalImagePathWithProgressHandler(
      [&](uint64_t bytes, uint64_t total) { progress.push_back(std::to_string(bytes) + "/" + std::to_string(total)); },
      RecordPath("second"));
  EXPECT_TRUE(page->isFetchingOriginalImage());
  const auto sent = core().RequestsOf("RETRIEVE_PROPERTY");
  // One request for two callers is the point of the test: the second call must attach its handlers
  // to the running download.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0]["options"]["report_progress"].asBool());
  core().PlayLater();
  EXPECT_EQ(heard, (std::vector<std::string>{"first /tmp/o.jpg", "second /tmp/o.jpg"}));
  EXPECT_EQ(progress, (std::vector<std::string>{"0/0", "25/100"}));
  EXPECT_FALSE(page->isFetchingOriginalImage());
  // 25 of 100 bytes gives 0.25. The final success carries no byte counts, so the last progress
  // value stays readable after the download has ended.
  EXPECT_FLOAT_EQ(page->originalFetchingProgress(), 0.25f);
  // A fetch after the end downloads again.
  page->fetchOriginalImagePathWithProgressHandler(nullptr, RecordPath("third"));
  EXPECT_EQ(core().RequestsOf("RETRIEVE_PROPERTY").size(), 2u);
}

TEST_F(PageEntities, ProgressOfAnUnknownTotalIsZero) {
  // Five bytes of a total of 0 would be a division by zero; the progress has to stay 0 instead.
  // Both handlers are null here, so the page must also cope with having nobody to tell.
  core().Script("RETRIEVE_PROPERTY", {10001, kPending, {}, {R"({"code":"RESPONSE_PENDING","data":{"bytes":5,"total_bytes":0}})"}});
  auto page = std::make_shared<QVPage>("P1", kBinder);
  page->fetchOriginalImagePathWithProgressHandler(nullptr, nullptr);
  core().PlayLater();
  EXPECT_FLOAT_EQ(page->originalFetchingProgress(), 0.0f);
}

TEST_F(PageEntities, TheVectorFetchReportsThePagesVectorPath) {
  // The answer and the property carry different paths on purpose. Hearing /cache/page.svg shows
  // that the page reads its own property again and does not pass on the path from the answer.
  core().Script("RETRIEVE_PROPERTY",
                {10000, R"({"code":"RESPONSE_SUCCESS","data":{"properties":{"vector_path":"/tmp/answered.svg"}}})", {}, {}});
  Set("P1", "vector_path", "/cache/page.svg");
  auto page = std::make_shared<QVPage>("P1", kBinder);
  page->fetchVectorPathWithProgressHandler(nullptr, RecordPath("vector"));
  EXPECT_EQ(heard, (std::vector<std::string>{"vector /cache/page.svg"}));
}

TEST_F(PageEntities, ACommentOnThePageCompletesOnceAtOnceOrLater) {
  struct Row {
    const char* what;
    FakeCoreApi::Reply reply;
    std::vector<std::string> heard;
    const char* made;  // the comment returned, "" for none
  };
  // The second row plays three later answers, and only the success may be heard: the pending one
  // does not end the request, and the failure comes after the end. Its comment C2 is already named
  // by the first, pending answer.
  const std::vector<Row> rows = {
      {"success at once", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"comment_id":"C1"}})", {}, {}}, {"ok"}, "C1"},
      {"pending, then success",
       {10001, R"({"code":"RESPONSE_PENDING","data":{"comment_id":"C2"}})", {}, {kPending, kSuccess, kFailed}},
       {"ok"},
       "C2"},
      {"pending, then failure", {10001, kPending, {}, {kFailed}}, {"error 403"}, ""},
      {"failure at once", {10000, kFailed, {}, {}}, {"error 403"}, ""},
  };
  // Notifications are off for "B-real", which differs from the page's object id "B1". The silent
  // option can then only come from the page's binder_id property.
  model.wrapper->setSendNotificationOff(true, "B-real");
  Set("P1", "binder_id", "B-real");
  for (const Row& row : rows) {
    core().Script("CREATE_PAGE_COMMENT", row.reply);
    heard.clear();
    auto page = std::make_shared<QVPage>("P1", kBinder);
    const auto comment = page->createCommentWithText("nice", Record());
    EXPECT_EQ(comment ? comment->uuid() : "", row.made) << row.what;
    // Plays the later answers before the list is checked, so rows that finish at once also prove
    // that nothing more is heard afterwards.
    core().PlayLater();
    EXPECT_EQ(heard, row.heard) << row.what;
  }
  const Json::Value sent = core().RequestsOf("CREATE_PAGE_COMMENT").back();
  EXPECT_EQ(sent["data"]["text"].asString(), "nice");
  EXPECT_TRUE(sent["options"]["silent"].asBool());
}

TEST_F(PageEntities, TheElementsListIsReadOnce) {
  core().Script("RETRIEVE_LIST",
                {10000, R"({"code":"RESPONSE_SUCCESS","data":{"elements":[{"id":"E1"},{"id":"E2"}]}})", {}, {}});
  auto page = std::make_shared<QVPage>("P1", kBinder);
  // Reads the list once, without subscribing to changes, and builds one element per id in the
  // order of the answer.
  const auto elements = page->elements();
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements[1]->uuid(), "E2");
  const Json::Value sent = core().RequestsOf("RETRIEVE_LIST").back();
  EXPECT_EQ(sent["data"]["property"].asString(), "elements");
  EXPECT_FALSE(sent["options"]["is_subscribe"].asBool());
  core().Script("RETRIEVE_LIST", {10000, kFailed, {}, {}});
  // The earlier success is not kept: a refused read gives an empty list, not E1 and E2 again.
  EXPECT_TRUE(page->elements().empty());
}

TEST_F(PageEntities, ACommentFollowsItsActorButKeepsItsPage) {
  auto comment = std::make_shared<QVComment>("C1", kBinder);
  EXPECT_FALSE(comment->mediaURL());
  Set("C1", "actor", "M1");
  Set("C1", "page", "P1");
  const auto actor = comment->commenter();
  const auto page = comment->page();
  ASSERT_TRUE(actor && page);
  EXPECT_EQ(comment->commenter(), actor);
  Set("C1", "actor", "M2");
  Set("C1", "page", "P2");
  EXPECT_EQ(comment->commenter()->uuid(), "M2");
  // The core now names P2, but the same page object is returned, while the commenter on the line
  // above already moved on to M2.
  EXPECT_EQ(comment->page(), page);

  auto pinned = std::make_shared<QVPagePositionComment>("C2", kBinder);
  // With nothing set, each of the three values is 0, so one sum checks them together.
  EXPECT_EQ(pinned->index() + pinned->x() + pinned->y(), 0u);
  Set("C2", "x", Json::UInt64(10));
  Set("C2", "y", Json::UInt64(20));
  EXPECT_EQ(pinned->x(), 10u);
  EXPECT_EQ(pinned->y(), 20u);

  QVAuditLog log;
  EXPECT_TRUE(log.extraInfo().isNull());
}

TEST_F(PageEntities, SignatureElementsAreTypesSixtyToAHundred) {
  // Tests both edges of the inclusive range from each side, 59 and 60, then 100 and 101, with 0 as
  // the type of an element that has none.
  for (const auto& [type, signature] :
       std::vector<std::pair<unsigned, bool>>{{59, false}, {60, true}, {100, true}, {101, false}, {0, false}}) {
    Set("E1", "svg_tag_type", Json::UInt64(type));
    QVPageElement element("E1", kBinder);
    EXPECT_EQ(element.isSignature(), signature) << type;
  }
}

TEST_F(PageEntities, ADeletedElementAnswersWhatWasLastReadBeforeItsDeletion) {
  auto element = std::make_shared<QVPageElement>("E1", kBinder);
  Set("E1", "svg_tag", "<rect/>");
  Set("E1", "svg_tag_type", Json::UInt64(3));
  Json::Value names(Json::arrayValue);
  names.append("stamp.png");
  Set("E1", "resource_names", names);
  // These reads fill the element's cache. The checks after the deletion depend on them, since only
  // what was read here can be answered later.
  EXPECT_EQ(element->svgTag(), "<rect/>");
  EXPECT_EQ(element->type(), 3u);
  EXPECT_EQ(element->resourceNames()->size(), 1u);
  core().Script("GET_RESOURCE_PATH",
                {10000, R"({"code":"RESPONSE_SUCCESS","data":{"properties":{"resource_path":"/tmp/stamp.png"}}})", {}, {}});
  EXPECT_EQ(element->resourcePathByName("stamp.png"), "/tmp/stamp.png");
  core().Script("HAS_RESOURCE", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"result":true}})", {}, {}});
  EXPECT_TRUE(element->hasResourceByName(std::string("stamp.png")));

  // Deleted: the core's values are not asked any more.
  Set("E1", "is_deleted", true);
  Set("E1", "svg_tag", "<circle/>");
  Set("E1", "svg_tag_type", Json::UInt64(9));
  Set("E1", "created_time", Json::UInt64(5));
  // Forgets the requests made while filling the cache, so the last check of this test counts only
  // those sent after the deletion.
  core().ClearRequests();
  EXPECT_EQ(element->svgTag(), "<rect/>");
  EXPECT_EQ(element->type(), 3u);
  // The core holds 5, but the time was never read before the deletion, so the cache has nothing
  // and answers 0. The resource paths are absent for the same reason.
  EXPECT_EQ(element->createTime(), 0u);
  EXPECT_FALSE(element->resourcePaths());
  EXPECT_EQ(element->resourcePathByName("stamp.png"), "/tmp/stamp.png");
  EXPECT_TRUE(element->hasResourceByName(std::string("stamp.png")));
  // This name was never asked about while the element lived, so the cache cannot confirm it and
  // the answer is no.
  EXPECT_FALSE(element->hasResourceByName(std::string("other.png")));
  // Completes from the cached path during the call itself; no later answers are played here.
  element->fetchResourceByName(std::string("stamp.png"), RecordPath("deleted"));
  EXPECT_EQ(heard, (std::vector<std::string>{"deleted /tmp/stamp.png"}));
  EXPECT_TRUE(core().requests().empty());
}

TEST_F(PageEntities, AResourcePathFetchEndsWithOneAnswer) {
  struct Row {
    const char* what;
    std::optional<std::string> name;
    FakeCoreApi::Reply reply;
    std::string heard;
  };
  // The first row ends with 400 before sending anything. A success that names no path still counts
  // as an error, 500. In the pending row the failure after the path must not be heard.
  const std::vector<Row> rows = {
      {"no name", std::nullopt, {}, "error 400"},
      {"success without a path", "a.png", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"properties":{}}})", {}, {}}, "error 500"},
      {"pending, then the path", "a.png",
       {10001, kPending, {}, {R"({"code":"RESPONSE_SUCCESS","data":{"properties":{"resource_path":"/tmp/a.png"}}})", kFailed}},
       "/tmp/a.png"},
      {"failure", "a.png", {10000, kFailed, {}, {}}, "error 403"},
  };
  for (const Row& row : rows) {
    core().Script("GET_RESOURCE_PATH", row.reply);
    core().ClearRequests();
    heard.clear();
    auto element = std::make_shared<QVPageElement>("E1", kBinder);
    element->fetchResourceByName(row.name, RecordPath("path"));
    core().PlayLater();
    EXPECT_EQ(heard, (std::vector<std::string>{"path " + row.heard})) << row.what;
    const auto sent = core().RequestsOf("GET_RESOURCE_PATH");
    // Exactly one request when there is a name and none without, counted per row because the
    // requests are cleared at its start.
    EXPECT_EQ(sent.size(), row.name ? 1u : 0u) << row.what;
    if (!sent.empty()) {
      EXPECT_EQ(sent[0]["data"]["resource_name"].asString(), *row.name);
    }
  }
}

}  // namespace

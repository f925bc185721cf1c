// test-label: e2e
// test-timeout: 300
// Files, pages and the page model over the whole core against the protocol
// test server: a file of the fixture read and renamed, its page's files
// fetched, the upload window's comment on a page, pinned comments and
// elements that reach the delegate, and the editor lock on a test clock.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "model/binder/QVBinderModel.h"
#include "model/feed/QVComment.h"
#include "model/feed/QVPagePositionComment.h"
#include "model/file/QVFile.h"
#include "model/file/QVPage.h"
#include "model/page/QVPageElement.h"
#include "model/page/QVPageModel.h"
#include "model/records/QVString.h"
#include "testing/QvTracerTesting.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/ModelScenarioServer.h"
#include "testing/fakes/TestClock.h"

namespace {

using qvtest::HeardWithText;

using namespace std::chrono_literals;

// The binder that the tests open. It is also the object id of the page queries and the board id in
// pushed changes, so all three uses have to agree with the fixture.
constexpr char kPages[] = "BPAGES0000000000000001";

// Each call as "<what> <detail>".
struct ScenarioPageRecorder : QVPageModelDelegate {
  void pageModelDidCreatePagePositionComments(QVPageModel&, const PositionComments& c) override {
    // One entry per comment rather than per call, so a test can wait for a single position, such
    // as "pinned 10,20", however the comments are grouped.
    for (const auto& comment : c) calls.push_back("pinned " + std::to_string(comment->x()) + "," + std::to_string(comment->y()));
  }
  void pageModelDidCreateElements(QVPageModel&, const Elements& e) override {
    for (const auto& element : e) calls.push_back("created " + element->uuid());
  }
  void pageModelDidUpdateElements(QVPageModel&, const Elements& e) override {
    for (const auto& element : e) calls.push_back("updated " + element->uuid());
  }
  void pageModelDidDeleteElements(QVPageModel&, const Elements& e) override {
    // The tag is read inside the callback, when the element is already gone from the page. An
    // entry with the right tag therefore shows that deleted elements still answer from their
    // cache.
    for (const auto& element : e) calls.push_back("deleted " + element->uuid() + " " + element->svgTag());
  }
  void pageModelKeepLivePageEditorLockFailed(QVPageModel&, const QVError& error) override {
    calls.push_back("lock failed " + std::to_string(error.code));
  }
  // Looks for one exact entry anywhere in the record, so other calls before or after it do not
  // matter. Inside this struct the name hides the free function of the same name, which formats
  // errors.
  bool HeardWithText(const std::string& call) const { return std::find(calls.begin(), calls.end(), call) != calls.end(); }
  std::vector<std::string> calls;
};

// Each test gets its own server with the pages fixture, a signed-in user and a loaded binder.
// Tests then alternate between a call on the model and a wait that runs the loop until its effects
// have arrived.
class PageModelScenario : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scenario_.Start("pages.textproto"));
    ASSERT_TRUE(scenario_.SignIn("ada@example.test", "lovelace-1815"));
    binder_ = QVBinderModel::initWithBinderID(kPages, nullptr);
    // Page() takes its id from an immediate answer, so the binder has to be loaded before any test
    // asks for a page.
    ASSERT_TRUE(Wait([&] { return binder_->isUptoDate(); }));
  }
  // Conditions are checked while the loop runs. A test that only looked at its variables without
  // running the loop would not see answers or pushes come in.
  bool Wait(const std::function<bool()>& done) { return scenario_.loop.RunUntil(done); }
  // The page of that sequence.
  std::shared_ptr<QVPage> Page(int sequence) {
    // Finds the page's id by its sequence in the binder and builds a new QVPage for it. Two calls
    // with one sequence give two objects for the same page.
    QVISDKRequest query;
    query.setRequestType("QUERY_OBJECT_BY_SEQUENCE");
    query.setObjectId(kPages);
    query.addDataWithKey("type", "page");
    query.addDataWithKey("sequence", sequence);
    const std::shared_ptr<QVISDKResponseData> found = scenario_.wrapper->sendCommandRequest(query, nullptr);
    const std::string id = found ? found->stringValueWithKey("item_id").value_or("") : "";
    // EXPECT and not ASSERT, because a fatal assertion can only return from a function without a
    // result. The sequence is printed to tell which lookup failed.
    EXPECT_FALSE(id.empty()) << sequence;
    return std::make_shared<QVPage>(id, kPages);
  }
  // What reached the server of that type.
  Json::Value Arrived(const std::string& type) {
    std::string body;
    // Asks the server itself rather than the core, so the counts in the tests are of requests that
    // really arrived. A body that cannot be parsed leaves a null value, whose size is 0.
    scenario_.Control("GET", "/requests?type=" + type, {}, &body);
    Json::Value parsed;
    QVString::parseJson(body, &parsed);
    return parsed["requests"];
  }
  QVEntryBase::Completion Record(std::vector<std::string>* heard) {
    // Holds a plain pointer: the vector must live for as long as the loop may still deliver the
    // completion.
    return [heard](const QVErrorOpt& error) { heard->push_back(HeardWithText(error)); };
  }
  QVEntryBase::PathCompletion RecordPath(std::vector<std::string>* heard) {
    return [heard](const QVErrorOpt& error, const std::optional<std::string>& path) {
      // Records what the file contains instead of its path, so tests compare the downloaded bytes
      // and need not know where the core stores them.
      heard->push_back(error ? HeardWithText(error) : qvtest::ReadFile(path.value_or("")));
    };
  }

  // Declared before the binder, so it is destroyed after it.
  qvtest::ModelScenarioServer scenario_;
  std::shared_ptr<QVBinderModel> binder_;
};

TEST_F(PageModelScenario, AFileIsReadRenamedAndItsPageFilesFetchedOnce) {
  const auto page = Page(1);
  const auto file = page->file();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name(), "image.png");
  const auto pages = file->pages();
  ASSERT_EQ(pages.size(), 1u);
  // File and page must lead to each other: the page's file lists one page, and that is the page
  // the test started from.
  EXPECT_EQ(pages[0]->uuid(), page->uuid());
  ASSERT_TRUE(file->firstPage());
  EXPECT_EQ(file->firstPage()->uuid(), page->uuid());

  std::vector<std::string> renamed;
  file->updateWithNewName("renamed.png", Record(&renamed));
  ASSERT_TRUE(Wait([&] { return !renamed.empty(); }));
  // The extra time would let a second call of the completion show up as a second "ok".
  scenario_.loop.RunFor(300ms);
  EXPECT_EQ(renamed, (std::vector<std::string>{"ok"}));
  EXPECT_EQ(file->name(), "renamed.png");

  std::vector<std::string> thumbnail;
  page->fetchThumbnailPathWithProgressHandler([](uint64_t, uint64_t) {}, RecordPath(&thumbnail));
  ASSERT_TRUE(Wait([&] { return !thumbnail.empty(); }));
  EXPECT_EQ(thumbnail, (std::vector<std::string>{"thumbnail of the image"}));

  // Asked twice at once: one download, both callers told once.
  std::vector<std::string> first;
  std::vector<std::string> second;
  // Both requests are made before the loop runs again, so the second one meets a download that is
  // still under way.
  page->fetchOriginalImagePathWithProgressHandler(nullptr, RecordPath(&first));
  page->fetchOriginalImagePathWithProgressHandler(nullptr, RecordPath(&second));
  ASSERT_TRUE(Wait([&] { return !first.empty() && !second.empty(); }));
  scenario_.loop.RunFor(300ms);
  EXPECT_EQ(first, (std::vector<std::string>{"original image"}));
  EXPECT_EQ(second, first);
  EXPECT_FALSE(page->isFetchingOriginalImage());
}

TEST_F(PageModelScenario, TheUploadWindowsCommentsReachThePage) {
  const auto page = Page(1);
  // The fixture may hold comments already, so the test counts from here instead of expecting a
  // fixed total.
  const uint64_t before = page->commentsCount();
  // The upload window's model: no delegate.
  auto model = QVPageModel::initWithPage(page, nullptr);
  std::vector<std::string> heard;
  const auto comment = model->createCommentWithText("uploaded with a note", {}, "", Record(&heard));
  // The object is there at once, made from the first answer, before the completion has been heard.
  ASSERT_TRUE(comment);
  ASSERT_TRUE(Wait([&] { return !heard.empty(); }));
  // The page's count is waited for on its own, as it need not have changed by the time the
  // completion is called.
  ASSERT_TRUE(Wait([&] { return page->commentsCount() == before + 1; }));
  EXPECT_EQ(comment->text(), "uploaded with a note");

  // A voice comment goes as "[Audio]" with its media, which downloads again.
  const std::string folder = qvtest::FreshTestFolder("page-model-voice");
  std::filesystem::create_directories(folder);
  const std::string media = folder + "/voice.m4a";
  // 6 bytes of prefix and 3000 letters that cycle through the alphabet make 3006 bytes in a known
  // order, so a cut or shuffled transfer fails the comparison at the end.
  std::string bytes = "voice:";
  for (int i = 0; i < 3000; ++i) bytes += static_cast<char>('a' + i % 26);
  std::ofstream(media, std::ios::binary) << bytes;
  const auto voice = model->createCommentWithText("spoken", media, 3, "", Record(&heard));
  ASSERT_TRUE(voice);
  ASSERT_TRUE(Wait([&] { return heard.size() == 2; }));
  scenario_.loop.RunFor(300ms);
  EXPECT_EQ(heard, (std::vector<std::string>{"ok", "ok"}));
  EXPECT_EQ(voice->text(), "[Audio]");
  std::vector<std::string> downloaded;
  voice->fetchMediaPathWithProgressHandler(nullptr, RecordPath(&downloaded));
  ASSERT_TRUE(Wait([&] { return !downloaded.empty(); }));
  EXPECT_EQ(downloaded, (std::vector<std::string>{bytes}));
}

TEST_F(PageModelScenario, PinnedCommentsAndElementsReachTheDelegate) {
  auto recorder = std::make_shared<ScenarioPageRecorder>();
  auto model = QVPageModel::initWithPage(Page(3), recorder);
  // The fixture pins one comment to this page. Reading the list also subscribes to it, which is
  // what makes the new comment below reach the delegate.
  EXPECT_EQ(model->pagePositionComments().size(), 1u);
  std::vector<std::string> heard;
  const auto pinned = model->createCommentWithPoint(10, 20, std::string("right here"), {}, Record(&heard));
  ASSERT_TRUE(pinned);
  // The push and the completion may come in either order, so the wait asks for both.
  ASSERT_TRUE(Wait([&] { return recorder->HeardWithText("pinned 10,20") && !heard.empty(); }));
  EXPECT_EQ(heard, (std::vector<std::string>{"ok"}));

  // This read opens the element subscription; the created, updated and deleted entries below
  // depend on it.
  EXPECT_TRUE(model->elements().empty());
  const auto element = model->createElementWithSvgTag(std::string("<rect/>"), 1, Record(&heard));
  ASSERT_TRUE(element);
  ASSERT_TRUE(Wait([&] { return recorder->HeardWithText("created " + element->uuid()) && heard.size() == 2; }));
  EXPECT_EQ(element->svgTag(), "<rect/>");
  model->updateElement(element, "<circle/>", std::nullopt, {}, Record(&heard));
  ASSERT_TRUE(Wait([&] { return recorder->HeardWithText("updated " + element->uuid()) && heard.size() == 3; }));
  // The answer takes the change off the element, which shows the server's
  // record again: the new tag is there once the push has brought it.
  EXPECT_TRUE(Wait([&] { return element->svgTag() == "<circle/>"; })) << element->svgTag();
  model->deleteElements({element}, Record(&heard));
  // The deleted element still answers its tag from what was read before.
  ASSERT_TRUE(Wait([&] { return recorder->HeardWithText("deleted " + element->uuid() + " <circle/>") && heard.size() == 4; }));
  EXPECT_EQ(heard, (std::vector<std::string>{"ok", "ok", "ok", "ok"}));
  EXPECT_TRUE(model->elements().empty());
}

TEST_F(PageModelScenario, TheEditorLockIsRenewedOnATestClockAndGivenUpOnRelease) {
  auto recorder = std::make_shared<ScenarioPageRecorder>();
  auto model = QVPageModel::initWithPage(Page(3), recorder);
  // Built on the loop that runs at this moment. The lock's timers then follow the test clock,
  // while server traffic still needs the loop to run in real time.
  auto clock = std::make_shared<qvtest::TestClock>(MainLoop::Current());
  clock->Install();
  std::vector<std::string> heard;
  model->requestPageEditorLockWithCompletion(Record(&heard));
  ASSERT_TRUE(Wait([&] { return !heard.empty(); }));
  EXPECT_EQ(heard, (std::vector<std::string>{"ok"}));
  EXPECT_EQ(Arrived("BOARD_REQUEST_SET_EDITOR").size(), 1u);
  // One second short of the 300 s period: the count has to stay at 1. The real time after it gives
  // a renewal sent too early the chance to arrive.
  clock->Advance(299s);
  scenario_.loop.RunFor(200ms);
  EXPECT_EQ(Arrived("BOARD_REQUEST_SET_EDITOR").size(), 1u);
  clock->Advance(1s);
  ASSERT_TRUE(Wait([&] { return Arrived("BOARD_REQUEST_SET_EDITOR").size() == 2; }));

  // A renewal the server refuses reaches the delegate and ends the renewals.
  ASSERT_EQ(scenario_.Control("POST", "/rules", R"({"type":"BOARD_REQUEST_SET_EDITOR","code":403,"message":"taken","times":1})"),
            200);
  scenario_.loop.RunFor(100ms);
  clock->Advance(300s);
  ASSERT_TRUE(Wait([&] { return recorder->HeardWithText("lock failed 403"); }));
  clock->Advance(600s);
  scenario_.loop.RunFor(200ms);
  // One request, one accepted renewal and one refused renewal make 3. The 600 s just passed would
  // have added two more if the renewals had gone on.
  EXPECT_EQ(Arrived("BOARD_REQUEST_SET_EDITOR").size(), 3u);

  // Held again, then the model goes: the lock goes back to the server.
  model->requestPageEditorLockWithCompletion(Record(&heard));
  ASSERT_TRUE(Wait([&] { return heard.size() == 2; }));
  model.reset();
  ASSERT_TRUE(Wait([&] { return Arrived("BOARD_REQUEST_REMOVE_EDITOR").size() == 1; }));
  // Taken out before the fixture is torn down, so that the scenario ends without the test clock.
  clock->Uninstall();
}

}  // namespace

namespace {

// Another client's changes of the page, as the server pushes them.
TEST_F(PageModelScenario, AnotherClientsChangesOfThePageReachTheDelegate) {
  struct EventRecorder : QVPageModelDelegate {
    // Records just the kind of event, in order, since the pushes in this test differ by kind.
    void pageModelDidUpdate(QVPageModel&) override { calls.push_back("updated"); }
    void pageModelDidUpdateVecotor(QVPageModel&) override { calls.push_back("vector"); }
    void pageModelDidDeleted(QVPageModel&) override { calls.push_back("deleted"); }
    std::vector<std::string> calls;
  };
  auto recorder = std::make_shared<EventRecorder>();
  const auto page = Page(3);
  auto model = QVPageModel::initWithPage(page, recorder);
  // Wraps a change into a board message for the page with sequence 3. The message is text inside a
  // JSON string, so its own quotes arrive escaped. The page revisions in the changes rise from 9
  // to 11, each push being newer than the last.
  const auto push = [&](const std::string& change) {
    return scenario_.Control("POST", "/push",
                             std::string(R"({"object": "board { id: \")") + kPages + R"(\" revision: 20 pages { sequence: 3 )" +
                                 change + R"( } }"})");
  };
  ASSERT_EQ(push(R"(name: \"Renamed elsewhere\" revision: 9 local_revision: 9)"), 200);
  ASSERT_TRUE(Wait([&] { return !recorder->calls.empty(); }));
  EXPECT_EQ(page->name(), "Renamed elsewhere");
  // The page's vector and the sequence of the resource in the same message are both 39; that match
  // ties the page to its new file.
  ASSERT_EQ(push(R"(vector: 39 revision: 10 resources { name: \"new.html\" hash: \"hash-web-39\" sequence: 39 type: BOARD_RESOURCE_VECTOR })"),
            200);
  ASSERT_TRUE(Wait([&] { return recorder->calls.back() == "vector"; }));
  ASSERT_EQ(push(R"(is_deleted: true revision: 11)"), 200);
  ASSERT_TRUE(Wait([&] { return recorder->calls.back() == "deleted"; }));
  // Comparing the whole record shows that each push caused one event of its kind and no general
  // update beside it.
  EXPECT_EQ(recorder->calls, (std::vector<std::string>{"updated", "vector", "deleted"}));
}

}  // namespace

namespace {

TEST_F(PageModelScenario, AnElementsResourceIsFetchedByName) {
  const std::string folder = qvtest::FreshTestFolder("page-model-stamp");
  std::filesystem::create_directories(folder);
  const std::string stamp = folder + "/stamp.png";
  std::ofstream(stamp, std::ios::binary) << "stamp bytes";
  auto recorder = std::make_shared<ScenarioPageRecorder>();
  auto model = QVPageModel::initWithPage(Page(3), recorder);
  // The result is not needed: the read opens the subscription through which the created and
  // updated calls arrive.
  model->elements();
  std::vector<std::string> heard;
  // The resource is named explicitly. Left out, the name would be that of the temporary copy, and
  // neither the reference in the tag nor the fetch below would match it.
  const auto element =
      model->createElementWithSvgTag(std::string("<image href=\"stamp.png\"/>"), 2, std::string("stamp.png"), stamp,
                                     Record(&heard));
  ASSERT_TRUE(element);
  ASSERT_TRUE(Wait([&] { return heard.size() == 1 && recorder->HeardWithText("created " + element->uuid()); }));
  EXPECT_EQ(heard, (std::vector<std::string>{"ok"}));
  // The server's push, after the answer, brings the uploaded resource.
  ASSERT_TRUE(Wait([&] { return recorder->HeardWithText("updated " + element->uuid()); }));
  std::vector<std::string> fetched;
  // Must come after the wait above, because the element can find the resource by name only once
  // its record lists it.
  element->fetchResourceByName(std::string("stamp.png"), RecordPath(&fetched));
  ASSERT_TRUE(Wait([&] { return !fetched.empty(); }));
  scenario_.loop.RunFor(200ms);
  EXPECT_EQ(fetched, (std::vector<std::string>{"stamp bytes"}));
}

}  // namespace

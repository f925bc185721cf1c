// A binder's imports and uploads against a FakeCoreApi: the create and
// upload requests, the copies they send and the user's own file sent and kept
// when no copy can be made, the refusals before sending, progress, each
// completion called once with the final answer, and the placeholders of files
// being prepared, told to every handle.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderFiles.h"
#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/feed/QVConvertFeed.h"
#include "model/file/QVConvertFile.h"
#include "model/file/QVFile.h"
#include "model/file/QVFolder.h"
#include "testing/QvTracerTesting.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/HandleRecorder.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::HeardWithText;
using qvtest::JsonOf;
using qvtest::kPending;
using qvtest::kSuccess;

// The handle in the fixture is opened on this id, and requests made through it are expected to
// carry it as their object_id.
constexpr char kBinder[] = "B1";
// HeardWithText turns this answer into "error 413 too big", the code from detail_code and the text
// from description, so the expected strings in the tests depend on both values.
constexpr char kFailed[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":413,"description":"too big"}})";
// UF1 becomes the id of a placeholder's file and UD1 the id of its feed. Both return in the upload
// request as upload_file_id and upload_id.
constexpr char kUploadIds[] =
    R"({"code":"RESPONSE_SUCCESS","data":{"upload_file_id":"UF1","upload_feed_id":"UD1"}})";

// The final answers of an upload, and whether the model's copy stays after it.
struct UploadAnswer {
  const char* name;
  // Played by PlayLater after the pending answer that Upload scripts, so the request is still open
  // when the test looks at the copy.
  const char* later;
  bool kept;
};
// Two rows are failures, and only the code tells them apart: 413 ends the request and its copy
// goes, while 3000 leaves the copy in place.
const UploadAnswer kUploadAnswers[] = {
    {"success", R"({"code":"RESPONSE_SUCCESS","data":{"file_id":"F9"}})", false},
    {"refused", kFailed, false},
    {"stored for a later send",
     R"({"code":"RESPONSE_FAILED","error":{"detail_code":3000,"description":"network disconnected"}})", true},
};

// Writes each notification as one line of text, so a test can compare a whole sequence, order
// included. A handle opened as "first" that is told of feed UD1 leaves "first feeds created UD1".
struct UploadRecorder : qvtest::HandleRecorder {
  using HandleRecorder::HandleRecorder;
  // A template because feed lists and file lists hold different types; all it needs is a
  // pointer-like entry with uuid(). The ids follow in list order, each after a space, and an empty
  // list leaves the bare text.
  template <typename List>
  void Add(QVBinderModel& handle, const char* what, const List& list) {
    std::string text = what;
    for (const auto& entry : list) text += " " + entry->uuid();
    Tell(handle, text);
  }
  void binderModelDidCreateFeeds(QVBinderModel& h, const Feeds& f) override { Add(h, "feeds created", f); }
  void binderModelDidUpdateFeeds(QVBinderModel& h, const Feeds& f) override { Add(h, "feeds updated", f); }
  void binderModelDidDeleteFeeds(QVBinderModel& h, const Feeds& f) override { Add(h, "feeds deleted", f); }
  void binderModelDidCreatedFiles(QVBinderModel& h, const Files& f) override { Add(h, "files created", f); }
  void binderModelDidUpdatedFiles(QVBinderModel& h, const Files& f) override { Add(h, "files updated", f); }
  void binderModelDidDeletedFiles(QVBinderModel& h, const Files& f) override { Add(h, "files deleted", f); }
};

class BinderUploadsTest : public ::testing::Test {
 protected:
  // Starts from no shared binder models, so nothing an earlier test left in them is seen. The user
  // must be signed in and the binder scripted before the handle is opened, since opening already
  // sends requests to the core.
  void SetUp() override {
    QVBinderModelImp::releaseAllInstance();
    model_.signIn("U1");
    qvtest::ScriptPendingBinder(core());
    // Result 10000 answers at once, so startConvertFile and uploadFile have the ids before they
    // return.
    core().Script("GET_UPLOAD_FEED_ID", {10000, kUploadIds, {}, {}});
    handle_ = qvtest::OpenRecorded(kBinder, "first", &calls_, recorders_);
    // Forgets what opening the binder sent; otherwise the counts in Only and the checks for no
    // requests would include it.
    core().ClearRequests();
    std::filesystem::create_directories(model_.wrapper->resourceTmpFolder());
    // The image lies beside the temporary folder, not in it. A copy is thus told from the original
    // by its folder, and a test can remove the temporary folder without losing the image.
    image_ = (std::filesystem::path(model_.wrapper->resourceTmpFolder()).parent_path() / "shot.png").string();
    std::ofstream(image_) << "png";
  }
  // The handle goes first, so the shared instances are released when the fixture no longer holds
  // one of them open.
  void TearDown() override {
    handle_.reset();
    QVBinderModelImp::releaseAllInstance();
  }

  FakeCoreApi& core() { return model_.core(); }
  // Reaches the shared model through handle_, so it can be used only while that handle is set.
  QVBinderModelImp& binder() { return *handle_->binderModelImp(); }
  // Every call adds an entry, so comparing heard_ with a list of one checks both the answer and
  // that it came once. The closure keeps this, and must not be called after the fixture is gone.
  QVEntryBase::Completion Record() {
    return [this](const QVErrorOpt& error) { heard_.push_back(HeardWithText(error)); };
  }
  // The file's id follows the answer after a space: success with file F9 is "ok F9", and success
  // without a file is just "ok".
  QVBinderModelImp::FileCompletion RecordFile() {
    return [this](const QVErrorOpt& error, const std::shared_ptr<QVFile>& file) {
      heard_.push_back(HeardWithText(error) + (file ? " " + file->uuid() : ""));
    };
  }
  // Uses EXPECT because a function that returns a value cannot use ASSERT. With no request it
  // returns a null Json value, so the checks that follow fail instead of reading past the end.
  // Requests of other types are not counted.
  Json::Value Only(const std::string& type) {
    const auto sent = core().RequestsOf(type);
    EXPECT_EQ(sent.size(), 1u) << type;
    return sent.empty() ? Json::Value() : sent[0];
  }

  // The uploads that send a copy of a local file: the request type, the data
  // member that names the file, and the call.
  struct UploadRow {
    const char* type;
    const char* key;
    std::function<void(QVEntryBase::Completion)> send;
  };
  // Stores a new QVBinder in entry_ because the board upload is called on the entity, while the
  // other three go through the binder model. The closures read entry_ and image_ when they run,
  // not when the rows are built.
  std::vector<UploadRow> UploadRows() {
    entry_ = std::make_shared<QVBinder>(kBinder, "U1");
    return {
        {"UPLOAD_ORIGINAL_FILE", "path",
         [this](QVEntryBase::Completion done) {
           // The completion of uploadFile also hands over a file. This wrapper drops it so that
           // all four rows share one completion type.
           binder().uploadFile(
               image_, std::string("shot.png"), nullptr, nullptr,
               [done](const QVErrorOpt& error, const std::shared_ptr<QVFile>&) { done(error); });
         }},
        {"COMMON_UPLOAD_FILE_TO_BOARD", "file_path",
         [this](QVEntryBase::Completion done) {
           entry_->uploadFileWithPath(image_, std::string("shot.png"), nullptr, done);
         }},
        {"UPLOAD_COMMENT", "path",
         [this](QVEntryBase::Completion done) { binder().createVoiceComment(image_, 3, "", nullptr, done); }},
        {"UPLOAD_BOARD_COVER", "cover_path",
         [this](QVEntryBase::Completion done) { binder().uploadCover(image_, done); }},
    };
  }
  // Sends the row's upload, to be answered by the next PlayLater with the
  // answer; what its completion hears.
  const std::vector<std::string>& Upload(const UploadRow& row, const UploadAnswer& answer) {
    // Earlier rows' requests are dropped so that Only finds just this one, and the script must be
    // in place before send. Result 10001 keeps the request open until PlayLater gives it the row's
    // answer.
    core().ClearRequests();
    core().Script(row.type,
                  {10001, R"({"code":"RESPONSE_PENDING","data":{"file_id":"F9"}})", {}, {answer.later}});
    heardUploads_.clear();
    row.send([this](const QVErrorOpt& error) {
      heardUploads_.push_back(error ? std::to_string(error->code) : "ok");
    });
    // This is a reference to the member, not a copy: it is still empty here, fills when PlayLater
    // runs the completion, and is emptied by the next Upload.
    return heardUploads_;
  }

  // Declared first and so destroyed last: the handle, the recorders and the entity below go while
  // the core and its wrapper still exist.
  FakeModelCore model_;
  std::shared_ptr<QVBinder> entry_;
  std::vector<std::string> heardUploads_;
  std::string image_;
  // One list for all handles, so the order in which different handles are told can be compared
  // too.
  std::vector<std::string> calls_;
  std::vector<std::string> heard_;
  std::vector<std::shared_ptr<UploadRecorder>> recorders_;
  std::shared_ptr<QVBinderModel> handle_;
};

// The copies live while the core may send them: until the create's final
// answer, which removes them and leaves the original.
TEST_F(BinderUploadsTest, AnImageGoesAsCopiesNamedAfterTheCopyIntoItsFolder) {
  // This shows up in the request as options.silent, and the next line as options.supress_feed.
  // Both must be set before the create, which sends its request during the call.
  model_.wrapper->setSendNotificationOff(true, kBinder);
  binder().setNeedSupressFeed(true);
  const auto folder = std::make_shared<QVFolder>("D1", kBinder);
  // The two answers name the file differently: the pending one gives file_id as a plain string,
  // the final one as a list of objects with item_id.
  core().Script("CREATE_FILE", {10001,
                                R"({"code":"RESPONSE_PENDING","data":{"file_id":"F1"}})",
                                {},
                                {R"({"code":"RESPONSE_SUCCESS","data":{"file_id":[{"item_id":"F1"}]}})"}});
  // The same image is given as picture and as thumbnail, and still two separate copies are
  // expected. There is no name and no original path, which the checks on name and original_path
  // below rely on.
  binder().createImageFile(image_, std::nullopt, 640, 480, image_, std::nullopt, folder, nullptr, Record());
  const Json::Value sent = Only("CREATE_FILE");
  EXPECT_EQ(sent["object_id"], kBinder);
  EXPECT_EQ(sent["item_id"], "D1");
  EXPECT_TRUE(sent["options"]["silent"].asBool());
  EXPECT_TRUE(sent["options"]["supress_feed"].asBool());
  const Json::Value& data = sent["data"];
  EXPECT_EQ(data["type"], "image");
  EXPECT_EQ(data["width"], 640);
  const std::filesystem::path copy(data["path"].asString());
  EXPECT_NE(copy, std::filesystem::path(image_));
  EXPECT_EQ(copy.extension(), ".png");
  EXPECT_TRUE(std::filesystem::exists(copy));
  // With no name given, the name is the stem of the copy's file name, not "shot" from the user's
  // file.
  EXPECT_EQ(data["name"].asString(), copy.stem().string());
  EXPECT_NE(data["thumbnail_path"], data["path"]);
  EXPECT_FALSE(data.isMember("original_path"));
  EXPECT_TRUE(std::filesystem::exists(data["thumbnail_path"].asString()));
  core().PlayLater();
  EXPECT_EQ(heard_, std::vector<std::string>{"ok"});
  EXPECT_FALSE(std::filesystem::exists(copy));
  EXPECT_FALSE(std::filesystem::exists(data["thumbnail_path"].asString()));
  EXPECT_TRUE(std::filesystem::exists(image_));
}

// Every copy the model makes goes at its request's final answer, success or
// failure, and stays while the core keeps the change stored for a later send
// (the connection gone): it is sent again from the copy, also after a restart.
TEST_F(BinderUploadsTest, CopiesGoAtTheFinalAnswerAndStayWhileTheChangeIsStored) {
  for (const UploadRow& row : UploadRows()) {
    for (const UploadAnswer& answer : kUploadAnswers) {
      SCOPED_TRACE(std::string(row.type) + ", " + answer.name);
      const std::vector<std::string>& heard = Upload(row, answer);
      // The path is taken from the request before the answer is played, because afterwards the
      // file itself may be gone.
      const std::string copy = Only(row.type)["data"][row.key].asString();
      EXPECT_NE(copy, image_);
      EXPECT_EQ(std::filesystem::path(copy).parent_path(), model_.wrapper->resourceTmpFolder());
      EXPECT_TRUE(std::filesystem::exists(copy)) << "while the request waits";
      core().PlayLater();
      EXPECT_EQ(heard.size(), 1u);
      // Checked in both directions: the copy must be gone after the success and the 413, and must
      // still be there after the 3000.
      EXPECT_EQ(std::filesystem::exists(copy), answer.kept);
      EXPECT_TRUE(std::filesystem::exists(image_));
    }
  }
}

// Without the user's temporary folder no copy can be made: the request sends
// the user's own file, and no answer removes or changes it.
TEST_F(BinderUploadsTest, WhenNoCopyCanBeMadeTheUsersOwnFileIsSentAndKept) {
  // SetUp made this folder, so it has to be removed here. The image survives because it lies one
  // level up.
  std::filesystem::remove_all(model_.wrapper->resourceTmpFolder());
  for (const UploadRow& row : UploadRows()) {
    for (const UploadAnswer& answer : kUploadAnswers) {
      SCOPED_TRACE(std::string(row.type) + ", " + answer.name);
      std::ofstream(image_) << "png";  // each row with the file as the user left it
      const std::vector<std::string>& heard = Upload(row, answer);
      EXPECT_EQ(Only(row.type)["data"][row.key].asString(), image_);
      core().PlayLater();
      EXPECT_EQ(heard.size(), 1u);
      // Compares the content and not just existence, so a file emptied or rewritten by an upload
      // would also fail.
      EXPECT_EQ(qvtest::ReadFile(image_), "png");
    }
  }
}

// The data is compared as a whole, so a member too many fails as surely as a missing one. A
// missing name is sent as an empty string, while a missing path has no member at all.
TEST_F(BinderUploadsTest, EachCreateSendsItsTypeAndData) {
  struct Row {
    const char* type;
    std::function<void()> send;
    const char* data;
  };
  const std::vector<Row> rows = {
      {"whiteboard", [&] { binder().createWhiteboardFile(10, 20, std::nullopt, nullptr, nullptr); },
       R"({"type":"whiteboard","width":10,"height":20,"name":""})"},
      {"url", [&] { binder().createUrlFile("https://a.example/x", "x", nullptr, nullptr); },
       R"({"type":"url","url":"https://a.example/x","name":"x"})"},
      // Missing files are sent as given; missing paths are left out.
      {"video", [&] { binder().createVideoFile("/no/v.mov", "v", 4, 3, std::nullopt, "/no/b.png", 9, nullptr, nullptr, nullptr); },
       R"({"type":"video","path":"/no/v.mov","name":"v","background_path":"/no/b.png","width":4,"height":3,"media_length":9})"},
      {"note", [&] { binder().createClipFile("/no/c.mov", std::nullopt, 4, 3, "/no/t.png", std::nullopt, nullptr, nullptr, nullptr); },
       R"({"type":"note","path":"/no/c.mov","name":"","width":4,"height":3,"thumbnail_path":"/no/t.png"})"},
      {"audio", [&] { binder().createAudioFile("/no/a.m4a", "a", std::nullopt, std::nullopt, 7, nullptr, nullptr, nullptr); },
       R"({"type":"audio","path":"/no/a.m4a","name":"a","media_length":7})"},
      {"web", [&] { binder().createWebFile("/no/w.html", std::nullopt, nullptr, nullptr, nullptr); },
       R"({"type":"web","path":"/no/w.html","name":""})"},
      {"geo_location",
       [&] {
         // The tag without a value, "alt", is left out. The other two come in the key order of
         // std::map, lat before lng, and the comparison of the JSON list depends on that order.
         binder().createGeoLocation("/no/g.png", 5, 6, "g", nullptr, "/no/t.png",
                                    std::map<std::string, std::optional<std::string>>{
                                        {"lat", "1.5"}, {"lng", "2.5"}, {"alt", std::nullopt}},
                                    nullptr, nullptr);
       },
       R"({"type":"geo_location","path":"/no/g.png","name":"g","width":5,"height":6,"thumbnail_path":"/no/t.png",
           "tags":[{"name":"lat","string_value":"1.5"},{"name":"lng","string_value":"2.5"}]})"},
  };
  for (const Row& row : rows) {
    core().ClearRequests();
    row.send();
    const Json::Value sent = Only("CREATE_FILE");
    EXPECT_EQ(sent["data"], JsonOf(row.data)) << row.type;
    // Neither switch was set in this test, so silent is absent altogether. For supress_feed,
    // asBool accepts both an absent member and false.
    EXPECT_FALSE(sent["options"].isMember("silent")) << row.type;
    EXPECT_FALSE(sent["options"]["supress_feed"].asBool()) << row.type;
    EXPECT_FALSE(sent.isMember("item_id")) << row.type;
  }
}

// Each row breaks one requirement: a width of zero, or a missing url, thumbnail, path or tags. The
// completion has to run inside the call, since heard_ is compared right after send with nothing
// played.
TEST_F(BinderUploadsTest, RefusedArgumentsSendNothing) {
  const std::vector<std::pair<std::function<void()>, const char*>> rows = {
      {[&] { binder().createWhiteboardFile(0, 20, "w", nullptr, Record()); }, "error 400 "},
      {[&] { binder().createUrlFile(std::nullopt, "x", nullptr, Record()); }, "error 400 "},
      {[&] { binder().createImageFile(image_, "i", 1, 1, std::nullopt, std::nullopt, nullptr, nullptr, Record()); },
       "error 400 "},
      {[&] { binder().createImageFile(image_, "i", 0, 1, image_, std::nullopt, nullptr, nullptr, Record()); },
       "error 400 "},
      {[&] { binder().createVideoFile(std::nullopt, "v", 1, 1, std::nullopt, std::nullopt, 1, nullptr, nullptr, Record()); },
       "error 400 "},
      {[&] { binder().createClipFile(std::nullopt, "c", 1, 1, std::nullopt, std::nullopt, nullptr, nullptr, RecordFile()); },
       "error 400 "},
      {[&] { binder().createGeoLocation("/no/g.png", 1, 1, "g", nullptr, std::nullopt, std::nullopt, nullptr, Record()); },
       "error 400 can't found tags"},
      {[&] { binder().uploadFile(std::nullopt, "u", nullptr, nullptr, RecordFile()); }, "error 400 "},
  };
  for (const auto& [send, expected] : rows) {
    heard_.clear();
    core().ClearRequests();
    send();
    EXPECT_EQ(heard_, std::vector<std::string>{expected});
    EXPECT_TRUE(core().requests().empty()) << expected;
  }
}

// A pending create returns a file at once under the id in that first answer, F1. The completion
// then names the file from the final answer, F2, so the two ids may differ.
TEST_F(BinderUploadsTest, ACreateReturnsThePendingFileReportsProgressAndCompletesOnce) {
  const std::string pending = R"({"code":"RESPONSE_PENDING","data":{"file_id":"F1"}})";
  const std::string created = R"({"code":"RESPONSE_SUCCESS","data":{"file_id":[{"item_id":"F2"}]}})";
  struct Row {
    long result;
    std::string now;
    std::vector<std::string> later;
    bool returnsFile;
    std::vector<std::string> heard;
  };
  // In the first row 25 of 100 bytes is reported as 0.25, and 0 of 0 as 0.0 with no division by
  // zero. Success is played twice and must be heard once.
  const std::vector<Row> rows = {
      {10001, pending,
       {R"({"code":"RESPONSE_PENDING","data":{"bytes":25,"total_bytes":100}})",
        R"({"code":"RESPONSE_PENDING","data":{"bytes":0,"total_bytes":0}})", created, created},
       true, {"ok F2"}},
      // A failure ends the create: nothing after it is heard.
      {10001, pending, {kFailed, created}, true, {"error 413 too big"}},
      // An immediate success is final and heard, without a file.
      {10000, kSuccess, {}, false, {"ok"}},
      {10002, kFailed, {}, false, {"error 413 too big"}},
  };
  for (const Row& row : rows) {
    heard_.clear();
    std::vector<float> progress;
    core().Script("CREATE_FILE", {row.result, row.now, {}, row.later});
    const auto file = binder().createClipFile("/no/c.mov", "c", 1, 1, std::nullopt, std::nullopt, nullptr,
                                              [&](float done) { progress.push_back(done); }, RecordFile());
    // Only a pending answer yields a file, even if the create fails later. An immediate success or
    // refusal returns null.
    EXPECT_EQ(file != nullptr, row.returnsFile) << row.now;
    if (file) {
      EXPECT_EQ(file->uuid(), "F1");
    }
    core().PlayLater();
    EXPECT_EQ(heard_, row.heard) << row.now;
    if (row.heard == std::vector<std::string>{"ok F2"}) {
      EXPECT_EQ(progress, (std::vector<float>{0.25f, 0.0f}));
    }
  }
}

TEST_F(BinderUploadsTest, AnUploadReportsWholeBytesAndNeedsTheFileItUploaded) {
  const std::string pending = R"({"code":"RESPONSE_PENDING","data":{"file_id":"F1"}})";
  struct Row {
    std::vector<std::string> later;
    std::vector<std::string> heard;
  };
  // 16777217 is 2^24 + 1 and 33554433 is 2^25 + 1, numbers a float cannot hold. Counts that passed
  // through a float would arrive as 16777216 and 33554432, so the first row proves they stay
  // whole.
  const std::vector<Row> rows = {
      {{R"({"code":"RESPONSE_PENDING","data":{"bytes":16777217,"total_bytes":33554433}})",
        R"({"code":"RESPONSE_SUCCESS","data":{"file_id":"F9"}})"},
       {"ok F9"}},
      // A success that names no file is no upload.
      {{kSuccess}, {"error 500 "}},
      {{kFailed, R"({"code":"RESPONSE_SUCCESS","data":{"file_id":"F9"}})"}, {"error 413 too big"}},
  };
  for (const Row& row : rows) {
    heard_.clear();
    std::vector<std::pair<uint64_t, uint64_t>> progress;
    core().Script("UPLOAD_ORIGINAL_FILE", {10001, pending, {}, row.later});
    core().ClearRequests();
    const auto file = binder().uploadFile("/no/u.pdf", "u.pdf", nullptr,
                                          [&](uint64_t bytes, uint64_t total) { progress.emplace_back(bytes, total); },
                                          RecordFile());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->uuid(), "F1");
    // Without a placeholder the core gives the upload its ids.
    const Json::Value data = Only("UPLOAD_ORIGINAL_FILE")["data"];
    EXPECT_EQ(data["upload_id"], "UD1");
    EXPECT_EQ(data["upload_file_id"], "UF1");
    core().PlayLater();
    EXPECT_EQ(heard_, row.heard);
    if (!progress.empty()) {
      EXPECT_EQ(progress, (std::vector<std::pair<uint64_t, uint64_t>>{{16777217u, 33554433u}}));
    }
  }
}

TEST_F(BinderUploadsTest, APlaceholderOutlivesTooManyFeedChanges) {
  core().Script("RETRIEVE_BOARD_FEEDS_V1", {10001, qvtest::kPending, {}, {}});
  binder().subscribeFeedsWithCompletion(nullptr);
  // The id of the open subscription, needed to play further feed answers into it once the
  // placeholder exists.
  const std::string feeds = binder().subscribeFeedsRequest();
  const auto feed = binder().startConvertFile("clip.mov", 2048, nullptr, nullptr);
  ASSERT_TRUE(feed);
  // This answer replaces the known feeds with F5 alone. The placeholder exists only in the model
  // and is not in the answer, so it has to be carried over: F5 and UD1 make the two entries
  // expected below.
  core().Play(feeds, R"({"code":"RESPONSE_SUCCESS","data":{"event":[{"name":"BOARD_TOO_MANY_FEEDS"}],)"
                     R"("feeds":[{"id":"F5","operation":"ADD"}]}})");
  EXPECT_EQ(binder().feedsMap().size(), 2u);
  EXPECT_EQ(binder().feedsMap().count("UD1"), 1u);
  // The upload's end still reaches its placeholder.
  core().Play(feeds, R"({"code":"RESPONSE_SUCCESS","data":{"feeds":[{"id":"UD1","operation":"UPDATE",)"
                     R"("event":{"name":"FILE_UPLOAD","upload_status":"DONE"}}]}})");
  EXPECT_EQ(feed->convertStatus(), QVFeed::kConvertDone);
  EXPECT_FALSE(binder().isFileDownloadingWithFileName("clip.mov"));
}

TEST_F(BinderUploadsTest, APlaceholderIsListedUpdatedUploadedAndCancelled) {
  const auto folder = std::make_shared<QVFolder>("D1", kBinder);
  const auto feed = binder().startConvertFile("clip.mov", 2048, folder, nullptr);
  // On creation the feed is told before its file; on cancelling, further down, the file goes
  // before its feed.
  EXPECT_EQ(calls_, (std::vector<std::string>{"first feeds created UD1", "first files created UF1"}));
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->uuid(), "UD1");
  EXPECT_EQ(feed->convertStatus(), QVFeed::kConvertPreparing);
  EXPECT_EQ(feed->type(), QVFeed::kTypePagesCreate);
  EXPECT_EQ(binder().feedsMap().at("UD1"), feed);
  // A name can have one placeholder at a time, as later calls find it by name. A repeated or empty
  // name gives null and leaves the first untouched.
  EXPECT_EQ(binder().startConvertFile("clip.mov", 1, nullptr, nullptr), nullptr);
  EXPECT_EQ(binder().startConvertFile("", 1, nullptr, nullptr), nullptr);
  // A second handle hears them too.
  const auto other = qvtest::OpenRecorded(kBinder, "second", &calls_, recorders_);
  calls_.clear();
  // The folder's file list shows it.
  const auto listed = handle_->filesInFolder(folder);
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(listed.back(), feed->mockFile());

  // Just under 1 the file still counts as downloading; only the full 1.0 ends it.
  binder().updateConvertFileProgress("clip.mov", 0.999f);
  EXPECT_TRUE(binder().isFileDownloadingWithFileName("clip.mov"));
  binder().updateConvertFileProgress("clip.mov", 1.0f);
  EXPECT_FALSE(binder().isFileDownloadingWithFileName("clip.mov"));
  EXPECT_FLOAT_EQ(feed->mockFile()->downloadPercent(), 1.0f);

  // Its upload goes under its ids.
  core().Script("UPLOAD_ORIGINAL_FILE", {10001, kPending, {}, {}});
  core().ClearRequests();
  // The placeholder is found by the name "clip.mov", so the upload takes over UD1 and UF1 and asks
  // the core for no new ids.
  binder().uploadFile("/no/clip.mov", "clip.mov", folder, nullptr, nullptr);
  const Json::Value data = Only("UPLOAD_ORIGINAL_FILE")["data"];
  EXPECT_EQ(data["upload_id"], "UD1");
  EXPECT_EQ(data["upload_file_id"], "UF1");
  EXPECT_TRUE(core().RequestsOf("GET_UPLOAD_FEED_ID").empty());
  EXPECT_EQ(feed->convertStatus(), QVFeed::kConvertUploading);

  calls_.clear();
  // Taken before the cancel so that the file's own status can be checked afterwards, not only the
  // feed's.
  const auto file = feed->mockFile();
  binder().cancelConvertFileWithName("clip.mov");
  EXPECT_EQ(calls_, (std::vector<std::string>{"first files deleted UF1", "first feeds deleted UD1",
                                               "second files deleted UF1", "second feeds deleted UD1"}));
  EXPECT_EQ(feed->convertStatus(), QVFeed::kConvertCancelled);
  EXPECT_EQ(file->convertStatus(), QVFeed::kConvertCancelled);
  EXPECT_FALSE(binder().isFileDownloadingWithFileName("clip.mov"));
  // The handles were told that the feed is deleted, yet the cancelled feed stays in the map.
  EXPECT_EQ(binder().feedsMap().count("UD1"), 1u);
}

// The request carries the file's id in a list, and unlike a create it has no supress_feed option
// at all.
TEST_F(BinderUploadsTest, ACancelledUploadNamesItsFile) {
  binder().cancelUploadFile(std::make_shared<QVFile>("F1", kBinder));
  const Json::Value sent = Only("CANCEL_UPLOAD_FILE");
  EXPECT_EQ(sent["object_id"], kBinder);
  EXPECT_EQ(sent["data"], JsonOf(R"({"files":["F1"]})"));
  EXPECT_FALSE(sent["options"].isMember("supress_feed"));
}

}  // namespace

// The profile model against a FakeCoreApi: the data of every request, one
// completion per call on every road of a command, the derived reads
// (signature images, watermark flag, organisation tags) and the user's tag
// list with its later answers.
#include "model/user/QVUserProfileModel.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/util/Base64Codec.h"
#include "model/binder/QVBinder.h"
#include "model/binder/QVOrgPublicBinder.h"
#include "model/binder/QVTag.h"
#include "model/common/QVLog.h"
#include "model/feed/QVAuditLog.h"
#include "model/member/QVCurrentUser.h"
#include "model/member/QVTeam.h"
#include "model/user/QVUserProfileModelDelegate.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/RecordingCoreSink.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::JsonOf;

// Keeps a command open. In the scripted replies this text stands beside the number 10001, and the
// final answer follows when PlayLater runs.
constexpr char kPending[] = R"({"code":"RESPONSE_PENDING"})";
// The tests hear the detail code of this answer, "error 403", and not its "RESPONSE_FAILED" text.
constexpr char kFailed[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":403,"description":"not allowed"}})";
// HeardCap turns the record's "max" into the 5 of "ok 5", which shows that the record itself got
// through and not just the success.
constexpr char kCap[] = R"({"code":"RESPONSE_SUCCESS","data":{"user_cap":{"max":5}}})";
// The length is needed because the text contains zero bytes: a string made from the bare literal
// would end after its first 8 bytes instead of holding all 16.
const std::string kPngBytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);

// A signed-in user "U1" of the organisation "G1".
class QVUserProfileModelTest : public ::testing::Test {
 protected:
  // The user is signed in before the organisation is set, and the requests are cleared last, so
  // that a test doesn't count the traffic of signing in. GoogleTest builds a new fixture for each
  // test, so scripts and properties set in one test don't reach the next.
  QVUserProfileModelTest() {
    model_.signIn("U1");
    core().SetProperty("U1", "", "org_id", "G1");
    core().ClearRequests();
  }
  FakeCoreApi& core() { return model_.core(); }
  // The requests of the test so far, as JSON.
  std::vector<Json::Value> Sent() const { return model_.sent(); }

  FakeModelCore model_;
};

// Reduces an outcome to a short text, "ok" or for example "error 403". The tests collect these in
// a vector, so a completion that runs twice shows up as a second entry.
std::string Heard(const QVErrorOpt& error) { return error ? "error " + std::to_string(error->code) : "ok"; }

using Call = std::function<void(QVUserProfileModel&, std::vector<std::string>& heard)>;

// Adds the record's "max" if there is a record: "ok 5" with one, "ok" for a success without one,
// "error 403" for a failure.
void HeardCap(std::vector<std::string>& heard, const QVErrorOpt& error, const std::optional<Json::Value>& cap) {
  heard.push_back(Heard(error) + (cap ? " " + std::to_string((*cap)["max"].asInt()) : ""));
}

TEST_F(QVUserProfileModelTest, EveryRequestSendsTheTypeObjectAndDataOfItsRow) {
  struct Case {
    const char* name;
    Call call;
    const char* type;
    const char* objectId;  // null: none
    const char* data;      // null: none
  } const cases[] = {
      {"user cap", [](auto& m, auto& h) { m.fetchUserCapWithCompletionHandler([&h](auto e, auto c) { HeardCap(h, e, c); }); },
       "GET_USER_CAP", "U1", nullptr},
      {"meeting owner cap",
       [](auto& m, auto& h) { m.fetchSessionOwnerCap("S-9", [&h](auto e, auto c) { HeardCap(h, e, c); }); },
       "GET_MEET_OWNER_USER_CAP", "U1", R"({"session_key":"S-9"})"},
      {"app resource",
       [](auto& m, auto& h) { m.fetchAppConfigResourceWithName("logo.png", [&h](auto e, auto) { h.push_back(Heard(e)); }); },
       "READ_APP_RESOURCE", "U1", R"({"url":"logo.png"})"},
      {"log out", [](auto& m, auto& h) { m.logoutWithCompletion([&h](bool, auto e) { h.push_back(Heard(e)); }); }, "LOGOUT",
       nullptr, nullptr},
      {"local log out", [](auto& m, auto& h) { m.localLogoutWithCompletion([&h](auto e) { h.push_back(Heard(e)); }); },
       "LOGOUT_WITH_NOFITICATION", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto profile = QVUserProfileModel::initWithDelegate(nullptr);
    // A new model opens its subscriptions when it is made. They are cleared away here so that the
    // one request counted below is the one of the row.
    core().ClearRequests();
    std::vector<std::string> heard;
    c.call(*profile, heard);
    const std::vector<Json::Value> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["type"].asString(), c.type);
    // Reading a missing member of a const Json::Value gives null, so a row with a null pointer
    // expects that the request has no such member.
    EXPECT_EQ(sent[0]["object_id"], c.objectId ? Json::Value(c.objectId) : Json::Value());
    EXPECT_EQ(sent[0]["data"], c.data ? JsonOf(c.data) : Json::Value());
    // The rows script no reply. The count shows that the fake's own answer completes each call,
    // and does so once.
    EXPECT_EQ(heard.size(), 1u);
  }
}

// A core that answers at once and posts nothing still completes the call, a
// pending answer keeps it open until a final one, and without a core the
// call fails at once: exactly one completion on every road.
TEST_F(QVUserProfileModelTest, ACapabilityFetchCompletesOnceOnEveryRoad) {
  struct Case {
    const char* name;
    FakeCoreApi::Reply reply;
    std::vector<std::string> heard;
  } const cases[] = {
      {"success at once", {10000, kCap, {}, {}}, {"ok 5"}},
      {"failure at once", {10002, kFailed, {}, {}}, {"error 403"}},
      {"pending, success", {10001, kPending, {}, {kCap}}, {"ok 5"}},
      {"pending, pending, success", {10001, kPending, {}, {kPending, kCap}}, {"ok 5"}},
      {"pending, failure", {10001, kPending, {}, {kFailed}}, {"error 403"}},
      {"success without a record", {10000, R"({"code":"RESPONSE_SUCCESS","data":{}})", {}, {}}, {"ok"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last list of a reply holds the answers that PlayLater delivers. In "pending, pending,
    // success" the second pending answer has to be passed over without completing the call, so "ok
    // 5" is heard once.
    core().Script("GET_USER_CAP", c.reply);
    std::vector<std::string> heard;
    // The test holds the model for this one statement. The later answers of the pending rows come
    // after that, so the completion must not depend on the caller keeping the model.
    QVUserProfileModel::initWithDelegate(nullptr)->fetchUserCapWithCompletionHandler(
        [&heard](auto error, auto cap) { HeardCap(heard, error, cap); });
    core().PlayLater();
    EXPECT_EQ(heard, c.heard);
  }
}

TEST(QVUserProfileModelNoCore, ACallWithoutACoreFailsAtOnce) {
  // Given no core at all, in contrast to the fixture's fake, so the request can't be sent and the
  // error has to come from the model's side. It is heard without PlayLater.
  FakeModelCore coreless(std::nullopt);
  std::vector<std::string> heard;
  QVUserProfileModel::initWithDelegate(nullptr)->fetchUserCapWithCompletionHandler(
      [&heard](auto error, auto cap) { HeardCap(heard, error, cap); });
  EXPECT_EQ(heard, std::vector<std::string>{"error 500"});
}

TEST_F(QVUserProfileModelTest, OutcomesOfTheResultRequests) {
  core().Script("READ_APP_RESOURCE",
                {10000, R"({"code":"RESPONSE_SUCCESS","data":{"properties":{"file_path":"/r/logo.png"}}})", {}, {}});
  // The two logouts below use the same call. The first has no script and succeeds; the second is
  // scripted to fail, so each value of the success flag is covered.
  const auto profile = QVUserProfileModel::initWithDelegate(nullptr);
  std::optional<std::string> path;
  profile->fetchAppConfigResourceWithName("logo.png", [&path](auto, auto given) { path = given; });
  EXPECT_EQ(path, "/r/logo.png");

  std::vector<std::string> heard;
  profile->logoutWithCompletion([&heard](bool success, auto error) { heard.push_back(std::to_string(success) + Heard(error)); });
  core().Script("LOGOUT", {10002, kFailed, {}, {}});
  profile->logoutWithCompletion([&heard](bool success, auto error) { heard.push_back(std::to_string(success) + Heard(error)); });
  core().Script("LOGOUT_WITH_NOFITICATION", {10002, kFailed, {}, {}});
  profile->localLogoutWithCompletion([&heard](auto error) { heard.push_back(Heard(error)); });
  // std::to_string turns the flag into 1 or 0, so "1ok" is a success without an error and "0error
  // 403" a failure with one. The local logout has no flag, hence the bare text.
  EXPECT_EQ(heard, (std::vector<std::string>{"1ok", "0error 403", "error 403"}));
}

std::string TempFile(const std::string& name, const std::string& bytes) {
  const std::string path = ::testing::TempDir() + name;
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // file is complete when its path is returned. Binary mode keeps the bytes unchanged.
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// Feeds the same property text to the signature and the initials. The signature accepts data text,
// also behind a prefix, as well as a file path; the initials accept a file path alone. Whatever
// holds no PNG gives no image and no error.
TEST_F(QVUserProfileModelTest, SignatureImagesFromDataTextsAndFiles) {
  const std::string encoded = Base64Encode(kPngBytes.data(), kPngBytes.size());
  // Line breaks inside the Base64 text are skipped.
  const std::string wrapped = encoded.substr(0, 8) + "\r\n" + encoded.substr(8);
  const std::string pngFile = TempFile("profile-signature.png", kPngBytes);
  const std::string textFile = TempFile("profile-signature.txt", "no image");
  struct Case {
    const char* name;
    std::string property;
    // The two columns differ in the data text rows: "png" for the signature and nothing for the
    // initials. A change that lets the initials read data text would show up here.
    std::optional<std::string> signatureType;
    std::optional<std::string> initialsType;
  } const cases[] = {
      {"empty", "", std::nullopt, std::nullopt},
      {"data text", "data:image/png;base64," + encoded, "png", std::nullopt},
      {"data text after a prefix, wrapped", "x;data:image/png;base64," + wrapped, "png", std::nullopt},
      {"data text of no image", "data:image/png;base64," + Base64Encode("abcd", 4), std::nullopt, std::nullopt},
      {"file path", pngFile, "png", "png"},
      {"file of no image", textFile, std::nullopt, std::nullopt},
      {"missing file", pngFile + ".gone", std::nullopt, std::nullopt},
  };
  const auto profile = QVUserProfileModel::initWithDelegate(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core().SetProperty("U1", "", "signature", c.property);
    core().SetProperty("U1", "", "initials", c.property);
    const std::optional<QVImageData> signature = profile->signature();
    const std::optional<QVImageData> initials = profile->signatureAB();
    EXPECT_EQ(signature ? std::optional<std::string>(signature->type) : std::nullopt, c.signatureType);
    EXPECT_EQ(initials ? std::optional<std::string>(initials->type) : std::nullopt, c.initialsType);
    // The type alone could come from a wrong decoding, so the bytes are compared too wherever an
    // image is expected.
    if (signature) {
      EXPECT_EQ(signature->bytes, kPngBytes);
    }
  }
  // The files lie in the shared temporary folder, outside the fixture, so the test has to remove
  // them itself.
  std::remove(pngFile.c_str());
  std::remove(textFile.c_str());
}

// The watermark stays on in every row but one: it takes both the organisation's branding and the
// tag "0" to switch it off. Missing or unreadable tags count as on.
TEST_F(QVUserProfileModelTest, TheWatermarkFlag) {
  struct Case {
    const char* name;
    bool branding;
    const char* orgTags;
    bool watermark;
  } const cases[] = {
      {"no branding", false, R"({"Show_Note_Watermark":"0"})", true},
      {"branding, no tags", true, "", true},
      {"branding, tags no JSON", true, "{", true},
      {"branding, no watermark tag", true, R"({"W_Meet":"1"})", true},
      {"branding, tag 0", true, R"({"Show_Note_Watermark":"0"})", false},
      {"branding, tag 1", true, R"({"Show_Note_Watermark":"1"})", true},
  };
  // One model serves all rows. If the flag used tags kept from an earlier row, the row with tag
  // "0" would still see {"W_Meet":"1"} and give true.
  const auto profile = QVUserProfileModel::initWithDelegate(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core().SetProperty("G1", "", "org_has_branding", c.branding);
    core().SetProperty("U1", "", "org_tags", c.orgTags);
    EXPECT_EQ(profile->haveBrandingRecordClipWaterMark(), c.watermark);
  }
}

TEST_F(QVUserProfileModelTest, OrganisationReadsGoToTheOrganisationAndTagsAreKeptOnceRead) {
  // Set on "G1" and not on "U1", so these reads succeed just when they are addressed to the
  // organisation. The tags, in contrast, are a property of the user's object.
  core().SetProperty("G1", "", "org_has_board_owner_delegate", true);
  core().SetProperty("G1", "", "branding_binder_cover_path", "/c.png");
  const auto profile = QVUserProfileModel::initWithDelegate(nullptr);
  EXPECT_EQ(profile->orgId(), "G1");
  EXPECT_TRUE(profile->hasOwnerDelegate());
  EXPECT_EQ(profile->brandingBinderCoverPath(), "/c.png");

  // An empty result must not be kept, or the tags set on the next line would stay unseen.
  EXPECT_FALSE(profile->orgTagsInfo());
  core().SetProperty("U1", "", "org_tags", R"({"W_Meet":"1"})");
  ASSERT_TRUE(profile->orgTagsInfo());
  core().SetProperty("U1", "", "org_tags", R"({"W_Meet":"2"})");
  // The property says "2" by now, but the first tags read are kept. An organisation update
  // replaces them, as AnUpdatedOrganisationReplacesItsTags shows.
  EXPECT_EQ((*profile->orgTagsInfo())["W_Meet"].asString(), "1");
}

// The configuration follows the same rule as the tags: a missing or unreadable text is not kept
// and is tried again at the next read, while the first readable one stays. That is why "1" is
// still read after the text has changed to "2".
TEST_F(QVUserProfileModelTest, TheApplicationConfigurationIsReadOnceItIsThere) {
  const auto profile = QVUserProfileModel::initWithDelegate(nullptr);
  EXPECT_FALSE(profile->appTagsInfo());
  model_.wrapper->setAppConfigsJson("no json");
  EXPECT_FALSE(profile->appTagsInfo());
  model_.wrapper->setAppConfigsJson(R"({"W_Meet":"1"})");
  ASSERT_TRUE(profile->appTagsInfo());
  model_.wrapper->setAppConfigsJson(R"({"W_Meet":"2"})");
  EXPECT_EQ((*profile->appTagsInfo())["W_Meet"].asString(), "1");
}

TEST_F(QVUserProfileModelTest, AnInvitationTextGoesUnderTheCallersId) {
  constexpr char kInvited[] = R"({"code":"RESPONSE_SUCCESS","data":{}})";
  const auto profile = QVUserProfileModel::initWithDelegate(nullptr);
  struct Case {
    const char* name;
    FakeCoreApi::Reply reply;
    // What has been heard when the call returns; "later" is the whole list after PlayLater and not
    // just what was added.
    std::vector<std::string> now;
    std::vector<std::string> later;
  };
  // In "answered later" a success follows the failure. The failure is already final, so the
  // success must complete nothing more and "error 403" stays the single entry.
  for (const Case& c : {Case{"answered at once", {10000, kInvited, {}, {}}, {"ok"}, {"ok"}},
                        Case{"answered later", {10001, kPending, {}, {kFailed, kInvited}}, {}, {"error 403"}},
                        Case{"refused at once", {10002, kFailed, {}, {}}, {"error 403"}, {"error 403"}}}) {
    SCOPED_TRACE(c.name);
    core().ClearRequests();
    core().Script("GROUP_ADD_MEMBER", c.reply);
    std::vector<std::string> heard;
    profile->inviteOrgMemberWithRequest(R"({"type":"GROUP_ADD_MEMBER","object_id":"G1","data":{"emails":["a@b.test"]}})",
                                        "R-42", [&heard](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
    EXPECT_EQ(heard, c.now);
    core().PlayLater();
    EXPECT_EQ(heard, c.later);
    ASSERT_EQ(core().requests().size(), 1u);
    // The id is checked in two places, the one the request was sent under and the one inside its
    // JSON. Both have to be the caller's.
    EXPECT_EQ(core().requests()[0].requestId, "R-42");
    EXPECT_EQ(Sent()[0]["request_id"], "R-42");
    EXPECT_EQ(Sent()[0]["data"], JsonOf(R"({"emails":["a@b.test"]})"));
  }
  std::vector<std::string> heard;
  // A text that can't be parsed is refused with 400 before anything is sent, so the completion is
  // heard without PlayLater.
  profile->inviteOrgMemberWithRequest("no json", "R-43", [&heard](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
  EXPECT_EQ(heard, std::vector<std::string>{"error 400"});
}

// Writes down each tag with the kind of change, such as "created T3", so one comparison covers
// which calls came, with which tags and in which order.
struct TagListener : QVUserProfileModelDelegate {
  void userProfileModelDidCreateTags(QVUserProfileModel&, const QVEntityList<QVTag>& tags) override { Add("created", tags); }
  void userProfileModelDidUpdateTags(QVUserProfileModel&, const QVEntityList<QVTag>& tags) override { Add("updated", tags); }
  void userProfileModelDidDeleteTags(QVUserProfileModel&, const QVEntityList<QVTag>& tags) override { Add("deleted", tags); }
  void Add(const std::string& what, const QVEntityList<QVTag>& tags) {
    for (const auto& tag : tags) heard.push_back(what + " " + tag->uuid());
  }
  std::vector<std::string> heard;
};

// Gives "id@owner" for each tag, such as "T1@U1", in sorted order, so the tests that use it don't
// depend on the order of the tag list.
std::vector<std::string> IdsOf(const QVEntityList<QVTag>& tags) {
  std::vector<std::string> ids;
  for (const auto& tag : tags) ids.push_back(tag->uuid() + "@" + tag->objectId());
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Follows one list through its life: the first read loads and subscribes, later reads use the kept
// list, later answers change it and tell the delegate, and the end of the model ends the
// subscription under the same id.
TEST_F(QVUserProfileModelTest, TheTagListIsSubscribedOnceAndKeptByLaterAnswers) {
  // The entry with the empty id in the middle has to be dropped, which leaves T1 and T2.
  core().Script("RETRIEVE_LIST",
                {10000, R"({"code":"RESPONSE_SUCCESS","data":{"tags":[{"id":"T1"},{"id":""},{"id":"T2"}]}})", {}, {}});
  const auto listener = std::make_shared<TagListener>();
  auto profile = QVUserProfileModel::initWithDelegate(listener);
  core().ClearRequests();
  EXPECT_EQ(IdsOf(profile->tags()), (std::vector<std::string>{"T1@U1", "T2@U1"}));
  EXPECT_EQ(IdsOf(profile->tags()), (std::vector<std::string>{"T1@U1", "T2@U1"}));
  const std::vector<Json::Value> sent = Sent();
  // Two reads, one request: the second read is served from the kept list.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["object_id"].asString(), "U1");
  EXPECT_EQ(sent[0]["data"], JsonOf(R"({"property":"tags"})"));
  EXPECT_TRUE(sent[0]["options"]["is_subscribe"].asBool());
  // The first load is returned by the read itself and is not announced as a change.
  EXPECT_TRUE(listener->heard.empty());

  const std::string id = core().requests()[0].requestId;
  // T1 is already in the list, so its ADD tells nothing; T3 is new and T2 is updated. T9 is
  // unknown, so its UPDATE and DELETE are passed over. T1 is then deleted, and the operation MOVE
  // is ignored. Three events are heard, and T2 and T3 remain.
  core().Play(id, R"({"code":"RESPONSE_SUCCESS","data":{"tags":[
      {"id":"T1","operation":"ADD"},{"id":"T3","operation":"ADD"},{"id":"T2","operation":"UPDATE"},
      {"id":"T9","operation":"UPDATE"},{"id":"T9","operation":"DELETE"},{"id":"T1","operation":"DELETE"},
      {"id":"T2","operation":"MOVE"}]}})");
  EXPECT_EQ(listener->heard, (std::vector<std::string>{"created T3", "updated T2", "deleted T1"}));
  EXPECT_EQ(IdsOf(profile->tags()), (std::vector<std::string>{"T2@U1", "T3@U1"}));

  // A second model keeps a list of its own.
  const auto other = QVUserProfileModel::initWithDelegate(nullptr);
  EXPECT_EQ(IdsOf(other->tags()).size(), 2u);
  // The count includes the first model's request, which has not been cleared since. The second
  // request shows that the other model asked for itself.
  EXPECT_EQ(core().RequestsOf("RETRIEVE_LIST").size(), 2u);

  // The subscription ends with its model.
  core().ClearRequests();
  // The other model is still alive here, so exactly one subscription may end.
  profile.reset();
  const std::vector<Json::Value> ended = core().RequestsOf("RETRIEVE_LIST");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0]["request_id"].asString(), id);
  // The end is the same request type under the same id, with the subscribe flag off.
  EXPECT_FALSE(ended[0]["options"]["is_subscribe"].asBool());
}

}  // namespace

namespace {

using Change = std::function<void(QVUserProfileModel&, QVEntryBase::Completion)>;

// One request of the model: its type, object, data and item.
struct Row {
  const char* name;
  Change change;
  const char* type;
  const char* data;  // null: none
  const char* itemId;
  // Rows that leave this out expect the user's own object. A row that passes a null pointer
  // expects a request without an object id, and the organisation's rows name "G1".
  const char* objectId = "U1";  // null: none
};

// Each row's call sends exactly its request, and the core's immediate answer
// completes it once.
void ExpectRows(FakeCoreApi& core, QVUserProfileModel& profile, const std::vector<Row>& rows) {
  for (const Row& c : rows) {
    SCOPED_TRACE(c.name);
    // Cleared inside the loop, so the first row doesn't count the subscriptions that the new model
    // opened, and no row counts the request of the one before.
    core.ClearRequests();
    std::vector<std::string> heard;
    c.change(profile, [&heard](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
    // An ASSERT leaves this helper and not the test that called it: the remaining rows are
    // skipped, but code after the call still runs.
    ASSERT_EQ(core.requests().size(), 1u);
    const Json::Value& sent = core.requests()[0].json;
    EXPECT_EQ(sent["type"].asString(), c.type);
    EXPECT_EQ(sent["object_id"], c.objectId ? Json::Value(c.objectId) : Json::Value());
    EXPECT_EQ(sent["item_id"], c.itemId ? Json::Value(c.itemId) : Json::Value());
    EXPECT_EQ(sent["data"], c.data ? JsonOf(c.data) : Json::Value());
    EXPECT_EQ(heard, std::vector<std::string>{"ok"});
  }
}

TEST_F(QVUserProfileModelTest, EveryProfileChangeSendsItsRow) {
  const std::optional<std::string> none;
  const auto tag = std::make_shared<QVTag>("T7", "U1");
  // updateTag reads the key from the tag itself, so the fake has to know it; the "update tag" row
  // expects "colour" in its data without passing it.
  core().SetProperty("U1", "T7", "key", "colour");
  // The rows also fix what an absent value does: with a first name alone the data has one member,
  // and with no phone or an empty alias the request is sent without data.
  const std::vector<Row> rows = {
      {"clear picture", [](auto& m, auto c) { m.clearUserProfilePictureWithCompletion(c); }, "UPDATE_ME_CLEAR_THUMBNAIL",
       nullptr, nullptr},
      {"names", [](auto& m, auto c) { m.updateUserProfileWithFirstName("Ada", "L", "Ada L", c); }, "UPDATE_ME",
       R"({"first_name":"Ada","last_name":"L","name":"Ada L"})", nullptr},
      {"first name only", [none](auto& m, auto c) { m.updateUserProfileWithFirstName("Ada", none, none, c); },
       "UPDATE_ME", R"({"first_name":"Ada"})", nullptr},
      {"phone", [](auto& m, auto c) { m.updateUserProfileWithPhoneNumber("+1 555", c); }, "UPDATE_ME",
       R"({"phone_number":"+1 555"})", nullptr},
      {"work phone", [](auto& m, auto c) { m.updateUserProfileWithWorkPhoneNumber("+1 556", c); }, "UPDATE_ME",
       R"({"work_phone_number":"+1 556"})", nullptr},
      {"no phone", [none](auto& m, auto c) { m.updateUserProfileWithPhoneNumber(none, c); }, "UPDATE_ME", nullptr,
       nullptr},
      {"e-mail", [](auto& m, auto c) { m.updateUserProfileWithEmail("a@b.test", c); }, "UPDATE_ME_EMAIL",
       R"({"email":"a@b.test"})", nullptr},
      {"title", [](auto& m, auto c) { m.updateUserProfileWithTitle("Chief", c); }, "UPDATE_ME", R"({"title":"Chief"})",
       nullptr},
      {"alias", [](auto& m, auto c) { m.updateUserAlias("ada", c); }, "UPDATE_GROUP_MEMBER_ALIAS", R"({"alias":"ada"})",
       nullptr},
      {"empty alias", [](auto& m, auto c) { m.updateUserAlias("", c); }, "UPDATE_GROUP_MEMBER_ALIAS", nullptr, nullptr},
      {"password", [](auto& m, auto c) { m.changePassword("old-pw-1", "new-pw-2", c); }, "CHANGE_PASSWORD",
       R"({"old_password":"old-pw-1","new_password":"new-pw-2"})", nullptr},
      {"resend verification", [](auto& m, auto c) { m.resendVerifyEmailWithCompletionHandler(c); },
       "RESEND_VERIFY_EMAIL", nullptr, nullptr},
      {"clear signature", [](auto& m, auto c) { m.deleteUserSignatureWithCompletion(c); }, "UPDATE_ME_CLEAR_SIGNATURE",
       nullptr, nullptr},
      {"clear initials", [](auto& m, auto c) { m.deleteUserSignatureABWithCompletion(c); }, "UPDATE_ME_CLEAR_INITIALS",
       nullptr, nullptr},
      {"old signature removal", [](auto& m, auto c) { m.deleteUserSignature_old_interface_WithCompletion(c); },
       "USER_DELETE_SINGATURE", nullptr, nullptr},
      {"create tag", [](auto& m, auto c) { m.createTagsWithKey("colour", "red", c); }, "USER_CREATE_TAG",
       R"({"tags":[{"key":"colour","value":"red"}]})", nullptr},
      {"update tag", [tag](auto& m, auto c) { m.updateTag(tag, "blue", c); }, "USER_UPDATE_TAG",
       R"({"key":"colour","value":"blue"})", "T7"},
      {"delete tag", [tag](auto& m, auto c) { m.deleteTag(tag, c); }, "USER_DELETE_TAG", R"({"usertag_id":"T7"})",
       nullptr},
  };
  // The temporary model lives until the end of this full expression, so it is there for all rows.
  ExpectRows(core(), *QVUserProfileModel::initWithDelegate(nullptr), rows);
}

// Covers the arguments that are rejected before sending. Each call is made twice, once with a
// completion that must hear the refusal and once with none, and after all rows the core must not
// have seen a request.
TEST_F(QVUserProfileModelTest, RefusedArgumentsSendNothing) {
  const std::shared_ptr<QVTag> noTag;
  const auto tag = std::make_shared<QVTag>("T7", "U1");
  struct Case {
    const char* name;
    Change change;
    const char* heard;
  } const cases[] = {
      {"no old password", [](auto& m, auto c) { m.changePassword("", "new", c); }, "400 password can't be nil"},
      {"no new password", [](auto& m, auto c) { m.changePassword("old", "", c); }, "400 password can't be nil"},
      {"tag without key", [](auto& m, auto c) { m.createTagsWithKey("", "red", c); }, "400"},
      {"tag without value", [](auto& m, auto c) { m.createTagsWithKey("colour", "", c); }, "400"},
      {"update of no tag", [noTag](auto& m, auto c) { m.updateTag(noTag, "blue", c); }, "400"},
      {"update without value", [tag](auto& m, auto c) { m.updateTag(tag, "", c); }, "400"},
      {"delete of no tag", [noTag](auto& m, auto c) { m.deleteTag(noTag, c); }, "400"},
      {"no organisation to join", [](auto& m, auto c) { m.acceptOrgInvitationWithOrgId("", c); }, "400"},
  };
  const auto profile = QVUserProfileModel::initWithDelegate(nullptr);
  core().ClearRequests();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> heard;
    c.change(*profile, [&heard](const QVErrorOpt& error) {
      // Joins code and description. A row that expects a bare "400" thus also states that no
      // description is given, while the password rows require their text.
      heard.push_back(std::to_string(error ? error->code : 0) + (error && error->description ? " " + *error->description : ""));
    });
    EXPECT_EQ(heard, std::vector<std::string>{c.heard});
    // A refusal must also cope with a null completion; here a call through it would throw.
    c.change(*profile, nullptr);
  }
  EXPECT_TRUE(core().requests().empty());
}

TEST(QVUserProfileModelOffline, ResendingTheVerificationNeedsAnOnlineUser) {
  // No user is signed in on this fake core, in contrast to the fixture, so the user's state is not
  // online.
  FakeModelCore model;
  std::vector<std::string> heard;
  QVUserProfileModel::initWithDelegate(nullptr)->resendVerifyEmailWithCompletionHandler(
      [&heard](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
  EXPECT_EQ(heard, std::vector<std::string>{"error 400"});
  // Asked by type, because the model's other requests are not what this test is about.
  EXPECT_TRUE(model.core().RequestsOf("RESEND_VERIFY_EMAIL").empty());
}

TEST_F(QVUserProfileModelTest, PasswordsNeverReachTheLog) {
  core().Script("CHANGE_PASSWORD", {10001, kPending, {}, {kFailed}});
  // Both passwords contain "secret-7", so a single search in the log finds either of them. The
  // scripted failure comes later, which takes the command through its pending and its failing
  // road.
  QVUserProfileModel::initWithDelegate(nullptr)->changePassword("old-secret-71", "new-secret-72", nullptr);
  core().PlayLater();
  const std::string log = QVLogDump();
  EXPECT_EQ(log.find("secret-7"), std::string::npos);
  // Shows that the failure was logged at all. Without this check an empty log would pass the one
  // above.
  EXPECT_NE(log.find("not allowed"), std::string::npos);
}

}  // namespace

namespace {

// Gives each delegate call a short word, so that the order of several events in one answer can be
// compared as a list.
struct EventListener : QVUserProfileModelDelegate {
  void userProfileModelUserUpdate(QVUserProfileModel&) override { heard.push_back("user"); }
  void userProfileModelUserOrgUpdate(QVUserProfileModel&) override { heard.push_back("org"); }
  void userProfileModelUserOrgUpTodate(QVUserProfileModel&) override { heard.push_back("org up to date"); }
  void userProfileModelUserUpgrading(QVUserProfileModel&) override { heard.push_back("upgrading"); }
  void userProfileModelUserUpgradComplete(QVUserProfileModel&) override { heard.push_back("upgraded"); }
  std::vector<std::string> heard;
};

// The events are passed as the JSON text of an array and placed under "event". The code can be
// replaced to build a failed answer that still carries events.
std::string EventAnswer(const std::string& events, const char* code = "RESPONSE_SUCCESS") {
  return std::string(R"({"code":")") + code + R"(","data":{"event":)" + events + "}}";
}

TEST_F(QVUserProfileModelTest, AModelSubscribesTheUserAndItsOrganisationUntilItGoes) {
  auto profile = QVUserProfileModel::initWithDelegate(nullptr);
  // Opening a model sends two requests in a fixed order, the user first and the organisation
  // second.
  const std::vector<Json::Value> opened = Sent();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0]["type"].asString(), "SUBSCRIBE_USER");
  EXPECT_EQ(opened[0]["object_id"].asString(), "U1");
  // The user's subscription carries no options at all, while the organisation's has the subscribe
  // flag.
  EXPECT_FALSE(opened[0].isMember("options"));
  EXPECT_EQ(opened[1]["type"].asString(), "SUBSCRIBE_GROUP");
  EXPECT_EQ(opened[1]["object_id"].asString(), "G1");
  EXPECT_TRUE(opened[1]["options"]["is_subscribe"].asBool());
  const std::string userId = profile->subscribeUserRequestId();
  const std::string groupId = profile->subscribeGroupRequestId();
  EXPECT_EQ(opened[0]["request_id"].asString(), userId);
  EXPECT_EQ(opened[1]["request_id"].asString(), groupId);
  EXPECT_NE(userId, groupId);

  core().ClearRequests();
  // Releases the last pointer, so the destructor runs here and its requests can be read right
  // after.
  profile.reset();
  const std::vector<Json::Value> ended = Sent();
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended[0]["type"].asString(), "UNSUBSCRIBE_USER");
  // The end must carry the id of the opening request, since that is how the core finds the
  // subscriber.
  EXPECT_EQ(ended[0]["request_id"].asString(), userId);
  EXPECT_EQ(ended[0]["object_id"].asString(), "U1");
  EXPECT_EQ(ended[1]["type"].asString(), "UNSUBSCRIBE_GROUP");
  EXPECT_EQ(ended[1]["request_id"].asString(), groupId);
  EXPECT_EQ(ended[1]["object_id"].asString(), "G1");
  // Sent under ids of their own, and no handler stays behind.
  EXPECT_NE(core().requests()[0].requestId, userId);
  // A handler left in the wrapper would outlive the model, so both ids are looked up after the
  // release.
  EXPECT_FALSE(model_.wrapper->hasUpdatesHandler(userId));
  EXPECT_FALSE(model_.wrapper->hasUpdatesHandler(groupId));
}

TEST_F(QVUserProfileModelTest, UserEventsReachEveryModelsDelegate) {
  struct Case {
    const char* name;
    std::string answer;
    std::vector<std::string> heard;
    // Counts the calls that came without an error. The failed organisation change expects 2 as
    // well: the parked completions are released even then, though the delegate hears nothing.
    int joinCompletions;  // of the two parked ones
  } const cases[] = {
      {"profile changed", EventAnswer(R"([{"name":"USER_LOCAL_UPDATED"}])"), {"user"}, 0},
      {"organisation joined", EventAnswer(R"([{"name":"SUBCRIBE_ORG_CHANGED","is_successed":true}])"), {"org"}, 2},
      {"organisation change failed", EventAnswer(R"([{"name":"SUBCRIBE_ORG_CHANGED","is_successed":false}])"), {}, 2},
      {"upgrade, in order",
       EventAnswer(R"([{"name":"USER_UPGRADING"},{"name":"ORG_UPTODATE"},{"name":"USER_UPGRADE_COMPLETE"}])"),
       {"upgrading", "org up to date", "upgraded"}, 0},
      {"unknown event", EventAnswer(R"([{"name":"USER_SOMETHING"}])"), {}, 0},
      {"failed answer", EventAnswer(R"([{"name":"USER_LOCAL_UPDATED"}])", "RESPONSE_FAILED"), {}, 0},
      {"no JSON", "{", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto first = std::make_shared<EventListener>();
    const auto second = std::make_shared<EventListener>();
    const auto one = QVUserProfileModel::initWithDelegate(first);
    const auto two = QVUserProfileModel::initWithDelegate(second);
    // A model without a delegate gets the same answers, which shows that the events are handled
    // without one.
    const auto silent = QVUserProfileModel::initWithDelegate(nullptr);
    int joined = 0;
    // A call with an error would add 100, so it can't pass as one of the expected counts 0 and 2.
    // The null entry between the two real completions has to be skipped.
    one->joinOrgCompletionBlocks().push_back([&joined](const QVErrorOpt& error) { joined += error ? 100 : 1; });
    one->joinOrgCompletionBlocks().push_back(nullptr);
    one->joinOrgCompletionBlocks().push_back([&joined](const QVErrorOpt& error) { joined += error ? 100 : 1; });
    core().SetProperty("U1", "", "phone_number", "+1 old");
    // This read makes the current user keep "+1 old". The property changes right after it, so the
    // new number can be seen only once the kept values are dropped.
    ASSERT_EQ(model_.wrapper->currentUser()->phoneNumber(), "+1 old");
    core().SetProperty("U1", "", "phone_number", "+1 new");
    // Each model has a subscription of its own, so the answer is played under each of the three
    // ids.
    for (const auto& profile : {one, two, silent}) core().Play(profile->subscribeUserRequestId(), c.answer);
    EXPECT_EQ(first->heard, c.heard);
    EXPECT_EQ(second->heard, c.heard);
    EXPECT_EQ(joined, c.joinCompletions);
    // The list is emptied exactly in the rows that release the completions; otherwise they go on
    // waiting.
    EXPECT_EQ(one->joinOrgCompletionBlocks().empty(), c.joinCompletions != 0);
    // The current user's kept values are read afresh after a profile change.
    EXPECT_EQ(model_.wrapper->currentUser()->phoneNumber() == "+1 new", c.heard == std::vector<std::string>{"user"});
    // The check above may have made the user keep "+1 new". Dropping it here lets the next row
    // start with "+1 old" again.
    model_.wrapper->currentUser()->cleanLocalCache();
  }
}

TEST_F(QVUserProfileModelTest, AnUpdatedOrganisationReplacesItsTags) {
  const auto listener = std::make_shared<EventListener>();
  const auto profile = QVUserProfileModel::initWithDelegate(listener);
  core().SetProperty("U1", "", "org_tags", R"({"W_Meet":"1"})");
  ASSERT_TRUE(profile->orgTagsInfo());
  core().SetProperty("U1", "", "org_tags", R"({"W_Meet":"2"})");
  // Another event of the organisation's subscription must leave the kept tags alone, so "1" is
  // still read although the property already says "2".
  core().Play(profile->subscribeGroupRequestId(), EventAnswer(R"([{"name":"GROUP_MEMBER_ADDED"}])"));
  EXPECT_EQ((*profile->orgTagsInfo())["W_Meet"].asString(), "1");
  core().Play(profile->subscribeGroupRequestId(), EventAnswer(R"([{"name":"GROUP_UPDATED"}])"));
  EXPECT_EQ((*profile->orgTagsInfo())["W_Meet"].asString(), "2");
  // One entry for the two events played so far: the delegate is told of the replaced tags alone.
  EXPECT_EQ(listener->heard, std::vector<std::string>{"org"});
  // Without the property the kept tags stay and nobody is told.
  core().SetProperty("U1", "", "org_tags", "");
  core().Play(profile->subscribeGroupRequestId(), EventAnswer(R"([{"name":"GROUP_UPDATED"}])"));
  EXPECT_EQ((*profile->orgTagsInfo())["W_Meet"].asString(), "2");
  EXPECT_EQ(listener->heard, std::vector<std::string>{"org"});
}

}  // namespace

namespace {

// A success with empty data, for commands whose answer carries nothing that the test reads.
constexpr char kDone[] = R"({"code":"RESPONSE_SUCCESS","data":{}})";

// Gives the permission bits alone. A file that can't be looked up gives 0, which matches neither
// 0600 nor 0700, so a missing file fails the comparison.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0;
}

// The signature leaves the model as PNG in a private file that lives until
// the final answer, on every road of the command.
TEST_F(QVUserProfileModelTest, ASignatureIsSentInAPrivateFileGoneWithTheAnswer) {
  struct Case {
    const char* name;
    FakeCoreApi::Reply reply;
    const char* heard;
  } const cases[] = {
      {"pending, success", {10001, kPending, {}, {kDone}}, "ok"},
      {"pending, failure", {10001, kPending, {}, {kFailed}}, "error 403"},
      {"success at once", {10000, kDone, {}, {}}, "ok"},
      {"failure at once", {10002, kFailed, {}, {}}, "error 403"},
  };
  // One model is used for the 8 runs, 4 replies with 2 kinds of image each, so a run must not
  // disturb the next.
  const auto profile = QVUserProfileModel::initWithDelegate(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The two image kinds share their road and differ in request type and data key, so the same
    // checks run for both.
    for (const auto& [type, key] : {std::pair<std::string, std::string>{"UPDATE_ME_UPDATE_SIGNATURE", "signature"},
                                    {"UPDATE_ME_UPDATE_INITIALS", "initials"}}) {
      SCOPED_TRACE(type);
      core().ClearRequests();
      core().Script(type, c.reply);
      std::vector<std::string> heard;
      const auto done = [&heard](const QVErrorOpt& error) { heard.push_back(Heard(error)); };
      if (key == "signature") {
        profile->updateUserSignatureWithImage(QVImageData::imageWithData(kPngBytes), done);
      } else {
        profile->updateUserSignatureABWithImage(QVImageData::imageWithData(kPngBytes), done);
      }
      const std::vector<Json::Value> sent = core().RequestsOf(type);
      ASSERT_EQ(sent.size(), 1u);
      const std::string path = sent[0]["data"][key].asString();
      // The file is named after the request id inside the JSON. This ties each file to its
      // request.
      EXPECT_EQ(path, model_.wrapper->resourceTmpFolder() + "/" + sent[0]["request_id"].asString() + ".png");
      EXPECT_EQ(ModeOf(model_.wrapper->resourceTmpFolder()), 0700u);
      // Only a pending command still has its file at this point. With an immediate answer the file
      // is already removed when the call returns, so its mode and bytes can't be read.
      if (c.reply.result == 10001) {
        EXPECT_EQ(ModeOf(path), 0600u);
        std::ifstream file(path, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()), kPngBytes);
      }
      core().PlayLater();
      EXPECT_EQ(heard, std::vector<std::string>{c.heard});
      // Checked for each reply, failures included, since a failed command must not leave the image
      // behind either.
      EXPECT_FALSE(std::filesystem::exists(path));
    }
  }
}

// Covers no image at all and bytes that aren't PNG, which give the same message. The second call
// takes the setter of the initials; it sends no removal first, so the list of requests can be
// expected to stay empty.
TEST_F(QVUserProfileModelTest, ASignatureThatIsNoPngIsRefused) {
  const auto profile = QVUserProfileModel::initWithDelegate(nullptr);
  core().ClearRequests();
  std::vector<std::string> heard;
  // Reads the error without a check, which suits this test alone: both calls are expected to be
  // refused.
  const auto done = [&heard](const QVErrorOpt& error) { heard.push_back(Heard(error) + " " + error->description.value_or("")); };
  profile->updateUserSignatureWithImage(std::nullopt, done);
  profile->setUserSignatureABWithImage(QVImageData::imageWithData("\xff\xd8\xff\xe0 jpeg"), done);
  EXPECT_EQ(heard, (std::vector<std::string>{"error 400 signature image can't be nil",
                                             "error 400 signature image can't be nil"}));
  EXPECT_TRUE(core().requests().empty());
}

TEST_F(QVUserProfileModelTest, SettingTheSignatureRemovesTheEarlierOneFirst) {
  const auto profile = QVUserProfileModel::initWithDelegate(nullptr);
  core().ClearRequests();
  // Passes no completion, so the test also covers both requests being answered without one.
  profile->setUserSignatureWithImage(QVImageData::imageWithData(kPngBytes), nullptr);
  const std::vector<Json::Value> sent = Sent();
  ASSERT_EQ(sent.size(), 2u);
  // The order matters: a removal that came second would take away the new signature.
  EXPECT_EQ(sent[0]["type"].asString(), "USER_DELETE_SINGATURE");
  EXPECT_EQ(sent[1]["type"].asString(), "UPDATE_ME_UPDATE_SIGNATURE");
}

// Covers the two forms of the property. Data text becomes a private file that exists while the
// completion runs and is gone afterwards; a plain path is handed over as it is.
TEST_F(QVUserProfileModelTest, AFetchedSignatureIsAPrivateFileWhileTheCompletionRuns) {
  const std::string encoded = Base64Encode(kPngBytes.data(), kPngBytes.size());
  core().Script("RETRIEVE_PROPERTY",
                {10000, R"({"code":"RESPONSE_SUCCESS","data":{"properties":{"signature":"data:image/png;base64,)" +
                            encoded + R"("}}})",
                 {}, {}});
  const auto profile = QVUserProfileModel::initWithDelegate(nullptr);
  std::string given;
  // The file has to be examined inside the completion, since it no longer exists when the fetch
  // returns. The path is kept in "given" to check that afterwards.
  profile->fetchUserSignatureWithCompletion([&given](const QVErrorOpt& error, const std::optional<std::string>& path) {
    ASSERT_FALSE(error);
    ASSERT_TRUE(path);
    given = *path;
    EXPECT_EQ(QVImageData::imageWithContentsOfFile(*path)->bytes, kPngBytes);
    EXPECT_EQ(ModeOf(*path), 0600u);
  });
  // A search that may match at position 0 alone, so this asks whether the path starts with the
  // private folder.
  EXPECT_EQ(given.rfind(model_.wrapper->resourceTmpFolder() + "/", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(given));

  // A path is handed on as it stands.
  core().Script("RETRIEVE_PROPERTY",
                {10000, R"({"code":"RESPONSE_SUCCESS","data":{"properties":{"signature":"/c/sig.png"}}})", {}, {}});
  profile->fetchUserSignatureWithCompletion([&given](const QVErrorOpt&, const std::optional<std::string>& path) {
    given = path.value_or("none");
  });
  EXPECT_EQ(given, "/c/sig.png");
}

}  // namespace

namespace {

TEST_F(QVUserProfileModelTest, OrganisationRequestsSendTheirRows) {
  const std::vector<std::string> two = {"a@b.test", "c@d.test"};
  // Creating an organisation has no object id, because there is none to name yet. Accepting is
  // sent to the user's current organisation "G1" while the one to join, "G7", is in the data. An
  // empty e-mail list is still sent, as an empty array.
  const std::vector<Row> rows = {
      {"create", [](auto& m, auto c) { m.createOrg("Acme", "P1", c); }, "CREATE_GROUP",
       R"({"name":"Acme","plan_code":"P1"})", nullptr, nullptr},
      {"accept", [](auto& m, auto c) { m.acceptOrgInvitationWithOrgId("G7", c); }, "GROUP_ACCEPT", R"({"id":"G7"})", nullptr, "G1"},
      {"invite by e-mail", [two](auto& m, auto c) { m.inviteOrgMemberByEmails(two, c); }, "GROUP_ADD_MEMBER",
       R"({"emails":["a@b.test","c@d.test"]})", nullptr, "G1"},
      {"invite nobody by e-mail", [](auto& m, auto c) { m.inviteOrgMemberByEmails(std::vector<std::string>(), c); },
       "GROUP_ADD_MEMBER", R"({"emails":[]})", nullptr, "G1"},
      {"invite by user id", [](auto& m, auto c) { m.inviteOrgMemberByUserIds(std::vector<std::string>{"U5"}, c); },
       "GROUP_ADD_MEMBER", R"({"user_ids":["U5"]})", nullptr, "G1"},
  };
  const auto profile = QVUserProfileModel::initWithDelegate(nullptr);
  ExpectRows(core(), *profile, rows);
  core().ClearRequests();
  profile->declineOrgInvitationWithOrgId("G7");
  // An empty id is dropped without a request, and declining takes no completion that could hear of
  // it. So one request is expected from these two calls and the refused acceptance.
  profile->declineOrgInvitationWithOrgId("");
  // Nothing to join: refused, and sent to nobody.
  int refused = 0;
  // Adds 1 for an error with code 400 and 0 for anything else; the expected 1 thus stands for one
  // call with the right code.
  profile->acceptOrgInvitationWithOrgId("", [&refused](const QVErrorOpt& error) { refused += error && error->code == 400; });
  EXPECT_EQ(refused, 1);
  ASSERT_EQ(Sent().size(), 1u);
  EXPECT_EQ(Sent()[0]["type"].asString(), "GROUP_DECLINE");
  EXPECT_EQ(Sent()[0]["data"], JsonOf(R"({"id":"G7"})"));
}

// Joining completes once the user belongs to the organisation: at once when
// the core says so already, else with the organisation change.
TEST_F(QVUserProfileModelTest, AJoinedOrganisationCompletesWhenTheUserBelongsToIt) {
  // The user starts without an organisation, so a successful answer alone isn't enough and the
  // completions of the next calls are parked.
  core().SetProperty("U1", "", "org_id", "");
  auto profile = QVUserProfileModel::initWithDelegate(nullptr);
  std::vector<std::string> heard;
  const auto done = [&heard](const char* what) {
    return [&heard, what](const QVErrorOpt& error) { heard.push_back(what + (" " + Heard(error))); };
  };
  profile->createOrg("Acme", "P1", done("created"));
  profile->acceptOrgInvitationWithOrgId("G7", done("accepted"));
  core().Script("GROUP_ACCEPT", {10002, kFailed, {}, {}});
  profile->acceptOrgInvitationWithOrgId("G8", done("refused"));
  // The refused call is heard first although it was made last: an error completes at once, while
  // the two successes wait for the organisation change.
  EXPECT_EQ(heard, std::vector<std::string>{"refused error 403"});
  core().Play(profile->subscribeUserRequestId(), EventAnswer(R"([{"name":"SUBCRIBE_ORG_CHANGED","is_successed":true}])"));
  // The waiting completions are released in the order in which they were parked.
  EXPECT_EQ(heard, (std::vector<std::string>{"refused error 403", "created ok", "accepted ok"}));

  core().SetProperty("U1", "", "org_id", "G1");
  core().Script("GROUP_ACCEPT", {10000, kDone, {}, {}});
  profile->acceptOrgInvitationWithOrgId("G9", done("member already"));
  EXPECT_EQ(heard.back(), "member already ok");
  // The user belongs to an organisation by now, so the call completes directly and must not be
  // parked too; a parked copy would run again at the next organisation change.
  EXPECT_TRUE(profile->joinOrgCompletionBlocks().empty());
}

TEST(QVUserProfileModelOffline, CreatingAnOrganisationNeedsAnOnlineUser) {
  // Nobody is signed in here. The first completion records the description, because its text names
  // the cause; the other two record the code.
  FakeModelCore model;
  std::vector<std::string> heard;
  const auto profile = QVUserProfileModel::initWithDelegate(nullptr);
  profile->createOrg("Acme", "P1", [&heard](const QVErrorOpt& error) { heard.push_back(error->description.value_or("")); });
  profile->inviteOrgMemberByEmails(std::nullopt, [&heard](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
  profile->inviteOrgMemberByUserIds(std::vector<std::string>(), [&heard](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
  EXPECT_EQ(heard, (std::vector<std::string>{"user is not online", "error 400", "error 400"}));
  EXPECT_TRUE(model.core().RequestsOf("CREATE_GROUP").empty());
  EXPECT_TRUE(model.core().RequestsOf("GROUP_ADD_MEMBER").empty());
}

}  // namespace

namespace {

// Writes an entry as one text of board, action, feed and the "k" of its extra information, so "B1
// 5 12 v" shows that each of the four was read from its own member.
struct AuditListener : QVUserProfileModelDelegate {
  void userProfileModelDidAuditLogCreated(QVUserProfileModel&, const QVAuditLog& entry) override {
    heard.push_back(entry.binderID() + " " + std::to_string(entry.actionType()) + " " +
                    std::to_string(entry.feedSequence()) + " " + entry.extraInfo()["k"].asString());
  }
  std::vector<std::string> heard;
};

// Wraps the JSON of one entry into a successful answer, so that the test lists just the members
// that matter.
std::string AuditAnswer(const std::string& entry) {
  return R"({"code":"RESPONSE_SUCCESS","data":{"audit_log":)" + entry + "}}";
}

TEST_F(QVUserProfileModelTest, TheAuditLogDeliversEntriesAndCompletesOnce) {
  // An answer with action 0 confirms the subscription. It completes the call but is not an entry,
  // so the listener must not hear it.
  const std::string confirmed = AuditAnswer(R"({"action_id":0})");
  core().Script("SUBSCRIBE_USER_AUDIT_LOG", {10000, confirmed, {}, {}});
  const auto listener = std::make_shared<AuditListener>();
  const auto profile = QVUserProfileModel::initWithDelegate(listener);
  std::vector<std::string> heard;
  const auto done = [&heard](const char* what) {
    // The parentheses are needed: "what" is a plain character pointer, and a string has to be
    // formed first for the additions to join texts.
    return [&heard, what](const QVErrorOpt& error) { heard.push_back(what + (" " + Heard(error))); };
  };
  profile->subscribeAuditLogWithCompletionHandler(done("first"));
  const std::string id = profile->auditLogSubscribeRequestId();
  // The id is kept while the subscription runs. The second call completes without sending because
  // of the running subscription.
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(core().RequestsOf("SUBSCRIBE_USER_AUDIT_LOG").size(), 1u);
  // A second call while subscribed completes at once and sends nothing.
  profile->subscribeAuditLogWithCompletionHandler(done("again"));
  EXPECT_EQ(core().RequestsOf("SUBSCRIBE_USER_AUDIT_LOG").size(), 1u);
  // Later confirmations complete nothing more.
  core().Play(id, confirmed);
  // A real entry goes to the delegate and completes nothing, so the list of completions stays at
  // "first ok" and "again ok".
  core().Play(id, AuditAnswer(R"({"board_id":"B1","action_id":5,"feed_id":12,"extra_info":{"k":"v"}})"));
  EXPECT_EQ(heard, (std::vector<std::string>{"first ok", "again ok"}));
  EXPECT_EQ(listener->heard, std::vector<std::string>{"B1 5 12 v"});

  profile->unSubscribeAuditLogWithCompletionHandler(done("ended"));
  const std::vector<Json::Value> ended = core().RequestsOf("UNSUBSCRIBE_USER_AUDIT_LOG");
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0]["request_id"].asString(), id);
  // Played under the old id after the end. The listener still has one entry, so the handler is
  // gone and this late answer is not delivered.
  core().Play(id, AuditAnswer(R"({"board_id":"B2","action_id":6})"));
  EXPECT_EQ(listener->heard.size(), 1u);
  // Cleared at the end, so that a later subscribe isn't taken for a second call on a running one.
  EXPECT_TRUE(profile->auditLogSubscribeRequestId().empty());
}

TEST_F(QVUserProfileModelTest, AFailedAuditLogSubscriptionIsAskedForAgain) {
  core().Script("SUBSCRIBE_USER_AUDIT_LOG", {10002, kFailed, {}, {}});
  const auto profile = QVUserProfileModel::initWithDelegate(nullptr);
  std::vector<std::string> heard;
  profile->subscribeAuditLogWithCompletionHandler([&heard](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
  // A failure must not leave an id behind; otherwise the next call would count as already
  // subscribed and complete without asking.
  EXPECT_TRUE(profile->auditLogSubscribeRequestId().empty());
  profile->subscribeAuditLogWithCompletionHandler([&heard](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
  EXPECT_EQ(heard, (std::vector<std::string>{"error 403", "error 403"}));
  // Both calls reached the core, and each heard its own failure.
  EXPECT_EQ(core().RequestsOf("SUBSCRIBE_USER_AUDIT_LOG").size(), 2u);
}

}  // namespace

namespace {

TEST_F(QVUserProfileModelTest, EverySettingAndFollowSendsItsRow) {
  // The organisation e-mail takes its object from the current user's "user_id" property, so the
  // fake needs it for that row.
  core().SetProperty("U1", "", "user_id", "U1");
  // The id that the request uses is the second argument. The row without a binder id passes an
  // empty one there, and its request goes without data.
  const auto mentioned = std::make_shared<QVBinder>("", "B4");
  // The two binders differ in their holder, "G1" and "U1". With the user "U1" this sends the
  // unfollow once to the organisation and once to the user.
  const auto orgBinder = std::make_shared<QVOrgPublicBinder>("P1", "G1");
  const auto ownBinder = std::make_shared<QVOrgPublicBinder>("P2", "U1");
  const std::vector<Row> rows = {
      {"personal room", [](auto& m, auto c) { m.createPersonalMeetWithName("Room", c); }, "CREATE_PERSONAL_ROOM",
       R"({"topic":"Room","is_flexible":true,"auto_recording":false})", nullptr},
      {"meeting level", [](auto& m, auto c) { m.updateMeetNotificationLevel(20, c); }, "UPDATE_ME",
       R"({"session_notification_level":20})", nullptr},
      {"binder level", [](auto& m, auto c) { m.updateBinderNotificationLevel(10, c); }, "UPDATE_ME",
       R"({"board_notification_level":10})", nullptr},
      {"e-mail notifications", [](auto& m, auto c) { m.enableEmailNotification(false, c); }, "UPDATE_ME",
       R"({"enable_notification_emails":false})", nullptr},
      {"dismiss a mention", [mentioned](auto& m, auto c) { m.dismissMentionMeWithBinder(mentioned, c); },
       "USER_REMOVE_MENTIONME", R"({"mention_board_id":"B4"})", nullptr},
      {"dismiss without binder id",
       [](auto& m, auto c) { m.dismissMentionMeWithBinder(std::make_shared<QVBinder>("X", ""), c); },
       "USER_REMOVE_MENTIONME", nullptr, nullptr},
      {"follow", [orgBinder](auto& m, auto c) { m.followPublicBinder(orgBinder, c); }, "FOLLOW_ORG_PUBLIC_BOARD",
       nullptr, "P1", "G1"},
      {"unfollow at the organisation", [orgBinder](auto& m, auto c) { m.unFollowPublicBinder(orgBinder, c); },
       "UNFOLLOW_ORG_PUBLIC_BOARD", nullptr, "P1", "G1"},
      {"unfollow at the user", [ownBinder](auto& m, auto c) { m.unFollowPublicBinder(ownBinder, c); },
       "UNFOLLOW_ORG_PUBLIC_BOARD", nullptr, "P2", "U1"},
      {"organisation e-mail", [](auto& m, auto c) { m.sendOrgDescriptionEmailWithCompletion(c); },
       "USER_SEND_ABOUT_BUSINESS_PRO_EMAIL", nullptr, nullptr},
      {"feedback", [](auto& m, auto c) { m.sendFeedbackWithSubject("Hi", "Text", c); }, "USER_SEND_FEEDBACK",
       R"({"subject":"Hi","message":"Text"})", nullptr},
      {"picture of missing files",
       [](auto& m, auto c) { m.updateUserProfilePicture("/nowhere/a.png", std::nullopt, "/nowhere/c.png", c); },
       "UPDATE_ME_UPDATE_THUMBNAIL", R"({"thumbnail_path":"/nowhere/a.png","thumbnail4x_path":"/nowhere/c.png"})",
       nullptr},
  };
  ExpectRows(core(), *QVUserProfileModel::initWithDelegate(nullptr), rows);
}

// The texts show which refusals explain themselves: the room's name and the feedback do, while a
// missing binder gives the code with nothing after it.
TEST_F(QVUserProfileModelTest, RefusedSettingsSendNothing) {
  const auto profile = QVUserProfileModel::initWithDelegate(nullptr);
  core().ClearRequests();
  std::vector<std::string> heard;
  const auto done = [&heard](const QVErrorOpt& error) {
    heard.push_back(Heard(error) + " " + (error && error->description ? *error->description : ""));
  };
  profile->createPersonalMeetWithName("", done);
  profile->sendFeedbackWithSubject("", "Text", done);
  profile->sendFeedbackWithSubject("Hi", "", done);
  profile->followPublicBinder(nullptr, done);
  profile->unFollowPublicBinder(nullptr, done);
  EXPECT_EQ(heard, (std::vector<std::string>{"error 400 meet name can't be empty",
                                             "error 400 subject or message can't be nil",
                                             "error 400 subject or message can't be nil", "error 400 ", "error 400 "}));
  EXPECT_TRUE(core().requests().empty());
}

// A failure at once is the only answer the core gives: it completes the call.
TEST_F(QVUserProfileModelTest, TheGlobalServicesCompleteOnceOnEveryRoad) {
  struct Case {
    const char* name;
    FakeCoreApi::Reply reply;
    const char* heard;
  } const cases[] = {
      {"services at once", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"plan_pack_info":{"services":["a","b"]}}})", {}, {}},
       "ok 2"},
      {"no pack", {10000, kDone, {}, {}}, "ok none"},
      {"later", {10001, kPending, {}, {R"({"code":"RESPONSE_SUCCESS","data":{"plan_pack_info":{"services":[]}}})"}},
       "ok 0"},
      {"failure at once", {10002, kFailed, {}, {}}, "error 403 none"},
  };
  const auto profile = QVUserProfileModel::initWithDelegate(nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core().ClearRequests();
    core().Script("GET_PLAN_PACK_INFO", c.reply);
    std::vector<std::string> heard;
    profile->fetchGlobalServicesWithCompletionHandler([&heard](const QVErrorOpt& error, const auto& services) {
      // Tells an empty list from a missing one: "ok 0" for a pack with no services and "ok none"
      // for an answer without a pack.
      heard.push_back(Heard(error) + " " + (services ? std::to_string(services->size()) : std::string("none")));
    });
    core().PlayLater();
    EXPECT_EQ(heard, std::vector<std::string>{c.heard});
    const std::vector<Json::Value> sent = core().RequestsOf("GET_PLAN_PACK_INFO");
    ASSERT_EQ(sent.size(), 1u);
    // The plan's services belong to no object, so the request must not have the member at all.
    EXPECT_FALSE(sent[0].isMember("object_id"));
  }
}

TEST_F(QVUserProfileModelTest, PictureCopiesGoWithTheAnswerAndTheCallersFilesStay) {
  // The copies are made in this folder, so it is created before the call.
  std::filesystem::create_directories(model_.wrapper->resourceTmpFolder());
  const std::string given = TempFile("profile-picture.png", kPngBytes);
  // The reply stays pending at first, which leaves time to look at the copies before the final
  // answer removes them.
  core().Script("UPDATE_ME_UPDATE_THUMBNAIL", {10001, kPending, {}, {kDone}});
  std::vector<std::string> heard;
  QVUserProfileModel::initWithDelegate(nullptr)->updateUserProfilePicture(
      given, given + ".missing", given, [&heard](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
  const std::vector<Json::Value> sent = core().RequestsOf("UPDATE_ME_UPDATE_THUMBNAIL");
  ASSERT_EQ(sent.size(), 1u);
  const std::string copy1 = sent[0]["data"]["thumbnail_path"].asString();
  const std::string copy4 = sent[0]["data"]["thumbnail4x_path"].asString();
  // The missing file can't be copied, so its path is sent as the caller gave it.
  EXPECT_EQ(sent[0]["data"]["thumbnail2x_path"].asString(), given + ".missing");
  EXPECT_EQ(std::filesystem::path(copy1).parent_path(), model_.wrapper->resourceTmpFolder());
  // The same file is given twice and must yield two copies with names of their own.
  EXPECT_NE(copy1, copy4);
  EXPECT_TRUE(std::filesystem::exists(copy1));
  core().PlayLater();
  EXPECT_EQ(heard, std::vector<std::string>{"ok"});
  EXPECT_FALSE(std::filesystem::exists(copy1));
  EXPECT_FALSE(std::filesystem::exists(copy4));
  // The caller's file has to survive the removal of the copies; the test then deletes it itself.
  EXPECT_TRUE(std::filesystem::exists(given));
  std::remove(given.c_str());
}

// Covers the mentions and the organisation's binders and teams in one listener. Entries read
// "created P3@G1"; a mentioned binder has an empty item id, so its entries look like "created
// @B2".
struct ListListener : QVUserProfileModelDelegate {
  template <typename Entity>
  void Add(const std::string& what, const QVEntityList<Entity>& list) {
    for (const auto& entity : list) heard.push_back(what + " " + entity->uuid() + "@" + entity->objectId());
  }
  void userProfileModelDidCreateMentionMeBinder(QVUserProfileModel&, const QVEntityList<QVBinder>& l) override {
    Add("created", l);
  }
  void userProfileModelDidUpdateMentionMeBinder(QVUserProfileModel&, const QVEntityList<QVBinder>& l) override {
    Add("updated", l);
  }
  void userProfileModelDidDeleteMentionMeBinder(QVUserProfileModel&, const QVEntityList<QVBinder>& l) override {
    Add("deleted", l);
  }
  void userProfileModelDidCreatedPublicBinders(QVUserProfileModel&, const QVEntityList<QVOrgPublicBinder>& l) override {
    Add("created", l);
  }
  void userProfileModelDidDeletedPublicBinders(QVUserProfileModel&, const QVEntityList<QVOrgPublicBinder>& l) override {
    Add("deleted", l);
  }
  void userProfileModelDidCreatedPublicTeams(QVUserProfileModel&, const QVEntityList<QVTeam>& l) override {
    Add("created team", l);
  }
  std::vector<std::string> heard;
};

// Keeps the order of the list, in contrast to IdsOf, so the comparisons that use it also check the
// order.
template <typename Entity>
std::vector<std::string> ListIds(const QVEntityList<Entity>& list) {
  std::vector<std::string> ids;
  for (const auto& entity : list) ids.push_back(entity->uuid() + "@" + entity->objectId());
  return ids;
}

// Each read of the mentions asks the core with the subscribe flag, which the
// core records as a subscription: the model ends it at once, so reads leave
// nothing behind, and only the subscription it keeps running stays.
TEST_F(QVUserProfileModelTest, MentionsAreReadUntilSubscribedAndAReadLeavesNoSubscription) {
  core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":{"mentionmes":[{"id":"B1"},{"id":""}]}})",
                                  {}, {}});
  const auto listener = std::make_shared<ListListener>();
  const auto profile = QVUserProfileModel::initWithDelegate(listener);
  core().ClearRequests();
  // The entry with the empty id is dropped, and the board's id appears after the "@" because a
  // mention is identified by its object id.
  EXPECT_EQ(ListIds(profile->mentionMeBinder()), std::vector<std::string>{"@B1"});
  std::vector<Json::Value> sent = Sent();
  // One read sends two requests, the question and the end of the subscription it opened, both
  // under the same id. No handler may be left for that id.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["data"], JsonOf(R"({"property":"mentionmes"})"));
  EXPECT_EQ(sent[0]["options"], JsonOf(R"({"is_subscribe":true,"is_initall_mentiones":true})"));
  EXPECT_EQ(sent[0]["object_id"].asString(), "U1");
  EXPECT_EQ(sent[1]["type"].asString(), "RETRIEVE_LIST");
  EXPECT_EQ(sent[1]["request_id"], sent[0]["request_id"]);
  EXPECT_FALSE(sent[1]["options"]["is_subscribe"].asBool());
  EXPECT_FALSE(model_.wrapper->hasUpdatesHandler(sent[0]["request_id"].asString()));

  // Without a subscription every read asks again; the entities stay.
  const std::shared_ptr<QVBinder> first = profile->mentionMeBinder()[0];
  // The second read adds two more requests to the first two, so nothing was served from a kept
  // list yet.
  EXPECT_EQ(core().RequestsOf("RETRIEVE_LIST").size(), 4u);

  // Subscribed once; a second call completes at once and sends nothing.
  core().ClearRequests();
  std::vector<std::string> heard;
  profile->subscribeMentionMeBinderWithCompletion([&heard](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
  profile->subscribeMentionMeBinderWithCompletion([&heard](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
  EXPECT_EQ(heard, (std::vector<std::string>{"ok", "ok"}));
  sent = Sent();
  ASSERT_EQ(sent.size(), 1u);
  // The running subscription doesn't ask for the initial mentions, in contrast to the reads above.
  EXPECT_EQ(sent[0]["options"], JsonOf(R"({"is_subscribe":true})"));
  const std::string subscription = sent[0]["request_id"].asString();
  // One more read, then the list is kept by the subscription alone.
  profile->mentionMeBinder();
  core().ClearRequests();
  // Compares pointers and not ids: the binder object from the earlier read has to be reused, so
  // that a holder of it and the list share one entity.
  EXPECT_EQ(profile->mentionMeBinder()[0], first);
  EXPECT_TRUE(core().requests().empty());

  // B1 is in the list, so its ADD tells nothing; B2 is added. B3 is unknown, yet its UPDATE is
  // reported and puts it into the list, which differs from the tags, where an unknown one is
  // passed over. The DELETE of the unknown B9 is ignored, and B1 is removed.
  core().Play(subscription, R"({"code":"RESPONSE_SUCCESS","data":{"mentionmes":[
      {"id":"B1","operation":"ADD"},{"id":"B2","operation":"ADD"},{"id":"B3","operation":"UPDATE"},
      {"id":"B9","operation":"DELETE"},{"id":"B1","operation":"DELETE"}]}})");
  EXPECT_EQ(listener->heard, (std::vector<std::string>{"created @B2", "updated @B3", "deleted @B1"}));
  EXPECT_EQ(ListIds(profile->mentionMeBinder()), (std::vector<std::string>{"@B2", "@B3"}));
}

TEST_F(QVUserProfileModelTest, ARefusedListSubscriptionIsAskedForAgain) {
  core().Script("RETRIEVE_LIST", {10002, kFailed, {}, {}});
  const auto profile = QVUserProfileModel::initWithDelegate(nullptr);
  std::vector<std::string> heard;
  // Called twice because the first refusal must not count as a subscription; the second call has
  // to ask again and hear its own error.
  profile->subscribeFavoriteFeedsWithCompletion([&heard](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
  profile->subscribeFavoriteFeedsWithCompletion([&heard](const QVErrorOpt& error) { heard.push_back(Heard(error)); });
  EXPECT_EQ(heard, (std::vector<std::string>{"error 403", "error 403"}));
  // A failed read is read again.
  EXPECT_TRUE(profile->favoriteFeeds().empty());
  profile->favoriteFeeds();
  std::vector<Json::Value> asked = core().RequestsOf("RETRIEVE_LIST");
  // Drops the requests that end a subscription and keeps those that open one. What is left is 2
  // for the subscriptions and 2 for the reads, the expected 4.
  asked.erase(std::remove_if(asked.begin(), asked.end(),
                             [](const Json::Value& sent) { return !sent["options"]["is_subscribe"].asBool(); }),
              asked.end());
  EXPECT_EQ(asked.size(), 4u);
}

// A refusal ends a list's subscription, so no change would ever come: the
// tags and the organisation's public lists, refused at once or later, are
// asked for again at the next read, whose subscription is then heard.
TEST_F(QVUserProfileModelTest, ARefusedTagOrPublicListIsAskedForAgain) {
  using Read = std::function<std::vector<std::string>(QVUserProfileModel&)>;
  struct Case {
    const char* key;
    Read read;
    // The object that holds the list, the user for the tags and the organisation for the public
    // lists. It is the part after the "@" in the expected ids.
    const char* owner;
  };
  const Case cases[] = {
      {"tags", [](QVUserProfileModel& m) { return ListIds(m.tags()); }, "U1"},
      {"org_public_boards", [](QVUserProfileModel& m) { return ListIds(m.publicBinders()); }, "G1"},
      {"org_public_teams", [](QVUserProfileModel& m) { return ListIds(m.publicTeams()); }, "G1"},
  };
  for (const Case& c : cases) {
    // Refused at once means that the first read fails and gives an empty list. Refused later means
    // that the first read succeeds with X1 and the open subscription fails afterwards.
    for (const bool refusedAtOnce : {true, false}) {
      SCOPED_TRACE(std::string(c.key) + (refusedAtOnce ? " refused at once" : " refused later"));
      const auto answer = [&c](const std::string& items) {
        return R"({"code":"RESPONSE_SUCCESS","data":{")" + std::string(c.key) + R"(":)" + items + "}}";
      };
      // Collects the ids of the requests that opened a subscription for this list, in sending
      // order. Requests that end one, and those for other lists, are left out.
      const auto opened = [this, &c] {
        std::vector<std::string> ids;
        for (const Json::Value& sent : core().RequestsOf("RETRIEVE_LIST")) {
          if (sent["options"]["is_subscribe"].asBool() && sent["data"]["property"].asString() == c.key) {
            ids.push_back(sent["request_id"].asString());
          }
        }
        return ids;
      };
      const std::string at = std::string("@") + c.owner;
      core().ClearRequests();
      // The refusal lies in the text of the answer; the number beside it is the one used with
      // successes elsewhere, so the model has to read the code in the text.
      core().Script("RETRIEVE_LIST", {10000, refusedAtOnce ? kFailed : answer(R"([{"id":"X1"}])"), {}, {}});
      const auto profile = QVUserProfileModel::initWithDelegate(nullptr);
      EXPECT_EQ(c.read(*profile), refusedAtOnce ? std::vector<std::string>{} : std::vector<std::string>{"X1" + at});
      // The failure is played under the first subscription's id, which makes the list that was
      // just read out of date.
      if (!refusedAtOnce) core().Play(opened().at(0), kFailed);
      core().Script("RETRIEVE_LIST", {10000, answer(R"([{"id":"X2"}])"), {}, {}});
      // The new answer replaces the old list: X1 from the earlier read must not remain beside X2.
      EXPECT_EQ(c.read(*profile), std::vector<std::string>{"X2" + at});
      ASSERT_EQ(opened().size(), 2u);
      // Played under the second id. X3 joins the list just if the new subscription has a working
      // handler.
      core().Play(opened()[1], answer(R"([{"id":"X3","operation":"ADD"}])"));
      EXPECT_EQ(c.read(*profile), (std::vector<std::string>{"X2" + at, "X3" + at}));
      // The last read was served from the kept list, since there are still two subscriptions and
      // not three.
      EXPECT_EQ(opened().size(), 2u);
    }
  }
}

TEST_F(QVUserProfileModelTest, ThePublicListsAreLoadedAndSubscribedOnce) {
  // One answer holds both lists, so each read also has to pick its own key and leave the other
  // alone.
  core().Script("RETRIEVE_LIST", {10000, R"({"code":"RESPONSE_SUCCESS","data":{
      "org_public_boards":[{"id":"P1"}],"org_public_teams":[{"id":"T1"},{"id":"T2"}]}})", {}, {}});
  const auto listener = std::make_shared<ListListener>();
  auto profile = QVUserProfileModel::initWithDelegate(listener);
  core().ClearRequests();
  EXPECT_EQ(ListIds(profile->publicBinders()), std::vector<std::string>{"P1@G1"});
  EXPECT_EQ(ListIds(profile->publicBinders()), std::vector<std::string>{"P1@G1"});
  EXPECT_EQ(ListIds(profile->publicTeams()), (std::vector<std::string>{"T1@G1", "T2@G1"}));
  const std::vector<Json::Value> sent = Sent();
  // Three reads, two requests: one for each list, and none for the repeated read of the binders.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["object_id"].asString(), "G1");
  EXPECT_EQ(sent[0]["data"], JsonOf(R"({"property":"org_public_boards"})"));
  EXPECT_TRUE(sent[0]["options"]["is_subscribe"].asBool());
  EXPECT_EQ(sent[1]["data"], JsonOf(R"({"property":"org_public_teams"})"));

  core().Play(sent[0]["request_id"].asString(),
              R"({"code":"RESPONSE_SUCCESS","data":{"org_public_boards":[{"id":"P3","operation":"ADD"},
                 {"id":"P1","operation":"DELETE"}]}})");
  core().Play(sent[1]["request_id"].asString(),
              R"({"code":"RESPONSE_SUCCESS","data":{"org_public_teams":[{"id":"T3","operation":"ADD"}]}})");
  // The changes arrive under two ids and are told in the order played. P1 is deleted, so P3 alone
  // remains in the list of binders.
  EXPECT_EQ(listener->heard, (std::vector<std::string>{"created P3@G1", "deleted P1@G1", "created team T3@G1"}));
  EXPECT_EQ(ListIds(profile->publicBinders()), std::vector<std::string>{"P3@G1"});
  // Counts since the clearing above. Neither the changes nor the read after them asked the core
  // again.
  EXPECT_EQ(Sent().size(), 2u);

  // Both subscriptions end with the model, at the organisation that holds them.
  core().ClearRequests();
  // The subscriptions' ends are read as "id owner flag", where std::to_string makes 0 of a flag
  // that is off.
  profile.reset();
  std::vector<std::string> ended;
  for (const Json::Value& end : core().RequestsOf("RETRIEVE_LIST")) {
    ended.push_back(end["request_id"].asString() + " " + end["object_id"].asString() + " " +
                    std::to_string(end["options"]["is_subscribe"].asBool()));
  }
  // Both sides are sorted, because the ids are generated and the test doesn't fix which list ends
  // first.
  std::sort(ended.begin(), ended.end());
  std::vector<std::string> expected = {sent[0]["request_id"].asString() + " G1 0",
                                       sent[1]["request_id"].asString() + " G1 0"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ended, expected);
}

}  // namespace

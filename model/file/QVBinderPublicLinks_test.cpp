// Public links of a binder's content against a FakeCoreApi: the request of
// each operation, the URLs of the answer, the rule for a lone signature
// document, and one answer for each call, also after pending answers.
#include "model/file/QVBinderPublicLinks.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include <functional>
#include <string>
#include <vector>

#include "model/file/QVFile.h"
#include "model/file/QVFolder.h"
#include "model/file/QVPage.h"
#include "model/file/QVResource.h"
#include "model/sign/QVSignFile.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;
using qvtest::HeardWithText;
using qvtest::kPending;

constexpr char kBinder[] = "B1";
// Has no picture_url, so that the tests also see how an absent URL is reported.
constexpr char kLinks[] =
    R"({"code":"RESPONSE_SUCCESS","data":{"url":"https://s.example/v/1","download_url":"https://s.example/d/1"}})";
// Heard as "error 403 no": the detail code followed by the description.
constexpr char kFailed[] = R"({"code":"RESPONSE_FAILED","error":{"detail_code":403,"description":"no"}})";

// Runs the links object against a fake core and records what the completions report as strings.
// Tests set properties or script replies first, then call an operation and compare Sent() or
// heard.
class PublicLinksTest : public ::testing::Test {
 protected:
  FakeCoreApi& core() { return model.core(); }
  // Sets a property the model reads back through the core, such as a page's "file", so it has to
  // run before the operation that needs it.
  void Set(const std::string& item, const std::string& name, Json::Value value) {
    core().SetProperty(kBinder, item, name, std::move(value));
  }
  QVBinderPublicLinks::LinkCompletion RecordLinks() {
    return [this](const QVErrorOpt& error, const QVBinderPublicLinks::Url& url, const QVBinderPublicLinks::Url& picture,
                  const QVBinderPublicLinks::Url& download) {
      // Joins error, view, picture and download in that order, with "-" for an absent URL, so one
      // string comparison covers all four arguments.
      heard.push_back(HeardWithText(error) + " " + url.value_or("-") + " " + picture.value_or("-") + " " +
                      download.value_or("-"));
    };
  }
  QVEntryBase::Completion Record() {
    return [this](const QVErrorOpt& error) { heard.push_back(HeardWithText(error)); };
  }
  // The one request sent, as compact JSON of its type and data.
  std::string Sent() {
    const auto sent = model.sent();
    // Returns the count as text when there is not exactly one request, which fails the caller's
    // comparison readably and avoids indexing an empty list.
    if (sent.size() != 1) return std::to_string(sent.size()) + " requests";
    EXPECT_EQ(sent[0]["object_id"].asString(), kBinder);
    EXPECT_FALSE(sent[0].isMember("item_id"));
    EXPECT_FALSE(sent[0].isMember("options"));
    Json::FastWriter writer;
    std::string data = writer.write(sent[0]["data"]);
    // FastWriter ends its output with a newline, which is cut off here. Object keys come out
    // sorted, so expected strings list "files" before "folders" whatever order they were added in.
    data.pop_back();
    return sent[0]["type"].asString() + " " + data;
  }

  // Declared before links so that the fake core exists first and is destroyed last.
  FakeModelCore model;
  std::shared_ptr<QVBinderPublicLinks> links = std::make_shared<QVBinderPublicLinks>(kBinder);
  std::vector<std::string> heard;
};

// Table of calls with the exact request each must send; "null" stands where an operation adds no
// data.
TEST_F(PublicLinksTest, EachOperationSendsItsRequest) {
  const auto folder = std::make_shared<QVFolder>("D1", kBinder);
  const auto file = std::make_shared<QVFile>("F1", kBinder);
  const auto page = std::make_shared<QVPage>("P1", kBinder);
  const auto resource = std::make_shared<QVResource>("R1", kBinder);
  const std::vector<std::string> emails{"ada@example.com"};
  const struct {
    std::function<void()> call;
    const char* sent;
  } cases[] = {
      {[&] { links->fetchPublicViewBinderUrl(RecordLinks()); }, "GET_PUBLIC_URL null"},
      {[&] { links->emailPublicViewBinderUrl(emails, "see", Record()); },
       R"(EMAIL_PUBLIC_URL {"emails":["ada@example.com"],"message":"see"})"},
      {[&] { links->fetchPublicViewWithResource(resource, RecordLinks()); },
       R"(GET_RESOURCE_PUBLIC_URL {"resource_id":"R1"})"},
      {[&] { links->emailPublicViewWithResource(resource, emails, Record()); },
       R"(EMAIL_RESOURCE_PUBLIC_URL {"emails":["ada@example.com"],"resource_id":"R1"})"},
      {[&] { links->fetchPublicViewURLForFolder({folder}, {file}, {page}, RecordLinks()); },
       R"(GET_PAGES_FILES_FOLDERS_PUBLIC_URL {"files":["F1"],"folders":["D1"],"pages":["P1"]})"},
      {[&] { links->emailPublicViewWithPages({page}, emails, "content", Record()); },
       R"(EMAIL_PAGES_FILES_FOLDERS_PUBLIC_URL {"emails":["ada@example.com"],"files":[],"folders":[],"pages":["P1"]})"},
      {[&] { links->fetchMeetRecordingPublicURL([&](const QVErrorOpt& e, const QVBinderPublicLinks::Url& url) {
         heard.push_back(HeardWithText(e) + " " + url.value_or("-"));
       }); },
       "GET_MEET_RECORDING_PUBLIC_URL null"},
  };
  // Only the two fetches whose URLs are checked below get a scripted reply.
  core().Script("GET_PUBLIC_URL", {10000, kLinks, {}, {}});
  core().Script("GET_MEET_RECORDING_PUBLIC_URL", {10000, kLinks, {}, {}});
  for (const auto& c : cases) {
    // Sent() expects a single request, so those of the previous row must go first.
    core().ClearRequests();
    c.call();
    EXPECT_EQ(Sent(), c.sent);
  }
  EXPECT_EQ(heard[0], "ok https://s.example/v/1 - https://s.example/d/1");
  EXPECT_EQ(heard.back(), "ok https://s.example/v/1");
  // Seven rows and seven entries: each call answered exactly once, the e-mail operations included.
  EXPECT_EQ(heard.size(), 7u);
}

TEST_F(PublicLinksTest, PagesAreLinkedThroughTheirFilesAndALoneDocumentThroughItsResource) {
  Set("P1", "file", "F1");
  Set("P2", "file", "F1");
  links->fetchPublicViewWithPages({std::make_shared<QVPage>("P1", kBinder), std::make_shared<QVPage>("P2", kBinder)},
                                  RecordLinks());
  // Both pages lie in F1, and the id is sent twice: files are not merged, and two entries do not
  // count as a lone document.
  EXPECT_EQ(Sent(), R"(GET_PAGES_FILES_FOLDERS_PUBLIC_URL {"files":["F1","F1"],"folders":[],"pages":[]})");
  // A lone signature document: its converted document's link, by the file the
  // resource belongs to when it belongs to one.
  core().ClearRequests();
  Set("S1", "converted_pdf_resource", "R1");
  links->fetchPublicViewWithFiles({std::make_shared<QVSignFile>("S1", kBinder)}, {}, RecordLinks());
  EXPECT_EQ(Sent(), R"(GET_RESOURCE_PUBLIC_URL {"resource_id":"R1"})");
  core().ClearRequests();
  // Once R1 belongs to F7, the same call changes from the resource request to the files request,
  // naming F7 and not S1.
  Set("R1", "resource_file", "F7");
  links->fetchPublicViewWithFiles({std::make_shared<QVSignFile>("S1", kBinder)}, {}, RecordLinks());
  EXPECT_EQ(Sent(), R"(GET_PAGES_FILES_FOLDERS_PUBLIC_URL {"files":["F7"]})");
}

// The last list of a reply holds the answers that follow a pending one. In the third row the links
// end the request and the failure after them is not heard; in the fourth the failure ends it and
// the later links are ignored.
TEST_F(PublicLinksTest, OneAnswerForEachCallAlsoAfterPendingAnswers) {
  const struct {
    FakeCoreApi::Reply reply;
    const char* heard;
  } cases[] = {
      {{10000, kLinks, {}, {}}, "ok https://s.example/v/1 - https://s.example/d/1"},
      {{10002, kFailed, {}, {}}, "error 403 no - - -"},
      {{10001, kPending, {}, {kPending, kLinks, kFailed}}, "ok https://s.example/v/1 - https://s.example/d/1"},
      {{10001, kPending, {}, {kFailed, kLinks}}, "error 403 no - - -"},
  };
  for (const auto& c : cases) {
    heard.clear();
    core().Script("GET_PUBLIC_URL", c.reply);
    links->fetchPublicViewBinderUrl(RecordLinks());
    core().PlayLater();
    // Compares the whole list, so a missing answer fails as well as a second one.
    EXPECT_EQ(heard, std::vector<std::string>{c.heard});
  }
}

}  // namespace

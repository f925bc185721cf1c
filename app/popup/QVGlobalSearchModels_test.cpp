// The global search over the model layer against a FakeCoreApi: the binder
// search asks for every match, and content searches of two binders started
// one after the other both answer, each binder model kept until its answer;
// an answered search's binder stays subscribed, so that its found pages and
// feeds can be read, until the next search or the release.
#include "app/popup/QVGlobalSearchModels.h"

#include <functional>
#include <utility>

#include <gtest/gtest.h>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderModelImp.h"
#include "model/file/QVPage.h"
#include "testing/fakes/FakeModelCore.h"
#include "testing/fakes/ModelAnswers.h"

namespace {

using qvtest::FakeCoreApi;
using qvtest::FakeModelCore;

constexpr long kLater = 10001;
constexpr char kNotSubscribed[] = R"({"code":"RESPONSE_SUCCESS","data":{"is_subscribed":false}})";
constexpr char kUpToDate[] = R"({"code":"RESPONSE_SUCCESS","data":{"state":"BOARD_STATE_UPTODATE"}})";

class GlobalSearchModelsTest : public ::testing::Test {
 protected:
  GlobalSearchModelsTest() {
    QVBinderModelImp::releaseAllInstance();
    core_.signIn("U1");
    core().ClearRequests();
  }
  ~GlobalSearchModelsTest() override { QVBinderModelImp::releaseAllInstance(); }

  FakeCoreApi& core() { return core_.core(); }
  std::shared_ptr<QVBinder> Binder(const std::string& id) {
    core().SetProperty("U1", "UB" + id, "board_id", id);
    return std::make_shared<QVBinder>("UB" + id, "U1");
  }
  // Each binder is not subscribed yet and loads once asked; its content
  // search finds one page. Both answer later.
  void ScriptContentSearch() {
    core().Script("IS_BOARD_SUBSCRIBED", {10000, kNotSubscribed, {}, {}});
    core().Script("SUBSCRIBE_BOARD", {kLater, qvtest::kPending, {}, {kUpToDate}});
    core().Script(
        "SEARCH_BOARD_CONTENT",
        {kLater,
         qvtest::kPending,
         {},
         {R"({"code":"RESPONSE_SUCCESS","data":{"feeds":[],"pages":[{"id":"P1"}],"files":[],"todos":[]}})"}});
  }

  FakeModelCore core_;
};

TEST_F(GlobalSearchModelsTest, TheBinderSearchAsksForEveryMatch) {
  QVGlobalSearchModels models;
  core().ClearRequests();
  models.searchBinders("alpha", [](const QVErrorOpt&, const QVEntityList<QVBinder>&) {});
  const std::vector<Json::Value> sent = core().RequestsOf("SEARCH_BOARD");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["data"]["keyword"].asString(), "alpha");
  EXPECT_EQ(sent[0]["data"]["size"].asInt64(), INT64_MAX);
}

TEST_F(GlobalSearchModelsTest, ContentSearchesOfTwoBindersBothAnswer) {
  ScriptContentSearch();
  QVGlobalSearchModels models;
  std::vector<std::string> heard;
  auto record = [&heard](const std::string& tag) {
    return [&heard, tag](const QVErrorOpt& error, const std::optional<QVBinderModelImp::SearchResults>& results) {
      heard.push_back(tag + (error ? " error" : "") + (results ? " pages " + std::to_string(results->pages.size()) : ""));
    };
  };
  models.searchContent(Binder("B1"), "plan", record("B1"));
  models.searchContent(Binder("B2"), "plan", record("B2"));
  EXPECT_EQ(models.pendingContentSearches(), 2u);
  core().PlayLater();  // both binders load and send their searches
  EXPECT_EQ(core().RequestsOf("SEARCH_BOARD_CONTENT").size(), 2u);
  core().PlayLater();  // the searches answer
  EXPECT_EQ(heard, (std::vector<std::string>{"B1 pages 1", "B2 pages 1"}));
  EXPECT_EQ(models.pendingContentSearches(), 0u);
}

TEST_F(GlobalSearchModelsTest,
       AnAnsweredContentSearchKeepsItsBinderSubscribedUntilTheNextSearchOrTheRelease) {
  const std::vector<std::pair<std::string, std::function<void(QVGlobalSearchModels&)>>> endings = {
      {"next search", [](QVGlobalSearchModels& models) { models.prepare(); }},
      {"release", [](QVGlobalSearchModels& models) { models.release(); }},
  };
  for (const auto& [name, end] : endings) {
    SCOPED_TRACE(name);
    QVBinderModelImp::releaseAllInstance();
    core().ClearRequests();
    ScriptContentSearch();
    QVGlobalSearchModels models;
    bool answered = false;
    models.searchContent(
        Binder("B1"), "plan",
        [&answered](const QVErrorOpt&, const std::optional<QVBinderModelImp::SearchResults>&) {
          answered = true;
        });
    core().PlayLater();  // the binder loads and sends its search
    core().PlayLater();  // the search answers
    ASSERT_TRUE(answered);
    EXPECT_TRUE(core().RequestsOf("UNSUBSCRIBE_BOARD").empty());
    end(models);
    EXPECT_EQ(core().RequestsOf("UNSUBSCRIBE_BOARD").size(), 1u);
  }
}

}  // namespace

// test-label: e2e
// test-timeout: 300
// A binder's cover over the whole core against the protocol test server: an
// open binder whose cover is not downloaded yet fetches it once, and the path
// it answers holds the server's picture.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "model/binder/QVBinderModel.h"
#include "model/binder/QVBinderModelImp.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/ModelScenarioServer.h"

namespace {

constexpr char kCovered[] = "B0000000000000000000091";

TEST(BinderCoverScenario, ACoverNotDownloadedYetIsFetchedOnce) {
  QVBinderModelImp::releaseAllInstance();
  qvtest::ModelScenarioServer scenario;
  ASSERT_TRUE(scenario.Start("userboards.textproto"));
  ASSERT_TRUE(scenario.SignIn("grace@example.test", "hopper-1906"));
  auto handle = QVBinderModel::initWithBinderID(kCovered, nullptr);
  ASSERT_TRUE(scenario.loop.RunUntil([&] { return handle->isUptoDate(); }));
  ASSERT_TRUE(handle->binderModelImp()->hasCover());

  std::vector<std::string> heard;
  std::string path;
  handle->binderModelImp()->fetchCoverPathWithCompletionHandler(
      [&](const QVErrorOpt& error, const std::optional<std::string>& fetched) {
        heard.push_back(qvtest::Heard(error));
        path = fetched.value_or(std::string());
      });
  ASSERT_TRUE(scenario.loop.RunUntil([&] { return !heard.empty(); }));
  scenario.loop.RunFor(std::chrono::milliseconds(200));
  EXPECT_EQ(heard, std::vector<std::string>{"ok"});
  std::ifstream file(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, std::string("\x89PNG\r\n\x1a\ncover"));
  handle.reset();
  QVBinderModelImp::releaseAllInstance();
}

}  // namespace

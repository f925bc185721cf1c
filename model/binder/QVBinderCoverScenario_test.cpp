// test-label: e2e
// test-timeout: 300
// A binder's cover over the whole core against the protocol test server: an
// open binder whose cover is not downloaded yet fetches it once, and the path
// it answers holds the server's picture; a new cover, once its upload
// succeeded, reads as the picture the server now holds both in the open
// binder and in the user's binder list, and a refused one changes neither.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "model/binder/QVBinder.h"
#include "model/binder/QVBinderListModel.h"
#include "model/binder/QVBinderListModelImp.h"
#include "testing/TestTime.h"
#include "testing/fakes/ModelAnswers.h"
#include "testing/fakes/OpenBinderScenario.h"

namespace {

using namespace std::chrono_literals;

constexpr char kCovered[] = "B0000000000000000000091";
constexpr char kServersCover[] = "\x89PNG\r\n\x1a\ncover";

std::string BytesOf(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class BinderCoverScenario : public qvtest::OpenBinderScenario {
 protected:
  using PathCompletion = std::function<void(const QVErrorOpt&, const std::optional<std::string>&)>;

  BinderCoverScenario()
      : OpenBinderScenario("userboards.textproto", kCovered, "grace@example.test", "hopper-1906") {}

  // What one read answered: the path, or "error <code>"; "none" when no
  // answer came in time.
  std::string Read(const std::function<void(PathCompletion)>& read) {
    std::optional<std::string> answered;
    read([&](const QVErrorOpt& error, const std::optional<std::string>& path) {
      answered = error ? qvtest::Heard(error) : path.value_or(std::string());
    });
    scenario_.loop.RunUntil([&] { return answered.has_value(); });
    return answered.value_or("none");
  }
  std::string ReadOpenBinder() {
    return Read([&](PathCompletion done) { imp().fetchCoverPathWithCompletionHandler(done); });
  }
  std::string ReadListEntry(QVBinder& entry) {
    return Read([&](PathCompletion done) { entry.fetchCoverPathWithCompletionHandler(done); });
  }
  // A picture of the user's own, outside every folder of the client.
  std::string Picture(const std::string& name, const std::string& bytes) {
    const std::string path = std::string(std::getenv("QV_TEST_HOME")) + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string UploadCover(const std::string& path) {
    std::optional<std::string> heard;
    (*handle_)->uploadCover(path, [&](const QVErrorOpt& error) { heard = qvtest::Heard(error); });
    scenario_.loop.RunUntil([&] { return heard.has_value(); });
    return heard.value_or("none");
  }
};

TEST_F(BinderCoverScenario, ACoverNotDownloadedYetIsFetchedOnce) {
  ASSERT_TRUE(imp().hasCover());
  std::vector<std::string> heard;
  std::string path;
  imp().fetchCoverPathWithCompletionHandler(
      [&](const QVErrorOpt& error, const std::optional<std::string>& fetched) {
        heard.push_back(qvtest::Heard(error));
        path = fetched.value_or(std::string());
      });
  ASSERT_TRUE(scenario_.loop.RunUntil([&] { return !heard.empty(); }));
  scenario_.loop.RunFor(200ms);
  EXPECT_EQ(heard, std::vector<std::string>{"ok"});
  EXPECT_EQ(BytesOf(path), kServersCover);
}

// The model sends a copy of the picture, which goes with the upload's final
// answer: from then on both reads answer the server's cover, the new picture
// once the server has told its new cover, and never the copy.
TEST_F(BinderCoverScenario, ANewCoverReadsAsTheServersPictureOnceUploadedAndARefusedOneChangesNothing) {
  const auto list = QVBinderListModel::initWithDelegate(nullptr);
  const std::shared_ptr<QVBinder> entry = (*list)->binderWithBinderId(kCovered);
  ASSERT_TRUE(entry);
  const std::string chosen = "\x89PNG\r\n\x1a\nthe new cover";
  ASSERT_EQ(UploadCover(Picture("chosen.png", chosen)), "ok");
  std::string open, listed;
  const bool shown = qvtest::PollUntil(
      [&] {
        open = ReadOpenBinder();
        listed = ReadListEntry(*entry);
        return BytesOf(open) == chosen && BytesOf(listed) == chosen;
      },
      20s, 50ms);
  EXPECT_TRUE(shown) << "the open binder read " << open
                     << (std::filesystem::exists(open) ? "" : " (no such file)") << ", the binder list "
                     << listed << (std::filesystem::exists(listed) ? "" : " (no such file)");

  // Refused: the reads go on answering the cover the server holds.
  ASSERT_EQ(scenario_.Control("POST", "/board-uploads/refuse", R"({"code":403,"detail_code":2050})"), 200);
  ASSERT_EQ(UploadCover(Picture("refused.png", "\x89PNG\r\n\x1a\nrefused")), "error 2050");
  EXPECT_EQ(BytesOf(ReadOpenBinder()), chosen);
  EXPECT_EQ(BytesOf(ReadListEntry(*entry)), chosen);
}

}  // namespace

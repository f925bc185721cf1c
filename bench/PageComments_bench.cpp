// bench-libs: qvcore
// A page with 10,000 built comments (every tenth a position comment) and a
// subscriber of its "page_position_comments" list: a push that updates 1,000
// of them through the page's merge (objects, list answers), beside the disk
// cache's revisioned merge of the same push, which every push goes through
// first ("vs_cache_merge" is the page's time over the merge's). And the
// "page_position_comments" list of that page.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/json/JsonRequestParameters.h"
#include "core/json/QVJsonUtility.h"
#include "core/object/PBObject.h"
#include "core/page/CQVPage.h"
#include "core/reflection/CCacheProto.h"

namespace {

// The step between pushed comments is kComments / kUpdated in whole numbers, here 10. With
// kUpdated above kComments it would be 0 and the whole push would name one comment.
constexpr int kComments = 10000;
constexpr int kUpdated = 1000;
constexpr uint64_t kPage = 5;

CacheObject BoardWithComments() {
  CacheObject object;
  Board* board = object.mutable_board();
  board->set_id("B1");
  board->set_revision(1);
  BoardPage* page = board->add_pages();
  page->set_sequence(kPage);
  page->set_revision(1);
  for (int i = 1; i <= kComments; ++i) {
    BoardComment* comment = page->add_comments();
    comment->set_sequence(100 + i);
    comment->set_revision(1);
    comment->set_text("comment");
    comment->set_created_time(i);
    // Flags sequences 110, 120 and so on up to 10100, which makes 1,000 position comments out of
    // 10,000.
    comment->set_is_position_comment(i % 10 == 0);
  }
  return object;
}

// The push of kUpdated comments spread over the page, each under the revision.
CacheObject CommentsPush(uint64_t revision) {
  CacheObject push;
  Board* board = push.mutable_board();
  board->set_id("B1");
  board->set_revision(revision);
  BoardPage* page = board->add_pages();
  page->set_sequence(kPage);
  page->set_revision(revision);
  for (int i = 0; i < kUpdated; ++i) {
    BoardComment* comment = page->add_comments();
    // Same numbering as the board's: i = 0 gives 101, i = 1 gives 111 and i = 999 gives 10091, so
    // each pushed sequence is one the page already holds.
    comment->set_sequence(100 + 1 + i * (kComments / kUpdated));
    comment->set_revision(revision);
    comment->set_text("edited " + std::to_string(revision));
  }
  return push;
}

double Seconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double>(duration).count();
}

// Sends one JSON request straight to the page and hands back the handler's return value; what
// lands in the response is not read.
long Call(CQVPage& page, const std::string& text) {
  auto request = std::make_shared<Json::Value>();
  QVJsonUtility::ParseJson(text, *request);
  auto response = std::make_shared<Json::Value>();
  return page.HandleSdkRequest(JsonRequestParameters(request), request, response);
}

std::shared_ptr<PBObject> MakeHolder() {
  auto holder = std::make_shared<PBObject>("board");
  holder->SetObject(BoardWithComments(), true);
  return holder;
}

// The members are initialised in the order they are declared, before the constructor's body runs:
// the board needs the holder, the page needs the board, and the subscription needs the page. Keep
// that order.
struct Fixture {
  Fixture() {
    Call(*page, R"({"request_id":"sub","type":"RETRIEVE_LIST","data":{"property":"page_position_comments"},)"
                R"("options":{"is_subscribe":true}})");
  }
  std::shared_ptr<PBObject> holder = MakeHolder();
  CQVBoardPtr board = std::make_shared<CQVBoard>(holder);
  CQVPagePtr page = std::make_shared<CQVPage>(board, "B1", kPage, "");
};

void BM_PageCommentsPush(benchmark::State& state) {
  Fixture fixture;
  // The board is built at revision 1 and the loop increments first, so the first push carries 2
  // and each later one is newer than what the holder has.
  uint64_t revision = 1;
  double merge_seconds = 0;
  double update_seconds = 0;
  for (auto _ : state) {
    const CacheObject push = CommentsPush(++revision);
    // Building the push, copying the holder's object and swapping the result back stay outside
    // both clocks, though the benchmark's own time per iteration includes them.
    CacheObject merged = fixture.holder->GetObject();
    const auto merge_start = std::chrono::steady_clock::now();
    CCacheProto::ForceMergeRevisionedData(&push, &merged);
    merge_seconds += Seconds(std::chrono::steady_clock::now() - merge_start);
    // The holder gets the merged object before the page is told, so the page's update runs against
    // a holder that already has the push.
    fixture.holder->SwapObject(merged, true);
    const auto update_start = std::chrono::steady_clock::now();
    fixture.page->SetBoardPage(push.board().pages(0));
    fixture.page->OnObjectUpdate(push.board().pages(0));
    update_seconds += Seconds(std::chrono::steady_clock::now() - update_start);
  }
  // Divides by the page's time alone: 10 iterations with 0.5 s of updates give 1,000 * 10 / 0.5 =
  // 20,000 comments a second.
  state.counters["comments/s"] = benchmark::Counter(static_cast<double>(kUpdated) * state.iterations() / update_seconds);
  state.counters["vs_cache_merge"] = update_seconds / merge_seconds;
}
BENCHMARK(BM_PageCommentsPush)->Unit(benchmark::kMillisecond);

void BM_PagePositionCommentsList(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state) {
    // Has no is_subscribe option, so this is a plain read beside the subscription that the fixture
    // opened.
    benchmark::DoNotOptimize(
        Call(*fixture.page, R"({"request_id":"l","type":"RETRIEVE_LIST","data":{"property":"page_position_comments"}})"));
  }
}
BENCHMARK(BM_PagePositionCommentsList)->Unit(benchmark::kMicrosecond);

}  // namespace

// bench-libs: qvcore qvfakes
// E-signature documents. "elements_count" of one of 50 signees of a document
// of 200 pages with 20 fields each: the time per read once the field objects
// exist ("vs_message" is that time over counting the signee's sequences
// among the fields of the message alone). The "signee" list of a document of
// 1,000 signees with order numbers in shuffled order: the time per list.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "boarddef.pb.h"
#include "core/board/CQVBoard.h"
#include "core/object/PBObject.h"
#include "core/signature/CQVBoardSignature.h"
#include "core/signature/CQVBoardSignee.h"
#include "core/util/CCacheUtil.h"
#include "testing/fakes/FakeObjectMgr.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr uint64_t kSignature = 100;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

CQVBoardPtr BoardOf(const Board& content) {
  CacheObject object;
  *object.mutable_board() = content;
  auto holder = std::make_shared<PBObject>("board");
  holder->SetObject(object, true);
  auto board = std::make_shared<CQVBoard>(holder);
  board->Reset();
  return board;
}

// pages x fields fields, dealt round-robin to the signees.
Board Document(int signees, int pages, int fields, bool shuffled_orders) {
  Board content;
  content.set_id("B1");
  BoardSignature* signature = content.add_signatures();
  signature->set_sequence(kSignature);
  std::mt19937 random(29);
  std::vector<int> orders(signees);
  for (int i = 0; i < signees; ++i) orders[i] = (i + 1) * 100;
  if (shuffled_orders) std::shuffle(orders.begin(), orders.end(), random);
  for (int i = 0; i < signees; ++i) {
    BoardSignee* signee = signature->add_signees();
    signee->set_sequence(1000 + i);
    signee->set_order_number(std::to_string(orders[i]));
  }
  uint64_t next = 100000;
  for (int p = 0; p < pages; ++p) {
    BoardPage* page = signature->add_pages();
    page->set_sequence(10 + p);
    for (int f = 0; f < fields; ++f) {
      BoardPageElement* field = page->add_contents();
      field->set_sequence(next);
      signature->mutable_signees(static_cast<int>(next % signees))->add_elements(next);
      ++next;
    }
  }
  return content;
}

void BM_ElementsCount(benchmark::State& state) {
  qvtest::FakeObjectMgr fake;
  const Board content = Document(50, 200, 20, false);
  CQVBoardPtr board = BoardOf(content);
  CQVBoardSignaturePtr signature = board->GetSignature(kSignature);
  std::list<CQVBoardSigneePtr> signees;
  signature->GetSignees(signees);
  CQVBoardSigneePtr signee = signees.front();
  long result = QV_RESULT_ANSWERED;
  signee->GetProperty("r", "B1", "s", "elements_count", result);  // the field objects are built once
  double reads = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(signee->GetProperty("r", "B1", "s", "elements_count", result));
    reads += Seconds(Clock::now() - start);
  }
  // The same count from the message alone.
  const BoardSignature& message = content.signatures(0);
  const Clock::time_point start = Clock::now();
  const std::set<uint64_t> wanted(message.signees(0).elements().begin(), message.signees(0).elements().end());
  int counted = 0;
  for (const BoardPage& page : message.pages()) {
    for (const BoardPageElement& field : page.contents()) counted += wanted.count(field.sequence()) ? 1 : 0;
  }
  benchmark::DoNotOptimize(counted);
  const double plain = Seconds(Clock::now() - start);
  state.counters["us_per_read"] = reads * 1e6 / static_cast<double>(state.iterations());
  state.counters["vs_message"] = reads / static_cast<double>(state.iterations()) / plain;
}
BENCHMARK(BM_ElementsCount)->Unit(benchmark::kMicrosecond)->Iterations(20);

void BM_SigneeList(benchmark::State& state) {
  qvtest::FakeObjectMgr fake;
  CQVBoardPtr board = BoardOf(Document(1000, 1, 0, true));
  CQVBoardSignaturePtr signature = board->GetSignature(kSignature);
  const std::string id = CCacheUtil::MakeSequenceObjectId(kSignature, 0);
  int n = 0;
  for (auto _ : state) {
    fake.Call(*signature, R"({"request_id":"l)" + std::to_string(n++) +
                              R"(","type":"RETRIEVE_LIST","object_id":"B1","item_id":")" + id +
                              R"(","data":{"property":"signee"}})");
  }
}
BENCHMARK(BM_SigneeList)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

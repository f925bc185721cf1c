// bench-libs: qvmodel qvfakes
// A page model over a page of 5,000 elements: the first elements() (one
// subscription answered with the whole list), then 10,000 element changes
// pushed through its subscription in 100 answers of 100 items (a third each
// UPDATE of a listed element, ADD of a new one, DELETE of a listed one) and
// told to a delegate; beside parsing the same answer texts ("push_to_parse").
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "model/file/QVPage.h"
#include "model/page/QVPageElement.h"
#include "model/page/QVPageModel.h"
#include "model/records/QVISDKResponse.h"
#include "testing/fakes/FakeModelCore.h"

namespace {

constexpr int kElements = 5000;
constexpr int kAnswers = 100;
constexpr int kItemsPerAnswer = 100;

struct Counter : QVPageModelDelegate {
  void pageModelDidCreateElements(QVPageModel&, const Elements& e) override { told += e.size(); }
  void pageModelDidUpdateElements(QVPageModel&, const Elements& e) override { told += e.size(); }
  void pageModelDidDeleteElements(QVPageModel&, const Elements& e) override { told += e.size(); }
  size_t told = 0;
};

std::string FullAnswer() {
  std::string text = R"({"code":"RESPONSE_SUCCESS","data":{"elements":[)";
  for (int n = 0; n < kElements; ++n) text += std::string(n ? "," : "") + R"({"id":"E)" + std::to_string(n) + "\"}";
  return text + "]}}";
}

// Answer a of the pushes.
std::string ChangeAnswer(int a) {
  static const char* const kOperations[] = {"UPDATE", "ADD", "DELETE"};
  std::string text = R"({"code":"RESPONSE_SUCCESS","data":{"elements":[)";
  for (int i = 0; i < kItemsPerAnswer; ++i) {
    const int n = a * kItemsPerAnswer + i;
    const std::string id = n % 3 == 1 ? "N" + std::to_string(n) : "E" + std::to_string((n * 7) % kElements);
    text += std::string(i ? "," : "") + R"({"id":")" + id + R"(","operation":")" + kOperations[n % 3] + "\"}";
  }
  return text + "]}}";
}

double Milliseconds(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

void BM_PageOfFiveThousandElements(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string full = FullAnswer();
  std::vector<std::string> changes;
  for (int a = 0; a < kAnswers; ++a) changes.push_back(ChangeAnswer(a));
  for (auto _ : state) {
    qvtest::FakeModelCore fake;
    fake.core().Script("RETRIEVE_LIST", {10000, full, {}, {}});
    const auto counter = std::make_shared<Counter>();
    const auto model = QVPageModel::initWithPage(std::make_shared<QVPage>("P1", "B1"), counter);

    const Clock::time_point first_start = Clock::now();
    const size_t listed = model->elements().size();
    const double first_ms = Milliseconds(Clock::now() - first_start);

    const std::string requestId = model->subscribeElementsRequestId();
    const Clock::time_point push_start = Clock::now();
    for (const std::string& answer : changes) fake.core().Play(requestId, answer);
    const double push_ms = Milliseconds(Clock::now() - push_start);

    const Clock::time_point parse_start = Clock::now();
    size_t parsed = 0;
    for (const std::string& answer : changes) {
      QVISDKResponse response;
      parsed += response.parseFromString(answer) ? 1 : 0;
    }
    const double parse_ms = Milliseconds(Clock::now() - parse_start);

    benchmark::DoNotOptimize(parsed);
    state.counters["listed"] = static_cast<double>(listed);
    state.counters["told"] = static_cast<double>(counter->told);
    state.counters["elements_after"] = static_cast<double>(model->elements().size());
    state.counters["first_elements_ms"] = first_ms;
    state.counters["push_ms"] = push_ms;
    state.counters["changes_per_s"] = kAnswers * kItemsPerAnswer / (push_ms / 1000);
    // How many times longer following the changes takes than reading them.
    state.counters["push_to_parse"] = push_ms / parse_ms;
  }
}
BENCHMARK(BM_PageOfFiveThousandElements)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

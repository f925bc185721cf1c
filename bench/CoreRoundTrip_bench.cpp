// bench-libs: qvcore qvtestserver
// Request round trips on loopback: a ClientRequest sent through the whole core
// (request queue, web-socket connection, transport library, main-thread
// delivery to its delegate) to the protocol test server and answered, each
// sent when the last one's answer arrived; beside the same bytes sent by the
// transport library's web socket alone to the same server, whose answer frame
// ends each round trip. 2,000 round trips each with QV_CORE_BENCH_FULL=1, else
// 200. Counters: "core_rps", "transport_rps" and "ratio", the core's time per
// round trip over the transport's.
#include <benchmark/benchmark.h>

#include "bench/CoreBench.h"
#include "boarddef.pb.h"
#include "core/request/CQVResponseTag.h"
#include "core/request/QVHandlerResult.h"
#include "transport/api/QvTransportSinkBase.h"

namespace {

using corebench::Clock;
using quorvel::internal_sdk_core::TransportWrapper;

constexpr std::chrono::seconds kLimit(10);

int RoundTrips() {
  const char* full = std::getenv("QV_CORE_BENCH_FULL");
  return full && *full == '1' ? 2000 : 200;
}

ClientRequestPtr NewRequest(int n) {
  auto request = std::make_shared<ClientRequest>();
  request->set_type(BOARD_REQUEST_READ);
  request->set_sequence("bench-" + std::to_string(n));
  request->mutable_object()->mutable_board()->set_id("B0000000000000000000001");
  return request;
}

class Requester : public IClientResponseDelegate {
 public:
  explicit Requester(corebench::Answers& answers) : answers_(answers) {}
  void OnClientResponse(ClientResponsePtr& response, ClientRequestPtr&, CQVResponseTagPtr&) override {
    answers_.Answer(response->code() == RESPONSE_SUCCESS);
  }

 private:
  corebench::Answers& answers_;
};

// The transport's web socket alone: joined, then one frame out and one in.
class BareSocket : public QvTransportSinkBase {
 public:
  void OnJoinSessionConfirm(uint32_t) override { joined.Set(); }
  void OnReceiveDataBinary(const std::string&) override { received.Set(); }
  corebench::Event joined, received;
};

// Seconds for the round trips through the bare transport; negative on failure.
double TransportRoundTrips(const qvtest::QvTestServer& server, int count) {
  BareSocket sink;
  // One transport per session type: this one is gone before the core makes its own.
  IQvTransport* transport = TransportWrapper::GetInstance()->CreateTransport(&sink, QV_SESSION_BIZ);
  QV_TPCONFERENCECONFIG config{};
  QvSetRecordText(config.wszUrl, server.Url("ws", "/board"));
  double seconds = -1;
  if (transport && transport->JoinSession(&config, nullptr, nullptr) && sink.joined.Wait(kLimit) &&
      sink.received.Wait(kLimit)) {  // the server's connect answer
    const auto start = Clock::now();
    int n = 0;
    for (; n < count; ++n) {
      if (transport->SendDataBinary(NewRequest(n)->SerializeAsString()) <= 0 || !sink.received.Wait(kLimit)) break;
    }
    if (n == count) seconds = std::chrono::duration<double>(Clock::now() - start).count();
    transport->LeaveSession();
  }
  TransportWrapper::GetInstance()->DestroyTransport(transport);
  return seconds;
}

void BM_CoreRoundTrip(benchmark::State& state) {
  qvtest::QvTestLoop loop;
  qvtest::QvTestServer server;
  if (!corebench::StartServer(server)) {
    state.SkipWithError("no test server");
    return;
  }
  const int count = RoundTrips();
  const double transport_seconds = TransportRoundTrips(server, count);
  if (transport_seconds <= 0) {
    state.SkipWithError("the bare transport did not answer");
    return;
  }

  corebench::Core core(server, corebench::Folder("round-trip-bench"));
  core->OpenNetwork();
  if (!loop.RunUntil([&] { return core->IsNetworkValid(); })) {
    state.SkipWithError("the core did not connect");
    return;
  }
  corebench::Answers answers(loop.Loop(), kLimit);
  auto requester = std::make_shared<Requester>(answers);
  JsonValuePtr none;
  double core_seconds = 0;
  int64_t round_trips = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    for (int n = 0; n < count; ++n) {
      ClientRequestPtr request = NewRequest(n);
      if (core->SendClientRequest(request, none, none, requester, std::make_shared<CQVResponseTag>()) !=
              QV_RESULT_PENDING ||
          !answers.RunForOne()) {
        state.SkipWithError("a request was not answered");
        break;
      }
    }
    core_seconds += std::chrono::duration<double>(Clock::now() - start).count();
    round_trips += count;
  }
  if (answers.Failures()) state.SkipWithError("a request failed");
  state.counters["core_rps"] = static_cast<double>(round_trips) / core_seconds;
  state.counters["transport_rps"] = count / transport_seconds;
  state.counters["ratio"] = (core_seconds / static_cast<double>(round_trips)) / (transport_seconds / count);
}
BENCHMARK(BM_CoreRoundTrip)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

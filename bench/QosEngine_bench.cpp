// bench-libs: qvtp_objects
// The QoS engine's per-packet work: the send path (the manager's ForwardData
// through sender, data forward, bitrate control and monitor to a transport
// that drops the bytes) and a feedback generator's OnReceive, with 1, 10 and
// 50 streams (services of one group, or generators) taking turns. Counters:
// "packets/s", and "cpu-per-stream@100pps", the CPU seconds that a stream of
// 100 packets a second takes each second (the share of one core).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "transport/qos/CQoSTransport.h"
#include "transport/qos/CQvQoSControlMgr.h"
#include "transport/qos/INetworkFeedbackGenerator.h"
#include "transport/qos/QvQosTypes.h"
#include "transport/session/QvByteBuffer.h"

namespace {

constexpr size_t kPacketSize = 1000;

// A stream's transport: registered with the engine, sends nowhere.
class BenchTransport : public CQoSTransport {
 public:
  int SendData(QvByteBuffer& data) override { return static_cast<int>(data.Length()); }
  int GetOption(uint32_t id, void* value, std::string& text) override {
    if (id == kQosOptConnectionKind) *static_cast<uint32_t*>(value) = 1;
    if (id == kQosOptSharingKey) text = "bench";
    return kQosOk;
  }
  int SetOption(uint32_t, void*) override { return kQosFailure; }
  int Filter(IQvByteBuffer*, uint32_t, int8_t& drop, uint32_t) override {
    drop = 0;
    return 0;
  }
  void OnAdjustment(uint16_t, uint32_t, uint32_t, float, uint32_t, uint32_t) override {}
  int QueryRequire(uint8_t, void*) override { return 0; }
  uint8_t GetDropFlag(int8_t) override { return 0; }
  uint8_t GetSessionType() override { return 2; }
  void* Handle() const { return m_qos_handle; }
};

std::string Packet(uint16_t sequence, uint32_t tick) {
  QvByteBuffer buffer(kPacketSize);
  buffer.WriteUInt16(8);
  buffer.WriteUInt16(sequence);
  buffer.WriteUInt32(tick);
  buffer.WriteUInt8(0);
  buffer.WriteString(std::string(kPacketSize - 9, 'p'));
  return std::string(buffer.Data(), buffer.Length());
}

void Report(benchmark::State& state) {
  const double packets = static_cast<double>(state.iterations());
  state.counters["packets/s"] = benchmark::Counter(packets, benchmark::Counter::kIsRate);
  state.counters["cpu-per-stream@100pps"] =
      benchmark::Counter(packets / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SendPath(benchmark::State& state) {
  std::vector<std::unique_ptr<BenchTransport>> streams;
  for (int64_t i = 0; i < state.range(0); ++i) {
    streams.push_back(std::make_unique<BenchTransport>());
    streams.back()->InitQosControl(streams.back().get(), 0, 1, kQosVideoSession);
  }
  CQvQoSControlMgr* engine = CQvQoSControlMgr::Instance();
  const std::string packet = Packet(0, 0);
  uint32_t tick = 1000;
  size_t turn = 0;
  for (auto _ : state) {
    QvByteBuffer buffer(packet.data(), packet.size());
    benchmark::DoNotOptimize(engine->ForwardData(streams[turn]->Handle(), buffer, tick++));
    turn = (turn + 1) % streams.size();
  }
  Report(state);
}

void BM_GeneratorReceive(benchmark::State& state) {
  std::vector<std::unique_ptr<BenchTransport>> streams;
  for (int64_t i = 0; i < state.range(0); ++i) {
    streams.push_back(std::make_unique<BenchTransport>());
    streams.back()->CreateQosGenerator(1, "bench", true);
  }
  uint16_t sequence = 1;
  uint32_t tick = 1000;
  size_t turn = 0;
  std::string packet = Packet(0, 0);
  for (auto _ : state) {
    packet[2] = static_cast<char>(sequence >> 8);
    packet[3] = static_cast<char>(sequence);
    QvByteBuffer buffer(packet.data(), packet.size());
    benchmark::DoNotOptimize(streams[turn]->OnRecvAppData(buffer));
    turn = (turn + 1) % streams.size();
    if (turn == 0) ++sequence;
    ++tick;
  }
  Report(state);
}

}  // namespace

BENCHMARK(BM_SendPath)->Arg(1)->Arg(10)->Arg(50);
BENCHMARK(BM_GeneratorReceive)->Arg(1)->Arg(10)->Arg(50);

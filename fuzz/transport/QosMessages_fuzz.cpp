// The QoS messages of the far end of a video session: its QoS reports and its
// QoS control messages (which carry the engine's own messages: lost-packet
// requests, snapshots, network notices, bandwidth probes) to the sending
// side, and received media packets to the receiving side's feedback
// generator. Input: records of a kind byte (bits 0-1: what it is, bits 2-7:
// milliseconds that pass before it), a length byte and that many bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "testing/transport/QosTestTransport.h"
#include "transport/qos/CQvQoSControlMgr.h"
#include "transport/qos/QvQosClock.h"
#include "transport/qos/QvQosTypes.h"
#include "transport/session/QvByteBuffer.h"

namespace {

uint32_t g_now_ms = 0;
uint32_t NowMs() {
  return g_now_ms;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  g_now_ms = 1000000;
  QvQosClock::SetSource(&NowMs);
  {
    qvtest::QosTestTransport sender(1, "conference-7"), receiver(1, "conference-7");
    sender.InitQosControl(&sender, 0, 7, kQosVideoSession);
    receiver.CreateQosGenerator(7, "receiver", false);
    size_t pos = 0;
    while (pos + 2 <= size) {
      const uint8_t kind = data[pos];
      const size_t length = std::min<size_t>(data[pos + 1], size - pos - 2);
      const char* bytes = reinterpret_cast<const char*>(data + pos + 2);
      pos += 2 + length;
      g_now_ms += kind >> 2;
      switch (kind & 3) {
        case 0: {
          QvByteBuffer in(bytes, length, true);
          QvByteBuffer out(64);
          sender.OnRecvQosRept(in, out);
          break;
        }
        case 1: {
          QvByteBuffer in(bytes, length, true);
          sender.OnRecvQosControlPdu(in);
          break;
        }
        default: {
          // The generator may write the packet's flag byte: a copy of its own.
          QvByteBuffer packet(bytes, length);
          receiver.OnRecvAppData(packet);
          break;
        }
      }
    }
    sender.UninitQosControl();
    receiver.UninitQosControl();
  }
  QvQosClock::SetSource(nullptr);
  return 0;
}

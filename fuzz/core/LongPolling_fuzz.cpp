// The server's answers over HTTP long polling into a signed-in core whose
// server connection is the long-polling connection: every request it sends,
// the token check and the long poll itself included, is one exchange of the
// connection's transport (FakeTransport.h), which the input ends.
//
// Input: records of one operation byte, a two-byte length (little end first)
// and that many bytes of payload. The low three bits of the operation say what
// happens, the others pick an exchange that waits (or a request):
//   0  the exchange is answered 200 with the payload as its body, a protobuf;
//      a payload that is a ClientResponse gets the type and sequence of the
//      request the exchange carried
//   1  ... with the payload as it is, and a Set-Cookie header with a token
//   2  ... with the status of the payload's first byte plus 200
//   3  the exchange fails on the way (error: the payload's first byte)
//   4  the exchange times out
//   5  the model layer asks one of a few requests that go to the server
//   6  the network becomes unreachable (payload empty) or reachable again
//   7  the user logs out here
// At the end the core is destroyed; every request asked, subscriptions aside,
// must have had exactly one final answer, and no password, token or session
// id that the harness put into the answers is in the log.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "core/net/HttpLongPollingConnection.h"
#include "core/net/LongPollSession.h"
#include "fuzz/common/QvFuzzLog.h"
#include "fuzz/core/FakeTransport.h"
#include "fuzz/core/FuzzedCore.h"

namespace {

using quorvel::internal_sdk_core::HttpLongPollingConnection;
using quorvel::internal_sdk_core::IWebSocketSink;
using quorvel::internal_sdk_core::LongPollSession;

constexpr char kProtobuf[] = "application/x-protobuf";

qvfuzz::FakeTransport::Headers ProtobufHeaders() { return {{"Content-Type", kProtobuf}}; }

// The answer to the exchange: the ClientResponse the payload holds, as the
// answer to the request the exchange carried, else the payload as it is.
std::string AnswerTo(const qvfuzz::FakeTransport::Exchange& exchange, const std::string& payload) {
  ClientResponse response;
  if (!response.ParseFromString(payload)) return payload;
  ClientRequest request;
  if (request.ParseFromString(exchange.body)) {
    response.set_type(request.type());
    response.set_sequence(request.sequence());
  }
  qvfuzz::FuzzedCore::PutSecrets(response);
  return response.SerializeAsString();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qvfuzz::LogWatch log;
  qvfuzz::FuzzedCore core(qvfuzz::FuzzedCore::Start::kSignedIn, [](bool, IWebSocketSink* sink) {
    auto* connection = new HttpLongPollingConnection(sink, &qvfuzz::FakeTransportLoader());
    connection->SetSession(&LongPollSession::Instance());
    return connection;
  });
  for (size_t at = 0; at + 3 <= size && core.Alive();) {
    const unsigned op = data[at];
    const size_t length = std::min<size_t>(data[at + 1] | data[at + 2] << 8, size - at - 3);
    const std::string payload =
        qvfuzz::WithoutSecrets(std::string(reinterpret_cast<const char*>(data + at + 3), length));
    at += 3 + length;
    qvfuzz::FakeTransport* transport = qvfuzz::NewestFakeTransport(QV_SESSION_HTTP_POLLING);
    const size_t index = op >> 3;
    const bool waits = transport && !transport->exchanges().empty();
    const auto& exchange = [&]() -> const qvfuzz::FakeTransport::Exchange& {
      return transport->exchanges()[index % transport->exchanges().size()];
    };
    switch (op & 7) {
      case 0:
        if (waits) transport->Answer(index, 200, ProtobufHeaders(), AnswerTo(exchange(), payload));
        break;
      case 1:
        if (waits) {
          auto headers = ProtobufHeaders();
          headers.emplace("Set-Cookie", std::string("token=") + qvfuzz::kSecretToken + "; Path=/");
          transport->Answer(index, 200, headers, payload);
        }
        break;
      case 2:
        if (waits) transport->Answer(index, 200 + (payload.empty() ? 0 : static_cast<uint8_t>(payload[0])), {}, payload);
        break;
      case 3:
        if (waits) transport->Fail(index, payload.empty() ? 0 : static_cast<uint8_t>(payload[0]), 20);
        break;
      case 4:
        if (waits) transport->TimeOut(index);
        break;
      case 5:
        core.Ask(qvfuzz::FuzzedCore::kServerRequests[index % std::size(qvfuzz::FuzzedCore::kServerRequests)]);
        break;
      case 6:
        core.SetReachability(payload.empty() ? 0 : 1);
        break;
      default:
        core.LogOut();
        break;
    }
    core.Drain();
  }
  core.Finish();
  log.CheckNoSecrets(qvfuzz::Secrets());
  return 0;
}

#include "bench/transport/AnchorServers.h"

#include <zlib.h>

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/transport/PairedRuns.h"
#include "testing/QvPeerProcess.h"
#include "testing/QvTracerTesting.h"
#include "testing/transport/WebSocketTestSupport.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace transportbench {
namespace {

// The header of an unmasked frame of size payload bytes.
std::string FrameHeader(uint8_t byte0, size_t size) {
  std::string header(1, static_cast<char>(byte0));
  if (size < 126) {
    header.push_back(static_cast<char>(size));
  } else if (size <= 0xFFFF) {
    header.push_back(126);
    for (int shift = 8; shift >= 0; shift -= 8) header.push_back(static_cast<char>(size >> shift));
  } else {
    header.push_back(127);
    for (int shift = 56; shift >= 0; shift -= 8) header.push_back(static_cast<char>(size >> shift));
  }
  return header;
}

// Whole frames one after another, sent over and over.
struct FrameCycle {
  std::string bytes;
  std::vector<size_t> ends;  // where each frame ends in bytes

  void Add(const std::string& frame) {
    bytes += frame;
    ends.push_back(bytes.size());
  }
};

// count frames of the cycle, in its order and round again, written raw a
// megabyte or a cycle at a time: framing and writing them one by one would
// make the server slower than the clients it serves.
void WriteFrames(tcp::socket& socket, const FrameCycle& cycle, size_t count) {
  const size_t frames = cycle.ends.size();
  for (size_t round = 0; round < count / frames; ++round) asio::write(socket, asio::buffer(cycle.bytes));
  if (count % frames) asio::write(socket, asio::buffer(cycle.bytes.data(), cycle.ends[count % frames - 1]));
}

// Binary frames of size bytes, about a megabyte of them.
FrameCycle PlainFrames(size_t size) {
  const std::string frame = FrameHeader(0x82, size) + std::string(size, 'x');
  FrameCycle cycle;
  for (size_t i = 0; i < std::max<size_t>(1, (1 << 20) / frame.size()); ++i) cycle.Add(frame);
  return cycle;
}

// 64 messages of size bytes, text (as text frames) or random bytes (as
// binary ones), compressed once as a server with context takeover does at
// zlib's fastest level, one stream from the first message on: the first
// message refers to nothing before it, so the cycle may start again on a
// connection that received it before.
FrameCycle DeflatedFrames(size_t size, bool noise) {
  z_stream z{};
  deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  FrameCycle cycle;
  for (uint32_t i = 0; i < 64; ++i) {
    const std::string message = noise ? wstest::NoiseBytes(size, 7 + i) : wstest::SampleText(size, i);
    std::string out(deflateBound(&z, message.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(message.data()));
    z.avail_in = static_cast<uInt>(message.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_SYNC_FLUSH);
    out.resize(out.size() - z.avail_out - 4);  // the 00 00 FF FF tail stays off the wire
    cycle.Add(FrameHeader(noise ? 0xC2 : 0xC1, out.size()) + out);
  }
  deflateEnd(&z);
  return cycle;
}

// The cycles asked for so far, made once each: the connections' threads share them.
const FrameCycle& Cycle(size_t size, const std::string& kind) {
  static std::mutex mutex;
  static std::map<std::pair<size_t, std::string>, FrameCycle> cycles;
  std::lock_guard<std::mutex> lock(mutex);
  auto [it, added] = cycles.try_emplace({size, kind});
  if (added) it->second = kind == "plain" ? PlainFrames(size) : DeflatedFrames(size, kind == "noise");
  return it->second;
}

void ServeWebSocket(tcp::socket socket) {
  try {
    beast::websocket::stream<tcp::socket> ws(std::move(socket));
    ws.auto_fragment(false);
    beast::websocket::permessage_deflate deflate;
    deflate.server_enable = true;
    ws.set_option(deflate);
    ws.accept();
    beast::flat_buffer buffer;
    for (;;) {
      ws.read(buffer);
      const std::string message = beast::buffers_to_string(buffer.data());
      size_t count = 0, size = 0;
      char kind[16] = {};
      if (ws.got_text() && std::sscanf(message.c_str(), "!stream %zu %zu", &count, &size) == 2) {
        WriteFrames(ws.next_layer(), Cycle(size, "plain"), count);
      } else if (ws.got_text() && std::sscanf(message.c_str(), "!deflated %zu %zu %15s", &count, &size, kind) == 3) {
        WriteFrames(ws.next_layer(), Cycle(size, kind), count);
      } else {
        ws.binary(!ws.got_text());
        ws.write(buffer.data());
      }
      buffer.consume(buffer.size());
    }
  } catch (const std::exception&) {
    // The client went away.
  }
}

void ServeHttp(tcp::socket socket) {
  static const std::string small(100, 's');
  beast::flat_buffer buffer;
  beast::error_code error;
  for (;;) {
    http::request<http::empty_body> request;
    http::read(socket, buffer, request, error);
    if (error) return;
    const std::string target(request.target());
    if (target.starts_with("/file?path=")) {
      http::response<http::file_body> response{http::status::ok, request.version()};
      response.body().open(target.substr(11).c_str(), beast::file_mode::scan, error);
      if (error) return;
      response.keep_alive(request.keep_alive());
      response.prepare_payload();
      http::write(socket, response, error);
    } else {
      http::response<http::string_body> response{
          target == "/small" ? http::status::ok : http::status::not_found, request.version()};
      response.body() = target == "/small" ? small : std::string();
      response.keep_alive(request.keep_alive());
      response.prepare_payload();
      http::write(socket, response, error);
    }
    if (error || !request.keep_alive()) return;
  }
}

template <typename Serve>
int Listen(Serve serve) {
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  std::cout << "PORT " << acceptor.local_endpoint().port() << std::endl;
  for (;;) {
    tcp::socket socket = acceptor.accept();
    // Without it the last part of a stream waits for the client's delayed
    // acknowledgement, 40 ms that would count against whichever client is
    // acknowledging lazily at that moment.
    socket.set_option(tcp::no_delay(true));
    std::thread(serve, std::move(socket)).detach();
  }
}

}  // namespace

int RunWebSocketServer() {
  return Listen(ServeWebSocket);
}

int RunHttpServer() {
  return Listen(ServeHttp);
}

std::string StartServer(qvtest::QvPeerProcess& process, const std::vector<std::string>& mode) {
  std::vector<std::string> argv = {qvtest::SelfPath()};
  argv.insert(argv.end(), mode.begin(), mode.end());
  if (!process.Start(Pinned("QV_TRANSPORT_BENCH_SERVER_CPUS", argv))) return {};
  return process.WaitForLine("PORT ");
}

}  // namespace transportbench

#include "AnchorServers.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <cstdio>
#include <iostream>
#include <thread>

#include "PairedRuns.h"
#include "QvPeerProcess.h"
#include "QvTracerTesting.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace transportbench {
namespace {

// count unmasked binary frames of size bytes, written raw a megabyte at a
// time: framing and writing them one by one would make the server slower
// than the clients it serves.
void StreamFrames(tcp::socket& socket, size_t count, size_t size) {
  std::string frame(1, static_cast<char>(0x82));
  if (size < 126) {
    frame.push_back(static_cast<char>(size));
  } else if (size <= 0xFFFF) {
    frame.push_back(126);
    for (int shift = 8; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(size >> shift));
  } else {
    frame.push_back(127);
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>(size >> shift));
  }
  frame.append(size, 'x');
  const size_t per_batch = std::max<size_t>(1, (1 << 20) / frame.size());
  std::string batch;
  for (size_t i = 0; i < per_batch; ++i) batch += frame;
  for (size_t left = count; left > 0;) {
    const size_t n = std::min(left, per_batch);
    asio::write(socket, asio::buffer(batch.data(), n * frame.size()));
    left -= n;
  }
}

void ServeWebSocket(tcp::socket socket) {
  try {
    beast::websocket::stream<tcp::socket> ws(std::move(socket));
    ws.auto_fragment(false);
    ws.accept();
    beast::flat_buffer buffer;
    for (;;) {
      ws.read(buffer);
      const std::string message = beast::buffers_to_string(buffer.data());
      if (ws.got_text() && message.starts_with("!stream ")) {
        size_t count = 0, size = 0;
        std::sscanf(message.c_str(), "!stream %zu %zu", &count, &size);
        StreamFrames(ws.next_layer(), count, size);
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
  for (;;) std::thread(serve, acceptor.accept()).detach();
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

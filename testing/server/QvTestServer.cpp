/*
 * Runs the protocol test server as a child process and talks to its control port over HTTP. Start
 * keeps the fixture and arguments, and Run launches the process and reads both ports from its
 * first report. Resume passes those ports back in, so it needs an earlier Start that succeeded.
 * Control opens a new connection for each call and keeps nothing between calls.
 */
#include "testing/server/QvTestServer.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <sstream>

namespace qvtest {

namespace http = boost::beast::http;
using boost::asio::ip::tcp;

bool QvTestServer::Start(const std::string& fixture, const std::vector<std::string>& extra) {
  fixture_ = fixture;
  extra_ = extra;
  return Run({});
}

void QvTestServer::Stop() { process_.Stop(); }

bool QvTestServer::Resume() {
  return Run({"--port", std::to_string(port_), "--control-port", std::to_string(control_port_)});
}

bool QvTestServer::Run(const std::vector<std::string>& ports) {
  const std::string dir = std::string(QV_SOURCE_DIR) + "/testing/server";
  std::vector<std::string> args = {"--build", QV_BINARY_DIR, "--fixture"};
  args.push_back(fixture_.empty() ? dir + "/fixtures/default.textproto" : fixture_);
  args.insert(args.end(), extra_.begin(), extra_.end());
  args.insert(args.end(), ports.begin(), ports.end());
  // Forked by the test run's starter where one listens (CTest starts it
  // first): a start of its own takes a busy core most of a second.
  if (!process_.StartThrough(QV_SERVER_STARTER, args)) {
    // The same arguments serve both ways of starting; a direct start just puts the interpreter and
    // the script in front.
    std::vector<std::string> argv = {kPython, dir + "/server.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!process_.Start(argv)) return false;
  }
  // A fixture of thousands of binders takes a busy machine tens of seconds.
  std::istringstream listening(process_.WaitForLine("listening ", std::chrono::seconds(60)));
  // For "listening 8001 8002" the served port is 8001 and the control port 8002. An empty line, as
  // after a timeout, fails the extraction and so the start.
  return static_cast<bool>(listening >> port_ >> control_port_);
}

std::string QvTestServer::Url(const std::string& scheme, const std::string& path) const {
  return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
}

int QvTestServer::Control(const std::string& method, const std::string& path, const std::string& json,
                          std::string* body) const {
  boost::asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code error;
  socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), control_port_), error);
  if (error) return -1;
  http::request<http::string_body> request(http::string_to_verb(method), path, 11);
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::connection, "close");
  if (!json.empty()) {
    request.set(http::field::content_type, "application/json");
    request.body() = json;
  }
  // Sets Content-Length from the body, so it has to come after the body is filled in.
  request.prepare_payload();
  http::write(socket, request, error);
  boost::beast::flat_buffer buffer;
  http::response<http::string_body> response;
  if (!error) http::read(socket, buffer, response, error);
  if (error) return -1;
  if (body) *body = response.body();
  return response.result_int();
}

bool QvTestServer::SetDown(bool down) const {
  // A failed exchange gives -1, which differs from 200 and so comes out as false.
  return down ? Control("POST", "/down", "{}") == 200 : Control("DELETE", "/down") == 200;
}

}  // namespace qvtest

// The servers of the transport program, each run as a child process (this
// program with a mode argument), so that the CPU time of the program is its
// clients' alone. Each prints "PORT <n>" once it listens on 127.0.0.1 and
// serves every connection on a thread of its own until it is stopped.
#pragma once

#include <string>
#include <vector>

namespace qvtest {
class QvPeerProcess;
}

namespace transportbench {

// A Boost.Beast web-socket server that accepts per-message deflate: a text
// message "!stream N SIZE" is answered with N binary messages of SIZE bytes,
// "!deflated N SIZE text|noise" with N compressed messages of SIZE bytes of
// text (as text messages) or random bytes (binary), which a client that did
// not negotiate compression cannot read; any other message is echoed
// uncompressed.
int RunWebSocketServer();

// A Boost.Beast HTTP/1.1 server with keep-alive: GET /small answers 100
// bytes, GET /file?path=P the file P.
int RunHttpServer();

// Runs this program in mode ("--ws-server", "--http-server" or
// "--tls-source" with its arguments) once for the whole run; the port, or
// empty when it did not start.
std::string StartServer(qvtest::QvPeerProcess& process, const std::vector<std::string>& mode);

}  // namespace transportbench

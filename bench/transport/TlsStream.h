// The TLS stream benchmarks: a source that sends the same number of bytes to
// every client and closes, and the network runtime reading one stream.
#pragma once

#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "transport/net/QvAsyncSocket.h"
#include "transport/net/QvSocketFactory.h"
#include "transport/net/QvThread.h"

namespace transportbench {

// Run as a child process: prints "PORT <n>" once it listens on 127.0.0.1 and
// serves until stopped.
inline int RunTlsSource(const char* cert, const char* key, size_t count) {
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (SSL_CTX_use_certificate_chain_file(context, cert) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, key, SSL_FILETYPE_PEM) != 1)
    return 1;
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 16) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return 1;
  std::printf("PORT %d\n", ntohs(address.sin_port));
  std::fflush(stdout);
  for (;;) {
    const int fd = accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    std::thread([context, fd, count] {
      SSL* ssl = SSL_new(context);
      SSL_set_fd(ssl, fd);
      static const std::string chunk(64 * 1024, 'x');
      if (SSL_accept(ssl) == 1) {
        for (size_t left = count; left > 0;) {
          const int sent = SSL_write(ssl, chunk.data(), static_cast<int>(std::min(left, chunk.size())));
          if (sent <= 0) break;
          left -= static_cast<size_t>(sent);
        }
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      close(fd);
    }).detach();
  }
}

// Reads one stream from the source at port through a TLS socket of thread,
// verifying the server as "localhost"; the byte count.
inline size_t ReadTlsStream(QvThread& thread, uint16_t port) {
  QvSocketFactory factory(&thread);
  factory.UseSsl("localhost");
  std::unique_ptr<QvAsyncSocket> socket;
  size_t bytes = 0;
  std::promise<void> finished;
  thread.Invoke([&] {
    socket = factory.CreateAsyncSocket();
    socket->SetOnRead([&](QvAsyncSocket* s) {
      static char buffer[64 * 1024];
      for (int n; (n = s->Recv(buffer, sizeof buffer)) > 0;) bytes += static_cast<size_t>(n);
    });
    socket->SetOnClose([&](QvAsyncSocket*, int) { finished.set_value(); });
    socket->Connect(QvSocketAddress("127.0.0.1", port));
  });
  finished.get_future().wait();
  thread.Invoke([&] { socket.reset(); });
  return bytes;
}

}  // namespace transportbench

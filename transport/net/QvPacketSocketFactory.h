// Makes the packet sockets and resolvers of one runtime thread: UDP sockets
// on any port of a range, and client TCP packet sockets (through the proxy
// given, and in TLS with option kQvPacketSocketTls). Accepting bad
// certificates is a setting that starts off.
//
// Threading: use a factory on its thread; what it makes belongs to that
// thread (see QvAsyncPacketSocket.h). It may be destroyed before them.
#pragma once

#include <memory>
#include <string>

#include "transport/net/QvAsyncResolver.h"
#include "transport/net/QvAsyncTcpPacketSocket.h"
#include "transport/net/QvAsyncUdpSocket.h"
#include "transport/net/QvProxyInfo.h"

class QvThread;

// Options of CreateClientTcpSocket.
inline constexpr int kQvPacketSocketTls = 0x02;  // TLS over the stream, the remote host as server name

class QvPacketSocketFactory {
 public:
  // thread must outlive the factory and what it makes.
  explicit QvPacketSocketFactory(QvThread* thread) : thread_(thread) {}

  // Accept any server certificate in TLS (no chain or host-name check).
  void SetIgnoreBadCert(bool ignore) { ignore_bad_cert_ = ignore; }
  bool ignore_bad_cert() const { return ignore_bad_cert_; }

  // Bound to local's IP (for example 0.0.0.0) and the first free port from
  // min_port to max_port (both 0: any); null when none is free.
  std::unique_ptr<QvAsyncPacketSocket> CreateUdpSocket(const QvSocketAddress& local, uint16_t min_port,
                                                       uint16_t max_port);
  // Starts connecting to remote; the proxy tunnel's request carries
  // user_agent. Null for options other than 0 and kQvPacketSocketTls, or
  // when the connect cannot start.
  std::unique_ptr<QvAsyncPacketSocket> CreateClientTcpSocket(const QvSocketAddress& remote,
                                                             const QvProxyInfo& proxy,
                                                             const std::string& user_agent, int options);
  std::unique_ptr<QvAsyncResolver> CreateAsyncResolver();

 private:
  QvThread* thread_;
  bool ignore_bad_cert_ = false;
};

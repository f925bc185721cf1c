/*
 * Turns requests for packet sockets and resolvers into objects bound to one thread. A TCP request
 * first sets up a stream factory with the proxy, TLS and certificate settings, then hands its
 * socket to the packet layer to connect.
 */
#include "transport/net/QvPacketSocketFactory.h"

#include "transport/net/QvLogSink.h"
#include "transport/net/QvSocketFactory.h"

std::unique_ptr<QvAsyncPacketSocket> QvPacketSocketFactory::CreateUdpSocket(const QvSocketAddress& local,
                                                                            uint16_t min_port, uint16_t max_port) {
  return QvAsyncUdpSocket::Create(thread_, local, min_port, max_port);
}

std::unique_ptr<QvAsyncPacketSocket> QvPacketSocketFactory::CreateClientTcpSocket(const QvSocketAddress& remote,
                                                                                  const QvProxyInfo& proxy,
                                                                                  const std::string& user_agent,
                                                                                  int options) {
  // Any bit besides TLS is refused: 0x03 leaves 0x01 after the mask, 0x02 leaves 0.
  if ((options & ~kQvPacketSocketTls) != 0) {
    QV_NET_LOG(kError, "unsupported packet socket options 0x%x", options);
    return nullptr;
  }
  // Made anew for each call, so one call's proxy and TLS choice do not carry over to the next.
  QvSocketFactory streams(thread_, user_agent);
  streams.SetProxy(proxy);
  if (options & kQvPacketSocketTls) streams.UseSsl(remote.hostname());
  streams.SetIgnoreBadCert(ignore_bad_cert_);
  return QvAsyncTcpPacketSocket::Connect(streams.CreateAsyncSocket(), remote);
}

std::unique_ptr<QvAsyncResolver> QvPacketSocketFactory::CreateAsyncResolver() {
  return std::make_unique<QvAsyncResolver>(thread_);
}

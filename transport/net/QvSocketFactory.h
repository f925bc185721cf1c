// Makes the client sockets of one thread with the settings given so far: the
// proxy (with the agent text of CONNECT requests), and TLS for a host name
// with the certificate checks of QvTlsClient, or with bad certificates
// accepted. A socket takes the settings of the moment it is created.
//
// Threading: use a factory from one thread at a time; its sockets belong to
// the QvThread given here (see QvAsyncSocket.h). The factory may be destroyed
// before the sockets it made.
#pragma once

#include <memory>
#include <string>

#include "transport/net/QvAsyncSocket.h"
#include "transport/net/QvProxyInfo.h"

class QvThread;

class QvSocketFactory {
 public:
  // thread must outlive the factory and its sockets.
  explicit QvSocketFactory(QvThread* thread, std::string user_agent = {});

  void SetProxy(const QvProxyInfo& proxy) { proxy_ = proxy; }
  const QvProxyInfo& proxy() const { return proxy_; }
  void SetUserAgent(const std::string& agent) { user_agent_ = agent; }
  // TLS for host (server name, host-name check); an empty host turns TLS off.
  void UseSsl(const std::string& host) { ssl_host_ = host; }
  bool ssl() const { return !ssl_host_.empty(); }
  // Accept any certificate: no chain, host-name or VerifyCert check at all.
  void SetIgnoreBadCert(bool ignore) { ignore_bad_cert_ = ignore; }

  // A closed socket; the caller owns it.
  std::unique_ptr<QvAsyncSocket> CreateAsyncSocket();

  QvThread* thread() const { return thread_; }

 private:
  QvThread* thread_;
  std::string user_agent_;
  QvProxyInfo proxy_;
  std::string ssl_host_;
  bool ignore_bad_cert_ = false;
};

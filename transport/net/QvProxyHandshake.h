// The client side of a proxy's tunnel handshake, independent of any socket:
// Start gives the first bytes to send; each chunk received goes to OnData,
// which may give more bytes to send, until the tunnel is open (kDone) or
// refused (kFailed, error() as a QvAsyncSocket error). Bytes that follow the
// handshake stay in the input for the tunnelled stream.
//
// - QvHttpsProxyHandshake: "CONNECT host:port HTTP/1.1", with Basic
//   credentials when a user name is set. 2xx opens the tunnel; 407 (or 401,
//   which some proxies send for wrong credentials) fails with
//   kQvSocketErrProxyAuth; another status with kQvSocketErrProxyRefused.
// - QvSocks5Handshake: RFC 1928 with no authentication or RFC 1929 user name
//   and password (offered only when a user name is set); a host name goes to
//   the proxy as a name. A refused login, or a proxy that demands one we
//   cannot give, fails with kQvSocketErrProxyAuth; a refused connect with
//   the reply's errno (kQvSocketErrProxyRefused for general failures).
//
// Threading: one handshake is used from one thread at a time.
#pragma once

#include <memory>
#include <string>

#include "transport/net/QvProxyInfo.h"
#include "transport/net/QvSocketAddress.h"

class QvProxyHandshake {
 public:
  enum class Status { kWantData, kDone, kFailed };

  virtual ~QvProxyHandshake() = default;
  // The handshake for proxy.type towards target (null for no proxy).
  static std::unique_ptr<QvProxyHandshake> Create(const QvProxyInfo& proxy, const QvSocketAddress& target,
                                                  const std::string& user_agent);

  virtual std::string Start() = 0;
  // Consumes what it can of *in; appends bytes to send to *out.
  virtual Status OnData(std::string* in, std::string* out) = 0;
  int error() const { return error_; }

 protected:
  Status Fail(int error) {
    error_ = error;
    return Status::kFailed;
  }

 private:
  int error_ = 0;
};

class QvHttpsProxyHandshake : public QvProxyHandshake {
 public:
  QvHttpsProxyHandshake(const QvProxyInfo& proxy, const QvSocketAddress& target, std::string user_agent);
  std::string Start() override;
  Status OnData(std::string* in, std::string* out) override;
  // The status code of the proxy's answer, 0 before it.
  int status() const { return status_; }

 private:
  QvProxyInfo proxy_;
  QvSocketAddress target_;
  std::string user_agent_;
  int status_ = 0;
};

class QvSocks5Handshake : public QvProxyHandshake {
 public:
  QvSocks5Handshake(const QvProxyInfo& proxy, const QvSocketAddress& target);
  std::string Start() override;
  Status OnData(std::string* in, std::string* out) override;

 private:
  enum class Step { kMethod, kAuth, kConnect };
  // Appends the connect request; false when the target cannot be named in one.
  bool SendConnect(std::string* out);

  QvProxyInfo proxy_;
  QvSocketAddress target_;
  Step step_ = Step::kMethod;
};

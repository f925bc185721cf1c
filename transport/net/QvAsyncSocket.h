// A non-blocking TCP client stream with events, optionally tunnelled through
// an HTTPS (CONNECT) or SOCKS5 proxy and wrapped in TLS. Made by
// QvSocketFactory, which fixes the proxy and TLS settings at creation.
//
// Threading: a socket belongs to the QvThread it was made for. Every call must
// be made on that thread (creation and destruction may also happen on the
// owner's thread while that thread's loop does not run), and every event
// arrives there. Destroy the socket before its thread.
//
// Events (each set with a setter; a missing one is skipped):
// - connect: the stream is ready for data, i.e. after the TCP connect, the
//   proxy handshake and the TLS handshake, whichever apply.
// - read: received data waits; Recv it until it answers -1 (EWOULDBLOCK). A
//   plain stream's Recv takes the bytes from the kernel straight into the
//   reader's buffer, a share of them per event: once it answers -1 the next
//   event comes when more wait (at once, when the share ran out first). A
//   reader that stops before -1 hears again when new bytes come.
// - read pause: after one or more read events, the stream had nothing more
//   ready at once (or a run of reads brought about a mebibyte): a reader
//   that hands received data on to another thread hands it on here, once for
//   the whole run, instead of once per read event.
// - write: a Send that was refused or cut short can now go on.
// - close(error): the stream ended: 0 when the peer closed it in order
//   (after every received byte has been read), else the error below.
//   Close() itself never raises it. No event follows a close event.
// A handler may destroy the socket; nothing touches it afterwards.
#pragma once

#include <cerrno>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "transport/net/QvSocketAddress.h"

class QvThread;
class QvSocketFactory;
struct QvProxyInfo;

// Errors, as GetError() and close events report them: errno values, with
// these meanings for failures above TCP.
// 13: the proxy refused or demanded credentials (CONNECT answered 407 or 401;
// SOCKS5 login refused, or no acceptable method).
inline constexpr int kQvSocketErrProxyAuth = EACCES;
inline constexpr int kQvSocketErrProxyRefused = ECONNREFUSED;  // proxy would not open the tunnel
inline constexpr int kQvSocketErrProtocol = EPROTO;            // proxy or TLS peer spoke nonsense; TLS alert
inline constexpr int kQvSocketErrCertificate = EKEYREJECTED;   // certificate, host name or VerifyCert refused

enum class QvSocketState { kClosed, kConnecting, kConnected };

enum class QvSocketOption {
  kSendBuffer,     // bytes Send accepts ahead of the network (also the kernel's SO_SNDBUF); default 65,536
  kReceiveBuffer,  // the kernel's SO_RCVBUF
  kNoDelay,        // TCP_NODELAY, 0 or 1
};

class QvAsyncSocket {
 public:
  using Event = std::function<void(QvAsyncSocket*)>;
  using CloseEvent = std::function<void(QvAsyncSocket*, int error)>;

  // Closes without an event.
  ~QvAsyncSocket();
  QvAsyncSocket(const QvAsyncSocket&) = delete;
  QvAsyncSocket& operator=(const QvAsyncSocket&) = delete;

  void SetOnConnect(Event handler);
  void SetOnRead(Event handler);
  void SetOnReadPause(Event handler);
  void SetOnWrite(Event handler);
  void SetOnClose(CloseEvent handler);

  // Starts connecting; 0 when started, -1 (GetError) when the socket is not
  // closed (EALREADY / EISCONN) or the address is nil (EADDRNOTAVAIL).
  // Through a proxy, a host name goes to the proxy unresolved; without one an
  // unresolved name is looked up first and its addresses tried in turn.
  int Connect(const QvSocketAddress& address);
  // Accepts up to the free send-buffer space; the count, or -1 with
  // EWOULDBLOCK (buffer full: a write event follows) or ENOTCONN.
  int Send(const void* data, size_t length);
  // Received bytes, or -1 with EWOULDBLOCK when none wait (ENOTCONN when closed).
  int Recv(void* buffer, size_t length);
  // The same into two buffers, then only once buffer is full: a reader that
  // knows where the bytes it waits for end (a message's rest) takes what
  // follows them (the next header) in the same read.
  int Recv(void* buffer, size_t length, void* then, size_t then_length);
  // The reader can do nothing before bytes received bytes wait (those not
  // yet taken by Recv count): read events may wait until that many came
  // (the kernel's receive low-water mark, set only where it saves a wake-up:
  // after a read that found no more). Plain streams only: through TLS the
  // kernel's bytes are not the reader's. 1, the default: any byte.
  void SetReadLowWater(size_t bytes);
  // Ends the stream at once (unsent data is dropped); no event. Reusable for
  // a new Connect.
  int Close();

  QvSocketState GetState() const;
  int GetError() const;
  void SetError(int error);
  int SetOption(QvSocketOption option, int value);
  int GetOption(QvSocketOption option, int* value) const;
  // The address given to Connect (resolved once connected directly).
  QvSocketAddress GetRemoteAddress() const;
  QvSocketAddress GetLocalAddress() const;
  // Bytes accepted by Send and not yet handed to the kernel.
  size_t PendingSendBytes() const;

 private:
  friend class QvSocketFactory;
  class Impl;
  static std::unique_ptr<QvAsyncSocket> Create(QvThread* thread, const QvProxyInfo& proxy,
                                               const std::string& user_agent, const std::string& ssl_host,
                                               bool ignore_bad_cert);
  explicit QvAsyncSocket(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;
};

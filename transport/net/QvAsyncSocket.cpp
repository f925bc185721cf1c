#include "transport/net/QvAsyncSocket.h"

#include <algorithm>
#include <array>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "transport/net/QvAsyncResolver.h"
#include "transport/net/QvLogSink.h"
#include "transport/net/QvProxyHandshake.h"
#include "transport/net/QvProxyInfo.h"
#include "transport/net/QvThread.h"
#include "transport/net/QvTlsClient.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// The reads of a stream that goes through this process first (proxy and TLS
// handshakes, TLS records): a fast stream then brings several messages per
// read event. Also what one read event takes straight from a plain stream
// before the loop runs again, so that the thread's other work gets its turn.
constexpr size_t kReadChunk = 256 * 1024;
// Reading a stream through this process (TLS) pauses while this much waits for Recv.
constexpr size_t kMaxReceived = 256 * 1024;
// A run of reads ends with a read pause event after this many bytes even when
// more are ready: what the reader holds back for the pause waits no longer
// than it takes to read about this much.
constexpr size_t kMaxReadRun = 1024 * 1024;
constexpr int kDefaultSendBuffer = 64 * 1024;

int ErrnoOf(const boost::system::error_code& error) {
  return error.category() == boost::system::system_category() ? error.value() : ECONNRESET;
}

}  // namespace

// The socket's state, kept alive by its pending operations so that closing or
// destroying the socket never leaves a handler pointing at freed memory. Each
// operation carries the connection generation it belongs to; Close starts a
// new one, so late completions of the old connection are ignored.
class QvAsyncSocket::Impl : public std::enable_shared_from_this<Impl> {
 public:
  using ReadBuffer = std::array<char, kReadChunk>;

  Impl(QvThread* thread, const QvProxyInfo& proxy, const std::string& user_agent, const std::string& ssl_host,
       bool ignore_bad_cert)
      : thread_(thread),
        socket_(thread->io_context()),
        proxy_(proxy),
        user_agent_(user_agent),
        ssl_host_(ssl_host),
        ignore_bad_cert_(ignore_bad_cert) {}

  QvAsyncSocket* owner_ = nullptr;
  Event on_connect_, on_read_, on_read_pause_, on_write_;
  CloseEvent on_close_;

  int Connect(const QvSocketAddress& address);
  int Send(const void* data, size_t length);
  int Recv(asio::mutable_buffer buffer, asio::mutable_buffer then);
  void Close();
  void SetReadLowWater(size_t bytes);

  QvSocketState State() const {
    if (phase_ == Phase::kClosed) return QvSocketState::kClosed;
    return phase_ == Phase::kConnected ? QvSocketState::kConnected : QvSocketState::kConnecting;
  }
  int error_ = 0;
  int SetOption(QvSocketOption option, int value);
  int GetOption(QvSocketOption option, int* value) const;
  QvSocketAddress remote_;
  QvSocketAddress Local() const;
  size_t Pending() const { return out_.size() + writing_bytes_; }
  // Received bytes that Recv has not taken yet, apart from the kernel's.
  size_t Waiting() const { return received_.size() - received_pos_; }

 private:
  enum class Phase { kClosed, kResolving, kTcpConnecting, kProxy, kTls, kConnected };

  void ConnectNext(std::vector<tcp::endpoint> endpoints, size_t index, int last_error);
  void OnTcpConnected();
  void ApplyOptions();
  void StartTlsOrFinish();
  void DriveTls();
  void ReadSome();
  // A plain stream's bytes stay in the kernel until Recv takes them: the
  // socket only waits until some are there.
  bool Direct() const { return phase_ == Phase::kConnected && !tls_; }
  // Raises a read event once bytes wait in the kernel; new_bytes: once more come.
  void WaitReadable(bool new_bytes);
  // Reads from the kernel into buffers; the count, 0 when none came.
  size_t ReadDirect(const std::array<asio::mutable_buffer, 2>& buffers);
  // After a read event of a plain stream: the next event comes at once when
  // the reader took its share while more waited, else with the next bytes.
  void ContinueDirect();
  void OnBytes(const char* data, size_t length);
  void OnPeerEnded();
  // The close event once the reader has taken every byte of a stream that ended.
  void PostPeerClose();
  void Flush();
  void Fail(int error);
  void Reset();
  // Event calls; false when the handler closed or destroyed the socket.
  bool Fire(const Event& event);
  // The read event, and the check for a read pause after it.
  bool FireRead();
  // Queued behind the reads that were ready when it was posted: a check
  // that finds another read done since goes to the back again (the stream
  // is still flowing), else it raises the read pause.
  void PostPauseCheck();
  void FireClose(int error);

  QvThread* thread_;
  tcp::socket socket_;
  QvProxyInfo proxy_;
  std::string user_agent_;
  std::string ssl_host_;
  bool ignore_bad_cert_;
  int send_buffer_ = kDefaultSendBuffer;
  int receive_buffer_ = 0;  // 0: the kernel's default
  bool no_delay_ = false;

  Phase phase_ = Phase::kClosed;
  uint64_t generation_ = 0;
  std::unique_ptr<QvAsyncResolver> resolver_;
  std::unique_ptr<QvProxyHandshake> handshake_;
  std::string handshake_in_;
  std::unique_ptr<QvTlsClient> tls_;
  std::shared_ptr<ReadBuffer> read_buffer_;
  bool reading_ = false;  // a read, a wait for bytes or the next read event is on its way
  bool peer_ended_ = false;
  // A plain stream: what the current read event may still take, and what it took.
  size_t share_ = 0;
  size_t event_bytes_ = 0;
  char peeked_ = 0;  // the byte a readiness check peeks at
  // The handshakes' bytes and the decrypted ones, until Recv takes them.
  std::string received_;
  size_t received_pos_ = 0;
  // The run of reads since the last read pause.
  uint64_t run_reads_ = 0;
  size_t run_bytes_ = 0;
  bool pause_check_posted_ = false;
  // The kernel's receive low-water mark, and whether the last read from the
  // network was short (the next one then waits for the network).
  size_t low_water_ = 1;
  bool read_exhausted_ = false;
  std::string out_;           // waiting for the write in flight to end
  size_t writing_bytes_ = 0;  // size of the write in flight
  bool want_write_event_ = false;
};

int QvAsyncSocket::Impl::Connect(const QvSocketAddress& address) {
  if (phase_ != Phase::kClosed) {
    error_ = phase_ == Phase::kConnected ? EISCONN : EALREADY;
    return -1;
  }
  if (address.IsNil()) {
    error_ = EADDRNOTAVAIL;
    return -1;
  }
  Reset();
  error_ = 0;
  remote_ = address;
  const QvSocketAddress& hop = proxy_.IsSet() ? proxy_.address : address;
  if (hop.ipaddr()) {
    phase_ = Phase::kTcpConnecting;
    ConnectNext({tcp::endpoint(*hop.ipaddr(), hop.port())}, 0, 0);
    return 0;
  }
  if (hop.hostname().empty()) {
    error_ = EADDRNOTAVAIL;
    return -1;
  }
  phase_ = Phase::kResolving;
  resolver_ = std::make_unique<QvAsyncResolver>(thread_);
  resolver_->SetOnDone(
      [self = weak_from_this(), generation = generation_, port = hop.port()](QvAsyncResolver* resolver) {
        auto impl = self.lock();
        if (!impl || impl->generation_ != generation) return;
        int error = resolver->GetError();
        std::vector<tcp::endpoint> endpoints;
        for (const QvSocketAddress& found : resolver->addresses())
          endpoints.emplace_back(*found.ipaddr(), port);
        impl->resolver_.reset();  // allowed inside its own handler
        if (error != 0 || endpoints.empty()) {
          QV_NET_LOG(kError, "lookup of the server failed, error=%d", error);
          impl->Fail(EHOSTUNREACH);
          return;
        }
        impl->phase_ = Phase::kTcpConnecting;
        impl->ConnectNext(std::move(endpoints), 0, 0);
      });
  resolver_->Start(hop);
  return 0;
}

void QvAsyncSocket::Impl::ConnectNext(std::vector<tcp::endpoint> endpoints, size_t index, int last_error) {
  if (index >= endpoints.size()) {
    Fail(last_error ? last_error : EHOSTUNREACH);
    return;
  }
  boost::system::error_code ignored;
  socket_.close(ignored);
  tcp::endpoint endpoint = endpoints[index];
  socket_.async_connect(
      endpoint, [self = shared_from_this(), generation = generation_, endpoints = std::move(endpoints),
                 index](const boost::system::error_code& error) {
        if (self->generation_ != generation) return;
        if (error) {
          self->ConnectNext(std::move(endpoints), index + 1, ErrnoOf(error));
          return;
        }
        if (!self->proxy_.IsSet()) self->remote_.SetResolvedIP(endpoints[index].address());
        self->OnTcpConnected();
      });
}

void QvAsyncSocket::Impl::OnTcpConnected() {
  ApplyOptions();
  // The handshakes' bytes go through this process; a plain stream's wait in
  // the kernel once it is connected.
  if (proxy_.IsSet() || !ssl_host_.empty()) ReadSome();
  if (proxy_.IsSet()) {
    phase_ = Phase::kProxy;
    handshake_ = QvProxyHandshake::Create(proxy_, remote_, user_agent_);
    out_ += handshake_->Start();
    Flush();
    return;
  }
  StartTlsOrFinish();
}

void QvAsyncSocket::Impl::ApplyOptions() {
  boost::system::error_code ignored;
  socket_.set_option(asio::socket_base::send_buffer_size(send_buffer_), ignored);
  if (receive_buffer_ > 0)
    socket_.set_option(asio::socket_base::receive_buffer_size(receive_buffer_), ignored);
  socket_.set_option(tcp::no_delay(no_delay_), ignored);
  socket_.non_blocking(true, ignored);  // for the direct writes of Flush
}

void QvAsyncSocket::Impl::StartTlsOrFinish() {
  if (!ssl_host_.empty()) {
    phase_ = Phase::kTls;
    tls_ = std::make_unique<QvTlsClient>(ssl_host_, ignore_bad_cert_);
    DriveTls();
    return;
  }
  phase_ = Phase::kConnected;
  if (!Fire(on_connect_)) return;
  // What came behind the proxy's answer is read first.
  if (Waiting() > 0 && !FireRead()) return;
  ReadSome();
}

void QvAsyncSocket::Impl::DriveTls() {
  QvTlsClient::Status status = tls_->Handshake();
  tls_->TakeCiphertext(&out_);
  Flush();
  if (status == QvTlsClient::Status::kFailed) {
    QV_NET_LOG(kError, "TLS handshake with %s failed: %s", ssl_host_.c_str(), tls_->error_text().c_str());
    Fail(tls_->error());
    return;
  }
  if (status == QvTlsClient::Status::kWantIo) return;
  phase_ = Phase::kConnected;
  uint64_t generation = generation_;
  if (!Fire(on_connect_) || generation_ != generation) return;
  OnBytes(nullptr, 0);  // application data that came with the last handshake flight
}

void QvAsyncSocket::Impl::ReadSome() {
  if (reading_ || peer_ended_) return;
  if (Direct()) {
    WaitReadable(false);
    return;
  }
  reading_ = true;
  if (!read_buffer_) read_buffer_ = std::make_shared_for_overwrite<ReadBuffer>();
  socket_.async_read_some(asio::buffer(*read_buffer_),
                          [self = shared_from_this(), generation = generation_, buffer = read_buffer_](
                              const boost::system::error_code& error, size_t length) {
                            if (self->generation_ != generation) return;
                            self->reading_ = false;
                            if (error == asio::error::eof) {
                              self->OnPeerEnded();
                              return;
                            }
                            if (error) {
                              self->Fail(ErrnoOf(error));
                              return;
                            }
                            self->OnBytes(buffer->data(), length);
                            if (self->generation_ != generation) return;
                            if (self->Waiting() < kMaxReceived) self->ReadSome();
                          });
}

void QvAsyncSocket::Impl::WaitReadable(bool new_bytes) {
  reading_ = true;
  auto ready = [self = shared_from_this(), generation = generation_](const boost::system::error_code& error,
                                                                      auto... /*peeked*/) {
    if (self->generation_ != generation) return;
    self->reading_ = false;
    if (error == asio::error::eof) {
      self->OnPeerEnded();  // a peek found the end, with no byte before it
      return;
    }
    if (error) {
      self->Fail(ErrnoOf(error));
      return;
    }
    self->read_exhausted_ = false;
    self->FireRead();
  };
  // Only new bytes raise the socket's readiness; bytes that wait already a
  // peek finds at once.
  if (new_bytes) {
    socket_.async_wait(tcp::socket::wait_read, std::move(ready));
  } else {
    socket_.async_receive(asio::buffer(&peeked_, 1), tcp::socket::message_peek, std::move(ready));
  }
}

void QvAsyncSocket::Impl::ContinueDirect() {
  if (reading_ || peer_ended_ || !Direct()) return;
  // Nothing left, or nothing wanted: the next event comes with new bytes.
  if (read_exhausted_ || event_bytes_ == 0) {
    WaitReadable(true);
    return;
  }
  // The share is taken and more may wait: the next event comes after what
  // the loop has queued meanwhile.
  reading_ = true;
  asio::post(thread_->io_context(), [self = shared_from_this(), generation = generation_] {
    if (self->generation_ != generation) return;
    self->reading_ = false;
    self->FireRead();
  });
}

void QvAsyncSocket::Impl::OnBytes(const char* data, size_t length) {
  switch (phase_) {
    case Phase::kProxy: {
      handshake_in_.append(data, length);
      QvProxyHandshake::Status status = handshake_->OnData(&handshake_in_, &out_);
      Flush();
      if (status == QvProxyHandshake::Status::kFailed) {
        QV_NET_LOG(kError, "proxy %s refused the tunnel to %s, error=%d", proxy_.address.ToString().c_str(),
                   remote_.ToString().c_str(), handshake_->error());
        Fail(handshake_->error());
        return;
      }
      if (status == QvProxyHandshake::Status::kWantData) return;
      std::string rest = std::move(handshake_in_);
      handshake_.reset();
      uint64_t generation = generation_;
      // What followed the proxy's answer already belongs to the tunnelled stream.
      if (ssl_host_.empty()) received_ += rest;
      StartTlsOrFinish();
      if (generation_ == generation && !ssl_host_.empty() && !rest.empty()) OnBytes(rest.data(), rest.size());
      return;
    }
    case Phase::kTls:
      tls_->FeedCiphertext(data, length);
      DriveTls();
      return;
    case Phase::kConnected: {
      // Only TLS: a plain stream, once connected, is read straight from the kernel.
      size_t before = received_.size();
      if (length) tls_->FeedCiphertext(data, length);
      bool closed = false;
      bool ok = tls_->Read(&received_, &closed);
      tls_->TakeCiphertext(&out_);
      Flush();
      if (!ok) {
        Fail(tls_->error());
        return;
      }
      if (closed) peer_ended_ = true;
      if (received_.size() > before && !FireRead()) return;
      if (peer_ended_ && Waiting() == 0) FireClose(0);
      return;
    }
    default:
      return;
  }
}

void QvAsyncSocket::Impl::OnPeerEnded() {
  if (phase_ != Phase::kConnected) {
    Fail(ECONNRESET);  // the proxy or the TLS peer hung up mid-handshake
    return;
  }
  peer_ended_ = true;
  if (Waiting() == 0) FireClose(0);
  // Otherwise the close event follows once Recv has taken everything.
}

void QvAsyncSocket::Impl::Flush() {
  if (writing_bytes_ || out_.empty()) return;
  // What the kernel takes at once needs no completion handler and no trip
  // through the event loop; only the rest is written asynchronously.
  boost::system::error_code error;
  const size_t written = socket_.write_some(asio::buffer(out_), error);
  if (error && error != asio::error::would_block) {
    // Reported as the asynchronous write would: never from inside Send.
    asio::post(thread_->io_context(), [self = shared_from_this(), generation = generation_, error] {
      if (self->generation_ == generation) self->Fail(ErrnoOf(error));
    });
    return;
  }
  out_.erase(0, error ? 0 : written);
  if (out_.empty()) {
    if (want_write_event_ && phase_ == Phase::kConnected) {
      asio::post(thread_->io_context(), [self = shared_from_this(), generation = generation_] {
        if (self->generation_ != generation || self->Pending() != 0 || !self->want_write_event_) return;
        self->want_write_event_ = false;
        self->Fire(self->on_write_);
      });
    }
    return;
  }
  auto chunk = std::make_shared<std::string>(std::move(out_));
  out_.clear();
  writing_bytes_ = chunk->size();
  asio::async_write(
      socket_, asio::buffer(*chunk),
      [self = shared_from_this(), generation = generation_, chunk](const boost::system::error_code& error,
                                                                   size_t) {
        if (self->generation_ != generation) return;
        self->writing_bytes_ = 0;
        if (error) {
          self->Fail(ErrnoOf(error));
          return;
        }
        self->Flush();
        if (self->Pending() == 0 && self->want_write_event_ && self->phase_ == Phase::kConnected) {
          self->want_write_event_ = false;
          self->Fire(self->on_write_);
        }
      });
}

int QvAsyncSocket::Impl::Send(const void* data, size_t length) {
  if (phase_ != Phase::kConnected) {
    error_ = ENOTCONN;
    return -1;
  }
  size_t pending = Pending();
  size_t limit = static_cast<size_t>(send_buffer_);
  if (pending >= limit) {
    want_write_event_ = true;
    error_ = EWOULDBLOCK;
    return -1;
  }
  size_t accepted = std::min({length, limit - pending, static_cast<size_t>(INT32_MAX)});
  if (tls_) {
    if (!tls_->Write(data, accepted)) {
      int error = tls_->error();
      asio::post(thread_->io_context(), [self = shared_from_this(), generation = generation_, error] {
        if (self->generation_ == generation) self->Fail(error);
      });
      error_ = error;
      return -1;
    }
    tls_->TakeCiphertext(&out_);
  } else {
    out_.append(static_cast<const char*>(data), accepted);
  }
  if (accepted < length) want_write_event_ = true;
  Flush();
  return static_cast<int>(accepted);
}

int QvAsyncSocket::Impl::Recv(asio::mutable_buffer buffer, asio::mutable_buffer then) {
  // A count must fit the int Recv answers.
  buffer = asio::buffer(buffer, INT32_MAX);
  then = asio::buffer(then, INT32_MAX - buffer.size());
  const bool had_waiting = Waiting() > 0;
  size_t count = asio::buffer_copy(std::array{buffer, then}, asio::buffer(received_) + received_pos_);
  received_pos_ += count;
  if (received_pos_ == received_.size()) {
    received_.clear();
    received_pos_ = 0;
  } else if (received_pos_ > kMaxReceived) {
    received_.erase(0, received_pos_);
    received_pos_ = 0;
  }
  if (had_waiting && Waiting() == 0 && peer_ended_) PostPeerClose();
  if (Direct()) {
    // After a short read the kernel holds nothing until its next readiness.
    if (Waiting() == 0 && !peer_ended_ && !read_exhausted_) {
      const size_t in_buffer = std::min(count, buffer.size());
      count += ReadDirect({buffer + in_buffer, then + (count - in_buffer)});
    }
  } else if (!reading_ && !peer_ended_ && phase_ == Phase::kConnected && Waiting() < kMaxReceived) {
    ReadSome();
  }
  run_bytes_ += count;
  event_bytes_ += count;
  if (count == 0) {
    error_ = phase_ == Phase::kConnected ? EWOULDBLOCK : ENOTCONN;
    return -1;
  }
  return static_cast<int>(count);
}

size_t QvAsyncSocket::Impl::ReadDirect(const std::array<asio::mutable_buffer, 2>& buffers) {
  // The event's share bounds the read too.
  const asio::mutable_buffer first = asio::buffer(buffers[0], share_);
  const std::array<asio::mutable_buffer, 2> capped{first, asio::buffer(buffers[1], share_ - first.size())};
  const size_t wanted = asio::buffer_size(capped);
  if (wanted == 0) return 0;
  boost::system::error_code error;
  const size_t count = socket_.read_some(capped, error);
  if (!error) {
    share_ -= count;
    read_exhausted_ = count < wanted;
    return count;
  }
  read_exhausted_ = true;
  if (error == asio::error::would_block || error == asio::error::try_again) return 0;
  peer_ended_ = true;
  if (error == asio::error::eof) {
    PostPeerClose();
  } else {
    // Reported as an asynchronous read would: never from inside Recv.
    asio::post(thread_->io_context(), [self = shared_from_this(), generation = generation_, error] {
      if (self->generation_ == generation) self->Fail(ErrnoOf(error));
    });
  }
  return 0;
}

void QvAsyncSocket::Impl::PostPeerClose() {
  // Not from inside Recv: the caller is still in its read handler.
  asio::post(thread_->io_context(), [self = shared_from_this(), generation = generation_] {
    if (self->generation_ == generation && self->Waiting() == 0) self->FireClose(0);
  });
}

void QvAsyncSocket::Impl::Reset() {
  ++generation_;
  phase_ = Phase::kClosed;
  resolver_.reset();
  handshake_.reset();
  handshake_in_.clear();
  tls_.reset();
  boost::system::error_code ignored;
  socket_.close(ignored);
  reading_ = false;
  peer_ended_ = false;
  share_ = 0;
  event_bytes_ = 0;
  received_.clear();
  received_pos_ = 0;
  run_bytes_ = 0;
  pause_check_posted_ = false;
  low_water_ = 1;
  read_exhausted_ = false;
  out_.clear();
  writing_bytes_ = 0;
  want_write_event_ = false;
}

void QvAsyncSocket::Impl::Close() {
  Reset();
}

void QvAsyncSocket::Impl::Fail(int error) {
  Reset();
  error_ = error;
  FireClose(error);
}

bool QvAsyncSocket::Impl::Fire(const Event& event) {
  uint64_t generation = generation_;
  Event handler = event;  // the handler may replace or destroy the original
  if (handler && owner_) handler(owner_);
  return generation_ == generation && owner_;
}

void QvAsyncSocket::Impl::SetReadLowWater(size_t bytes) {
  if (tls_ || phase_ != Phase::kConnected) return;
  const size_t waiting = Waiting();
  const size_t wanted = bytes > waiting ? std::min(bytes - waiting, kReadChunk) : 1;
  // Raised only when the next read waits anyway; lowered at once, or a read
  // event could wait for bytes that never come.
  if (wanted == low_water_ || (wanted > low_water_ && !read_exhausted_)) return;
  boost::system::error_code error;
  socket_.set_option(asio::socket_base::receive_low_watermark(static_cast<int>(wanted)), error);
  if (!error) low_water_ = wanted;
}

bool QvAsyncSocket::Impl::FireRead() {
  share_ = kReadChunk;
  event_bytes_ = 0;
  if (!Fire(on_read_)) return false;
  // A next read event of its own comes before the pause check, which then
  // sees that the run goes on.
  ContinueDirect();
  if (!on_read_pause_) return true;
  ++run_reads_;
  if (!pause_check_posted_) PostPauseCheck();
  return true;
}

void QvAsyncSocket::Impl::PostPauseCheck() {
  pause_check_posted_ = true;
  asio::post(thread_->io_context(),
             [self = shared_from_this(), generation = generation_, reads = run_reads_] {
               if (self->generation_ != generation) return;
               self->pause_check_posted_ = false;
               if (self->run_reads_ != reads && self->run_bytes_ < kMaxReadRun) {
                 self->PostPauseCheck();
                 return;
               }
               self->run_bytes_ = 0;
               self->Fire(self->on_read_pause_);
             });
}

void QvAsyncSocket::Impl::FireClose(int error) {
  Reset();
  error_ = error;
  CloseEvent handler = on_close_;
  if (handler && owner_) handler(owner_, error);
}

int QvAsyncSocket::Impl::SetOption(QvSocketOption option, int value) {
  switch (option) {
    case QvSocketOption::kSendBuffer:
      if (value <= 0) {
        error_ = EINVAL;
        return -1;
      }
      send_buffer_ = value;
      break;
    case QvSocketOption::kReceiveBuffer:
      receive_buffer_ = value;
      break;
    case QvSocketOption::kNoDelay:
      no_delay_ = value != 0;
      break;
  }
  if (socket_.is_open()) ApplyOptions();
  return 0;
}

int QvAsyncSocket::Impl::GetOption(QvSocketOption option, int* value) const {
  switch (option) {
    case QvSocketOption::kSendBuffer:
      *value = send_buffer_;
      return 0;
    case QvSocketOption::kReceiveBuffer: {
      asio::socket_base::receive_buffer_size size;
      boost::system::error_code error;
      if (socket_.is_open()) socket_.get_option(size, error);
      *value = socket_.is_open() && !error ? size.value() : receive_buffer_;
      return 0;
    }
    case QvSocketOption::kNoDelay:
      *value = no_delay_ ? 1 : 0;
      return 0;
  }
  return -1;
}

QvSocketAddress QvAsyncSocket::Impl::Local() const {
  boost::system::error_code error;
  tcp::endpoint endpoint = socket_.local_endpoint(error);
  if (error) return {};
  return QvSocketAddress(endpoint.address(), endpoint.port());
}

std::unique_ptr<QvAsyncSocket> QvAsyncSocket::Create(QvThread* thread, const QvProxyInfo& proxy,
                                                     const std::string& user_agent,
                                                     const std::string& ssl_host, bool ignore_bad_cert) {
  return std::unique_ptr<QvAsyncSocket>(
      new QvAsyncSocket(std::make_shared<Impl>(thread, proxy, user_agent, ssl_host, ignore_bad_cert)));
}

QvAsyncSocket::QvAsyncSocket(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {
  impl_->owner_ = this;
}

QvAsyncSocket::~QvAsyncSocket() {
  impl_->owner_ = nullptr;
  impl_->on_connect_ = nullptr;
  impl_->on_read_ = nullptr;
  impl_->on_read_pause_ = nullptr;
  impl_->on_write_ = nullptr;
  impl_->on_close_ = nullptr;
  impl_->Close();
}

void QvAsyncSocket::SetOnConnect(Event handler) {
  impl_->on_connect_ = std::move(handler);
}
void QvAsyncSocket::SetOnRead(Event handler) {
  impl_->on_read_ = std::move(handler);
}
void QvAsyncSocket::SetOnReadPause(Event handler) {
  impl_->on_read_pause_ = std::move(handler);
}
void QvAsyncSocket::SetReadLowWater(size_t bytes) {
  impl_->SetReadLowWater(bytes);
}
void QvAsyncSocket::SetOnWrite(Event handler) {
  impl_->on_write_ = std::move(handler);
}
void QvAsyncSocket::SetOnClose(CloseEvent handler) {
  impl_->on_close_ = std::move(handler);
}
int QvAsyncSocket::Connect(const QvSocketAddress& address) {
  return impl_->Connect(address);
}
int QvAsyncSocket::Send(const void* data, size_t length) {
  return impl_->Send(data, length);
}
int QvAsyncSocket::Recv(void* buffer, size_t length) {
  return impl_->Recv(asio::buffer(buffer, length), asio::mutable_buffer());
}
int QvAsyncSocket::Recv(void* buffer, size_t length, void* then, size_t then_length) {
  return impl_->Recv(asio::buffer(buffer, length), asio::buffer(then, then_length));
}
int QvAsyncSocket::Close() {
  impl_->Close();
  return 0;
}
QvSocketState QvAsyncSocket::GetState() const {
  return impl_->State();
}
int QvAsyncSocket::GetError() const {
  return impl_->error_;
}
void QvAsyncSocket::SetError(int error) {
  impl_->error_ = error;
}
int QvAsyncSocket::SetOption(QvSocketOption option, int value) {
  return impl_->SetOption(option, value);
}
int QvAsyncSocket::GetOption(QvSocketOption option, int* value) const {
  return impl_->GetOption(option, value);
}
QvSocketAddress QvAsyncSocket::GetRemoteAddress() const {
  return impl_->remote_;
}
QvSocketAddress QvAsyncSocket::GetLocalAddress() const {
  return impl_->Local();
}
size_t QvAsyncSocket::PendingSendBytes() const {
  return impl_->Pending();
}

/*
 * Sends and receives datagrams on one bound UDP socket. Create binds a port, ties the state to its
 * owner and starts the first receive; each completed receive calls the read handler and then
 * starts the next. The pending receive shares ownership of the state, so the state can outlive the
 * socket object, and a null owner_ tells it that the object is gone.
 */
#include "transport/net/QvAsyncUdpSocket.h"

#include <array>

#include <boost/asio/ip/udp.hpp>

#include "transport/net/QvLogSink.h"
#include "transport/net/QvThread.h"

namespace asio = boost::asio;
using udp = asio::ip::udp;

namespace {

// More than the 65,535 bytes a UDP length field can express, so a datagram is not cut short.
constexpr size_t kMaxDatagram = 64 * 1024;

int UdpErrnoOf(const boost::system::error_code& error) {
  // System category values are errno numbers already; other categories have no errno and become
  // EIO.
  return error.category() == boost::system::system_category() ? error.value() : EIO;
}

}  // namespace

// The socket's state, kept alive by the pending receive so that destroying
// the socket inside its own read handler is safe.
class QvAsyncUdpSocket::Impl : public std::enable_shared_from_this<Impl> {
 public:
  explicit Impl(QvThread* thread) : socket_(thread->io_context()) {}

  QvAsyncUdpSocket* owner_ = nullptr;
  udp::socket socket_;
  int error_ = 0;

  void Receive() {
    // One receive is pending at a time, because buffer_ and sender_ are reused by the next one.
    socket_.async_receive_from(asio::buffer(buffer_), sender_,
                               [self = shared_from_this()](const boost::system::error_code& error, size_t length) {
                                 self->OnReceived(error, length);
                               });
  }

 private:
  void OnReceived(const boost::system::error_code& error, size_t length) {
    // A completion may already be queued when the socket is closed or destroyed; it then ends the
    // chain of receives.
    if (!owner_ || !socket_.is_open()) return;
    if (error) {
      // Errors of earlier sends (ICMP unreachable) end no datagram socket.
      if (error == asio::error::operation_aborted) return;
      // The error is only recorded, and receiving goes on below.
      error_ = UdpErrnoOf(error);
    } else if (owner_->on_read_packet_) {
      const QvSocketAddress from(sender_.address(), sender_.port());
      ReadPacketEvent handler = owner_->on_read_packet_;  // the handler may replace or destroy it
      handler(owner_, buffer_.data(), length, from);
      // Checked again because the handler may have closed or destroyed the socket; the
      // completion's own reference keeps this object valid until here.
      if (!owner_ || !socket_.is_open()) return;
    }
    Receive();
  }

  std::array<char, kMaxDatagram> buffer_;
  udp::endpoint sender_;
};

std::unique_ptr<QvAsyncUdpSocket> QvAsyncUdpSocket::Create(QvThread* thread, const QvSocketAddress& local,
                                                           uint16_t min_port, uint16_t max_port) {
  if (!local.ipaddr() || min_port > max_port) return nullptr;
  auto impl = std::make_shared<Impl>(thread);
  const asio::ip::address ip = *local.ipaddr();
  boost::system::error_code error;
  impl->socket_.open(ip.is_v4() ? udp::v4() : udp::v6(), error);
  if (error) {
    QV_NET_LOG(kError, "cannot open a UDP socket, error=%d", error.value());
    return nullptr;
  }
  // Tries each port in turn: 5000 to 5002 means at most three binds. With both limits 0, the
  // single bind lets the system choose.
  for (uint32_t port = min_port;; ++port) {
    impl->socket_.bind(udp::endpoint(ip, static_cast<uint16_t>(port)), error);
    if (!error) break;
    if (port >= max_port) {
      QV_NET_LOG(kError, "no free UDP port on %s from %u to %u", local.HostAsText().c_str(), min_port, max_port);
      return nullptr;
    }
  }
  // Makes send_to fail with EWOULDBLOCK when the system's buffer is full, instead of blocking the
  // thread.
  impl->socket_.non_blocking(true, error);
  std::unique_ptr<QvAsyncUdpSocket> socket(new QvAsyncUdpSocket(impl));
  // Comes after the constructor has set owner_, without which a completion would stop at once.
  impl->Receive();
  return socket;
}

QvAsyncUdpSocket::QvAsyncUdpSocket(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {
  impl_->owner_ = this;
}

QvAsyncUdpSocket::~QvAsyncUdpSocket() {
  // Cleared before closing, so the aborted receive that completes later does not reach the
  // destroyed object.
  impl_->owner_ = nullptr;
  Close();
}

QvSocketAddress QvAsyncUdpSocket::GetLocalAddress() const {
  boost::system::error_code error;
  const udp::endpoint local = impl_->socket_.local_endpoint(error);
  return error ? QvSocketAddress() : QvSocketAddress(local.address(), local.port());
}

int QvAsyncUdpSocket::Send(const void*, size_t) {
  impl_->error_ = ENOTCONN;
  return -1;
}

int QvAsyncUdpSocket::SendTo(const void* data, size_t length, const QvSocketAddress& to) {
  if (!impl_->socket_.is_open()) {
    impl_->error_ = ENOTCONN;
    return -1;
  }
  boost::system::error_code error;
  const udp::endpoint local = impl_->socket_.local_endpoint(error);
  // The address family was fixed when the socket was opened, so an IPv4 socket refuses an IPv6
  // destination here, and the reverse.
  if (error || !to.ipaddr() || to.ipaddr()->is_v4() != local.address().is_v4()) {
    impl_->error_ = EADDRNOTAVAIL;
    return -1;
  }
  const size_t sent = impl_->socket_.send_to(asio::buffer(data, length), udp::endpoint(*to.ipaddr(), to.port()), 0, error);
  if (error) {
    impl_->error_ = UdpErrnoOf(error);
    return -1;
  }
  return static_cast<int>(sent);
}

int QvAsyncUdpSocket::Close() {
  boost::system::error_code ignored;
  // Closing cancels the pending receive, which releases its reference to the state when it
  // completes.
  impl_->socket_.close(ignored);
  return 0;
}

QvAsyncPacketSocket::State QvAsyncUdpSocket::GetState() const {
  // An open socket is a bound one, since Create hands out none before bind succeeds.
  return impl_->socket_.is_open() ? State::kBound : State::kClosed;
}

int QvAsyncUdpSocket::GetError() const {
  return impl_->error_;
}

int QvAsyncUdpSocket::SetOption(QvSocketOption option, int value) {
  boost::system::error_code error;
  switch (option) {
    case QvSocketOption::kSendBuffer:
      impl_->socket_.set_option(asio::socket_base::send_buffer_size(value), error);
      break;
    case QvSocketOption::kReceiveBuffer:
      impl_->socket_.set_option(asio::socket_base::receive_buffer_size(value), error);
      break;
    case QvSocketOption::kNoDelay:
      // Leaves error unset, so the call reports success.
      break;
  }
  if (!error) return 0;
  impl_->error_ = UdpErrnoOf(error);
  return -1;
}

/*
 * Turns a byte stream into packets and back. Send puts a two-byte length before each packet and
 * queues both in out_, which Pump drains into the stream, at once and again on the stream's write
 * events. OnRead gathers received bytes and cuts them into packets for the read handler. The
 * constructor wires the stream's events to these steps, and handlers are copied before each call
 * because they may destroy the socket.
 */
#include "transport/net/QvAsyncTcpPacketSocket.h"

std::unique_ptr<QvAsyncTcpPacketSocket> QvAsyncTcpPacketSocket::Connect(std::unique_ptr<QvAsyncSocket> stream,
                                                                         const QvSocketAddress& remote) {
  if (stream->Connect(remote) != 0) return nullptr;
  return std::unique_ptr<QvAsyncTcpPacketSocket>(new QvAsyncTcpPacketSocket(std::move(stream)));
}

QvAsyncTcpPacketSocket::QvAsyncTcpPacketSocket(std::unique_ptr<QvAsyncSocket> stream) : stream_(std::move(stream)) {
  stream_->SetOnConnect([this](QvAsyncSocket*) {
    Event handler = on_connect_;  // the handler may destroy the socket and with it on_connect_
    if (handler) handler(this);
  });
  stream_->SetOnRead([this](QvAsyncSocket*) { OnRead(); });
  stream_->SetOnWrite([this](QvAsyncSocket*) { Pump(); });
  stream_->SetOnClose([this](QvAsyncSocket*, int error) {
    CloseEvent handler = on_close_;
    if (handler) handler(this, error);
  });
}

QvAsyncTcpPacketSocket::~QvAsyncTcpPacketSocket() = default;

int QvAsyncTcpPacketSocket::Send(const void* data, size_t length) {
  error_ = 0;
  if (stream_->GetState() != QvSocketState::kConnected) {
    error_ = ENOTCONN;
    return -1;
  }
  if (length > kMaxPacket) {
    error_ = EMSGSIZE;
    return -1;
  }
  // Only one packet is queued at a time. The refusal is remembered so that Pump raises
  // ready-to-send once the queue is empty.
  if (!out_.empty()) {
    error_ = EWOULDBLOCK;
    ready_to_send_owed_ = true;
    return -1;
  }
  out_.reserve(length + 2);
  // High byte first: a length of 300 goes out as 1, then 44.
  out_.push_back(static_cast<char>(length >> 8));
  out_.push_back(static_cast<char>(length & 0xFF));
  out_.append(static_cast<const char*>(data), length);
  Pump();
  return static_cast<int>(length);
}

void QvAsyncTcpPacketSocket::Pump() {
  while (!out_.empty()) {
    const int sent = stream_->Send(out_.data(), out_.size());
    if (sent <= 0) return;  // the stream's write event calls again
    out_.erase(0, static_cast<size_t>(sent));
  }
  if (ready_to_send_owed_) {
    // Cleared before the call, since the handler may Send again and be refused anew; nothing here
    // is touched after it returns.
    ready_to_send_owed_ = false;
    Event handler = on_ready_to_send_;
    if (handler) handler(this);
  }
}

void QvAsyncTcpPacketSocket::OnRead() {
  char chunk[16 * 1024];
  for (int n; (n = stream_->Recv(chunk, sizeof chunk)) > 0;) received_.append(chunk, static_cast<size_t>(n));
  const std::weak_ptr<char> alive = alive_;
  // A copy, so the address passed to the handlers outlives a socket destroyed by one of them.
  const QvSocketAddress from = stream_->GetRemoteAddress();
  while (received_.size() - received_pos_ >= 2) {
    const auto* head = reinterpret_cast<const unsigned char*>(received_.data() + received_pos_);
    const size_t length = size_t{head[0]} << 8 | head[1];
    // An incomplete packet stays buffered for the next read event: after the bytes 1 and 44, 302
    // bytes must be there.
    if (received_.size() - received_pos_ < 2 + length) break;
    received_pos_ += 2 + length;
    // Without a handler the packet is consumed and dropped.
    if (!on_read_packet_) continue;
    // The packet stays where it is while the handler runs; the buffer only
    // shrinks once every whole packet has been delivered.
    ReadPacketEvent handler = on_read_packet_;
    handler(this, reinterpret_cast<const char*>(head) + 2, length, from);
    if (alive.expired()) return;
  }
  received_.erase(0, received_pos_);
  received_pos_ = 0;
}

int QvAsyncTcpPacketSocket::Close() {
  out_.clear();
  received_.clear();
  received_pos_ = 0;
  return stream_->Close();
}

QvAsyncPacketSocket::State QvAsyncTcpPacketSocket::GetState() const {
  switch (stream_->GetState()) {
    case QvSocketState::kConnected:
      return State::kConnected;
    case QvSocketState::kConnecting:
      return State::kConnecting;
    case QvSocketState::kClosed:
      break;
  }
  return State::kClosed;
}

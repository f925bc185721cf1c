/*
 * Turns received bytes into sink calls. ParseFrames checks each header against the message in
 * progress, waits until the payload is complete, unmasks it and gives it to OnFrame, which reports
 * control frames and leaves data frames to OnDataFrame. The message_ fields carry a fragmented
 * message from one frame, and one ParseData call, to the next; a nonzero message_opcode_ means one
 * is open. A result other than kMoreData ends the loop.
 */
#include "transport/websocket/CWebSocketFrameReader.h"

#include "base/QvTracerClient.h"
#include "transport/websocket/CWebSocketFrame.h"
#include "transport/websocket/CWebSocketInflater.h"

using namespace websocket;

namespace {

// Codes a close frame may carry (RFC 6455, section 7.4): the defined ones that
// are not reserved for reports without a frame, and those for libraries and
// applications.
bool IsSendableCloseCode(uint16_t code) {
  if (code >= 3000 && code <= 4999) return true;
  // 1004 to 1006 are excluded by name and 1015 by the upper bound, so 1001 and 3000 pass while
  // 999, 2000 and 5000 fail.
  return code >= 1000 && code <= 1014 && code != 1004 && code != kCloseNoStatus && code != 1006;
}

}  // namespace

CWebSocketFrameReader::CWebSocketFrameReader(size_t max_message_size) : max_message_size_(max_message_size) {}

// The inflater pointer is dropped too, so SetInflater has to come after Reset, not before it.
void CWebSocketFrameReader::Reset() {
  inflater_ = nullptr;
  message_opcode_ = 0;
  message_compressed_ = false;
  message_wire_size_ = 0;
  message_.clear();
  message_.shrink_to_fit();
}

// A continuation gets what the earlier fragments left over: with a limit of 1000 and 600 bytes
// received, it may carry 400. Compressed, the same limit allows 1000 + 7 + 1024 = 2031 bytes on
// the wire.
uint64_t CWebSocketFrameReader::FrameLimit(uint8_t opcode, bool rsv1) const {
  if (IsControl(opcode)) return kMaxControlPayload;
  const bool compressed = opcode == kOpContinuation ? message_compressed_ : rsv1;
  // Compressed data may be slightly larger than what it inflates to (stored
  // blocks); the inflater holds the inflated size to the limit itself.
  const uint64_t wire_limit =
      compressed ? max_message_size_ + max_message_size_ / 128 + 1024 : max_message_size_;
  const uint64_t so_far = opcode == kOpContinuation ? message_wire_size_ : 0;
  // Cannot wrap below zero, because ParseFrames holds each fragment to this remainder before
  // OnDataFrame adds it to message_wire_size_.
  return wire_limit - so_far;
}

int CWebSocketFrameReader::ParseData(std::string& buffer, Sink& sink) {
  size_t consumed = 0;
  const int result = ParseFrames(buffer.data(), buffer.size(), &consumed, sink);
  if (result == kMoreData) {
    // Only kMoreData keeps the tail, which is the start of the next frame. After kStopped,
    // consumed was never set, so the buffer is not touched.
    buffer.erase(0, consumed);
  } else if (result != kStopped) {
    buffer.clear();
  }
  return result;
}

int CWebSocketFrameReader::ParseFrames(char* data, size_t size, size_t* consumed, Sink& sink) {
  size_t pos = 0;
  int result = kMoreData;
  WebSocketFrameHeader header;
  while (result == kMoreData && ParseWebSocketFrameHeader(data + pos, size - pos, &header)) {
    const uint8_t opcode = header.opcode;
    // Opcodes 3 to 7 and 11 to 15 are unknown: their payload is still held to the size limit and
    // awaited, then skipped.
    const bool known = opcode <= kOpBinary || (opcode >= kOpClose && opcode <= kOpPong);
    if (header.rsv2_or_rsv3) {
      QV_LOG_ERROR("reserved bits RSV2/RSV3 set, opcode=%d", opcode);
      result = kCloseProtocolError;
    } else if (known && IsControl(opcode) && (!header.fin || header.rsv1)) {
      QV_LOG_ERROR("fragmented or compressed control frame, opcode=%d", opcode);
      result = kCloseProtocolError;
    } else if (opcode == kOpContinuation && (message_opcode_ == 0 || header.rsv1)) {
      QV_LOG_ERROR("unexpected continuation frame, rsv1=%d", header.rsv1);
      result = kCloseProtocolError;
    } else if ((opcode == kOpText || opcode == kOpBinary) && message_opcode_ != 0) {
      QV_LOG_ERROR("new message opcode=%d inside a fragmented one", opcode);
      result = kCloseProtocolError;
    } else if ((opcode == kOpText || opcode == kOpBinary) && header.rsv1 && !inflater_) {
      // Compression was not negotiated: the frame cannot be read.
      QV_LOG_ERROR("compressed frame without negotiated deflate");
      result = kCloseProtocolError;
    } else if (header.payload_length > (known ? FrameLimit(opcode, header.rsv1) : max_message_size_)) {
      QV_LOG_ERROR("frame of %llu bytes over the limit, opcode=%d, limit=%zu",
                   static_cast<unsigned long long>(header.payload_length), opcode, max_message_size_);
      // Opcodes 11 to 15 also have the control bit, hence the test of known: they fail as too big,
      // like data frames.
      result = IsControl(opcode) && known ? kCloseProtocolError : kCloseMessageTooBig;
    }
    if (result != kMoreData) break;
    // pos still points at the header, so the next call parses this frame again from its start.
    // Subtracting on the left avoids adding a length from the wire, which could overflow.
    if (size - pos - header.header_length < header.payload_length) break;

    char* payload = data + pos + header.header_length;
    const size_t length = static_cast<size_t>(header.payload_length);
    // Done only once the whole payload is here. Unmasking a partial frame would change bytes that
    // the next call unmasks again, which would undo it.
    if (header.masked) MaskWebSocketPayload(payload, length, header.key);
    const size_t frame_size = header.header_length + length;
    pos += frame_size;
    if (!known) {
      QV_LOG_WARN("ignored opcode=%d", opcode);
      continue;
    }
    result = OnFrame(opcode, header.fin, header.rsv1, std::string_view(payload, length), frame_size, sink);
    // Asked before the result is looked at, so a stop requested by the sink wins even over
    // kClosed.
    if (!sink.KeepParsing()) return kStopped;
  }
  *consumed = pos;
  return result;
}

bool CWebSocketFrameReader::PendingMessage(const char* data, size_t size, WebSocketFrameHeader* header) const {
  // An open fragmented message rules this path out, since DeliverMessage goes round OnDataFrame
  // and leaves the message_ fields alone.
  if (message_opcode_ != 0 || !ParseWebSocketFrameHeader(data, size, header)) return false;
  return (header->opcode == kOpText || header->opcode == kOpBinary) && header->fin && !header->rsv1 &&
         !header->rsv2_or_rsv3 && header->payload_length <= max_message_size_ &&
         size - header->header_length < header->payload_length;
}

void CWebSocketFrameReader::DeliverMessage(const WebSocketFrameHeader& header, std::string& payload, Sink& sink) {
  if (header.masked) MaskWebSocketPayload(payload.data(), payload.size(), header.key);
  sink.OnFrameReaderMessage(header.opcode, payload);
}

// Control frames leave the message_ fields untouched, which is what lets them arrive between the
// fragments of a message.
int CWebSocketFrameReader::OnFrame(uint8_t opcode, bool fin, bool rsv1, std::string_view payload,
                                   size_t frame_size, Sink& sink) {
  switch (opcode) {
    case kOpPing:
      sink.OnFrameReaderPing(std::string(payload));
      return kMoreData;
    case kOpPong:
      sink.OnFrameReaderPong(frame_size);
      return kMoreData;
    case kOpClose: {
      QV_LOG_INFO("CONNECTION_CLOSE, size=%d", static_cast<int>(payload.size()));
      // Reaches the sink only for an empty payload, because a frame that carries 1005 itself is
      // refused below.
      uint16_t code = kCloseNoStatus;
      std::string reason;
      if (payload.size() == 1) return kCloseProtocolError;
      if (payload.size() >= 2) {
        // The code is big-endian: bytes 0x03 0xE9 give 3 * 256 + 233 = 1001. Without the casts,
        // 0xE9 would be sign-extended where char is signed and spoil the high byte.
        code =
            static_cast<uint16_t>((static_cast<uint8_t>(payload[0]) << 8) | static_cast<uint8_t>(payload[1]));
        // The answer echoes the code, so it must be one that may be sent.
        if (!IsSendableCloseCode(code)) {
          QV_LOG_ERROR("close frame with code %d", code);
          return kCloseProtocolError;
        }
        reason.assign(payload.substr(2));
      }
      sink.OnFrameReaderClose(code, reason);
      return kClosed;
    }
    default:
      return OnDataFrame(opcode, fin, rsv1, payload, sink);
  }
}

int CWebSocketFrameReader::OnDataFrame(uint8_t opcode, bool fin, bool rsv1, std::string_view payload,
                                       Sink& sink) {
  // A first frame starts the message state afresh; continuations add to it and take the opcode and
  // compression from it.
  if (opcode != kOpContinuation) {
    message_opcode_ = opcode;
    message_compressed_ = rsv1;
    message_wire_size_ = 0;
    message_.clear();
  }
  message_wire_size_ += payload.size();
  const char* kind = message_opcode_ == kOpText ? "TEXT" : "BINARY";
  if (fin && opcode != kOpContinuation && !message_compressed_) {
    // A whole message in one frame: its only copy goes to the sink.
    message_opcode_ = 0;
    std::string message(payload);
    sink.OnFrameReaderMessage(opcode, message);
    return kMoreData;
  }
  if (message_compressed_) {
    // The inflater gathers the output over all the fragments, so message_ stays empty until Finish
    // succeeds.
    if (!inflater_->AddBytes(payload.data(), payload.size())) {
      QV_LOG_ERROR("CWebSocket::parseData, %s, error in inflater AddBytes", kind);
      return inflater_->TooLarge() ? kCloseMessageTooBig : kCloseInvalidPayload;
    }
  } else {
    message_.append(payload);
  }
  if (!fin) return kMoreData;

  if (message_compressed_) {
    if (!inflater_->Finish()) {
      QV_LOG_ERROR("CWebSocket::parseData, %s, error in inflater Finish", kind);
      return inflater_->TooLarge() ? kCloseMessageTooBig : kCloseInvalidPayload;
    }
    message_ = inflater_->GetOutput();
  }
  const uint8_t message_opcode = message_opcode_;
  // The reader's state is closed before the sink is called, so the sink may call Reset from
  // inside. The swap also leaves message_ without the large buffer, which goes away with the local
  // string.
  message_opcode_ = 0;
  std::string message;
  message.swap(message_);
  sink.OnFrameReaderMessage(message_opcode, message);
  return kMoreData;
}

// Cuts the received bytes of an open web socket connection into frames and
// frames into messages: reassembles fragmented messages (control frames may
// come between their fragments), unmasks, inflates compressed messages, and
// holds every message to a size limit while it grows.
//
// Used on one thread only; the sink is called synchronously from ParseData.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "transport/websocket/CWebSocketFrame.h"

class CWebSocketInflater;

class CWebSocketFrameReader {
 public:
  class Sink {
   public:
    // A whole text (opcode 1) or binary (opcode 2) message; the payload may be
    // moved from.
    virtual void OnFrameReaderMessage(uint8_t opcode, std::string& payload) = 0;
    virtual void OnFrameReaderPing(const std::string& payload) = 0;
    // frame_size counts header and payload.
    virtual void OnFrameReaderPong(size_t frame_size) = 0;
    // code is kCloseNoStatus when the close frame carried none.
    virtual void OnFrameReaderClose(uint16_t code, const std::string& reason) = 0;
    // Asked after each call above: false stops ParseData at once (the owner
    // ended the connection from inside the call).
    virtual bool KeepParsing() const { return true; }

   protected:
    ~Sink() = default;
  };

  // ParseData results besides a close code of a failure (1002, 1007, 1009).
  static constexpr int kMoreData = 0;
  static constexpr int kClosed = -1;
  static constexpr int kStopped = -2;

  // max_message_size: the most bytes a message may have, after inflating.
  explicit CWebSocketFrameReader(size_t max_message_size);
  CWebSocketFrameReader(const CWebSocketFrameReader&) = delete;
  CWebSocketFrameReader& operator=(const CWebSocketFrameReader&) = delete;

  // The inflater of a connection that negotiated compression, null otherwise;
  // not owned, and must outlive its use here (Reset forgets it).
  void SetInflater(CWebSocketInflater* inflater) { inflater_ = inflater; }

  // Consumes the complete frames at the front of buffer and reports them; the
  // sink must not touch buffer.
  // Returns kMoreData when the rest is an incomplete frame; kClosed after a
  // close frame (the rest of the buffer is discarded); kStopped when the sink
  // said so (the buffer is then left as it is, and so is the reader, for
  // Reset); or the close code with which the connection must fail (the
  // buffer is then discarded too).
  int ParseData(std::string& buffer, Sink& sink);
  // The same on bytes in place: consumes (and unmasks in place) the complete
  // frames at the front of data and sets *consumed to their size; the caller
  // drops those bytes after kMoreData, and everything after kClosed or a close
  // code. The sink must not touch the bytes.
  int ParseFrames(char* data, size_t size, size_t* consumed, Sink& sink);

  // Large whole messages may skip the receive buffer. After ParseFrames
  // returned kMoreData and its consumed bytes were dropped: true, with the
  // frame's header, when data starts with the header of a whole text or
  // binary message (final, uncompressed, no fragmented message in progress,
  // within the size limit) whose payload has not all come. The caller then
  // gathers the payload itself and hands it to DeliverMessage.
  bool PendingMessage(const char* data, size_t size, WebSocketFrameHeader* header) const;
  // Reports such a message once its payload is whole: unmasks it in place
  // and passes it to the sink, which may move it.
  void DeliverMessage(const WebSocketFrameHeader& header, std::string& payload, Sink& sink);

  // Forgets a message in progress and the inflater; for a new connection.
  void Reset();

  size_t max_message_size() const { return max_message_size_; }

 private:
  // Handles one complete frame; returns kMoreData to go on.
  int OnFrame(uint8_t byte0_opcode, bool fin, bool rsv1, std::string_view payload, size_t frame_size,
              Sink& sink);
  int OnDataFrame(uint8_t opcode, bool fin, bool rsv1, std::string_view payload, Sink& sink);
  // The most payload bytes the frame about to be read may carry.
  uint64_t FrameLimit(uint8_t opcode, bool rsv1) const;

  const size_t max_message_size_;
  CWebSocketInflater* inflater_ = nullptr;
  // The fragmented message being received: its opcode (0 while none is).
  uint8_t message_opcode_ = 0;
  bool message_compressed_ = false;
  uint64_t message_wire_size_ = 0;
  std::string message_;
};

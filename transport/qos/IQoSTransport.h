// What the QoS engine asks of a session transport: send a QoS message to the
// peer and read or set the transport's QoS options.
//
// Threading: called on the transport manager's network thread.
#pragma once

#include <cstdint>
#include <string>

class QvByteBuffer;

class IQoSTransport {
 public:
  // Sends the buffer's unread bytes; the number of bytes sent, negative on failure.
  virtual int SendData(QvByteBuffer& data) = 0;
  virtual int GetOption(uint32_t id, void* value, std::string& text) = 0;
  virtual int SetOption(uint32_t id, void* value) = 0;

 protected:
  ~IQoSTransport() = default;
};

// Receives the feedback that the QoS engine's generator produces for the peer.
//
// Threading: called on the transport manager's network thread.
#pragma once

#include <cstdint>

class QvByteBuffer;

class IQoSFeedbackSink {
 public:
  // flag 0: feedback's unread bytes are for the peer; other flags are not.
  virtual void OnFeedback(QvByteBuffer& feedback, uint32_t flag) = 0;

 protected:
  ~IQoSFeedbackSink() = default;
};

// What the media harnesses share: the conference their server plays, its
// answer to an audio socket's join, the caller's filter, and an audio session
// over one stream connection (the media web socket, or TLS over TCP) whose
// server writes the input's messages. Header-only.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "fuzz/common/QvFuzzCheck.h"
#include "transport/api/IQvTransport.h"
#include "transport/api/QvTransportRecords.h"
#include "transport/api/QvTransportSinkBase.h"
#include "transport/media/QvPduFormat.h"
#include "transport/qos/IFilter.h"
#include "transport/session/QvByteBuffer.h"

namespace qvfuzz {

inline constexpr uint32_t kConfId = 4321;
inline constexpr char kRosterId[] = "r-17";

// The join answer the server gives the audio socket: accepted, for its
// conference and member (media_pdu.py's layout of type 4).
inline std::string JoinAnswer() {
  QvByteBuffer answer(256);
  const auto text = [&answer](const std::string& value) {
    answer.WriteUInt16(static_cast<uint16_t>(value.size()));
    answer.WriteString(value);
  };
  answer.WriteUInt16(kQvPduJoinConferenceResponse);
  answer.WriteUInt16(0);
  answer.WriteUInt16(14);
  answer.WriteUInt32(kConfId);
  text(kRosterId);
  text("");
  answer.WriteUInt16(0);
  answer.WriteUInt32(1);
  text("127.0.0.1");
  return std::string(answer.Data(), answer.Length());
}

// The caller's filter: the sessions ask nothing of it.
class PassFilter final : public IFilter {
 public:
  int Filter(IQvByteBuffer*, uint32_t, int8_t&, uint32_t) override { return 0; }
  void OnAdjustment(uint16_t, uint32_t, uint32_t, float, uint32_t, uint32_t) override {}
  int QueryRequire(uint8_t, void*) override { return 0; }
  uint8_t GetDropFlag(int8_t) override { return 0; }
  uint8_t GetSessionType() override { return QV_SESSION_AUDIO; }
};

// The input's messages as the server writes them: records of a 16-bit
// big-endian length and that many bytes ("$JOIN" at a message's start stands
// for the join answer), each framed by frame(message); or, raw, the bytes as
// they stand.
template <class Frame>
std::string ServerMessages(const std::uint8_t* data, std::size_t size, bool raw, Frame frame) {
  if (raw) return std::string(reinterpret_cast<const char*>(data), size);
  std::string bytes;
  for (size_t at = 0; at + 2 <= size;) {
    const size_t length = std::min<size_t>((size_t{data[at]} << 8) | data[at + 1], size - at - 2);
    std::string message(reinterpret_cast<const char*>(data) + at + 2, length);
    at += 2 + length;
    if (message.rfind("$JOIN", 0) == 0) message.replace(0, 5, JoinAnswer());
    bytes += frame(message);
  }
  return bytes;
}

// The server's connection: marked done once its client has gone; only the
// first connection is served, a reconnection is ended.
class ServedOnce {
 public:
  bool Done() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }
  void MarkDone() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
  }
  bool WaitDone() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return done_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool done_ = false;
};

// An audio session joined with the conference's stream connection, left once
// the server's connection is done. Promises: the connection goes within the
// bound once the server has closed its side, and the session is confirmed
// joined at most once.
inline void RunAudioSession(QV_TPCONFERENCECONFIG& conference, ServedOnce& served) {
  struct : QvTransportSinkBase {
    void OnJoinSessionConfirm(uint32_t) override {
      std::lock_guard<std::mutex> lock(mutex);
      ++joins;
    }
    std::mutex mutex;
    int joins = 0;
  } sink;
  PassFilter filter;
  QvSetRecordText(conference.wszRosterId, kRosterId);
  QvSetRecordText(conference.wszConfId, std::to_string(kConfId));
  IQvTransport* audio = QvCreateTransport(&sink, QV_SESSION_AUDIO);
  QV_FUZZ_CHECK(audio != nullptr, "the entry point makes an audio session");
  if (audio->JoinSession(&conference, nullptr, &filter)) {
    QV_FUZZ_CHECK(served.WaitDone(), "the connection goes once the server has closed its side");
  }
  audio->LeaveSession();
  QvDestroyTransport(audio);
  std::lock_guard<std::mutex> lock(sink.mutex);
  QV_FUZZ_CHECK(sink.joins <= 1, "the session is joined once");
}

}  // namespace qvfuzz

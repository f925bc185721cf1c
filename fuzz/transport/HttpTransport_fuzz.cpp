// The server's answers to the HTTP session transport as the core uses it: a
// transport of session type 5 or 6 made through the library's entry point,
// requests (GET, GET without redirects, POST, an upload of a local file, a
// download into a file) to a server the harness plays on loopback, which
// reads each request and answers it with the input's bytes.
//
// Input: a byte of settings (bits 0-2: the first request's kind, bit 3: the
// long-polling transport (type 6), bit 4: a 2-second request time-out, bits
// 5-7 the size of the server's writes, 1 << (2 * n) bytes), then the answers,
// one per request in turn, separated by "$NEXT"; "$PORT" in an answer stands
// for the server's port, so that redirects stay on loopback. A request after
// the first is of the next kind. An answer that starts with "$CANCEL" has the
// harness cancel its request as soon as the transport took it, while the
// server answers with the rest.
//
// Promise: each request the transport takes ends in exactly one final report
// (completion, error, redirect, time-out or cancel), and progress never runs past
// its total.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/common/QvFuzzCheck.h"
#include "fuzz/common/QvFuzzFolder.h"
#include "fuzz/transport/LoopbackPeer.h"
#include "transport/api/IQvTransport.h"
#include "transport/api/QvTransportRecords.h"
#include "transport/api/QvTransportSinkBase.h"

namespace {

enum Kind { kGet, kGetWithoutRedirect, kPost, kUpload, kDownload, kKinds };

// Counts each request's final reports and checks its progress.
class Sink : public QvTransportSinkBase {
 public:
  void OnHttpComplete(const std::wstring& uuid, bool, std::multimap<std::string, std::string>&,
                      const std::string&) override {
    Final(uuid);
  }
  void OnHttpError(const std::wstring& uuid, bool, int, uint32_t, std::multimap<std::string, std::string>&,
                   const std::string&) override {
    Final(uuid);
  }
  void OnHttpRedirect(const std::wstring& uuid, std::multimap<std::string, std::string>&,
                      const std::string&) override {
    Final(uuid);
  }
  void OnHttpTimeout(const wchar_t* uuid, int length) override { Final(std::wstring(uuid, length)); }
  void OnHttpCancel(const wchar_t* uuid, int length) override { Final(std::wstring(uuid, length)); }
  void OnHttpProgress(const std::wstring&, bool, uint64_t total, uint64_t done) override {
    QV_FUZZ_CHECK(total == 0 || done <= total, "progress stays within its total");
  }

  // Waits until uuid has had a final report; false after the bound.
  bool WaitFinal(const std::wstring& uuid) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return finals_[uuid] > 0; });
  }
  int Finals(const std::wstring& uuid) {
    std::lock_guard<std::mutex> lock(mutex_);
    return finals_[uuid];
  }

 private:
  void Final(const std::wstring& uuid) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++finals_[uuid];
    }
    changed_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::wstring, int> finals_;
};

constexpr std::string_view kCancel = "$CANCEL";

std::vector<std::string> Answers(std::string_view bytes, int port) {
  std::vector<std::string> answers;
  for (size_t at = 0;;) {
    const size_t next = bytes.find("$NEXT", at);
    std::string answer(bytes.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    for (size_t p; (p = answer.find("$PORT")) != std::string::npos;) answer.replace(p, 5, std::to_string(port));
    answers.push_back(std::move(answer));
    if (next == std::string_view::npos) break;
    at = next + 5;
  }
  return answers;
}

// The length a request head announces for its body; 0 when none.
size_t BodyLength(const std::string& head) {
  for (const char* name : {"\r\nContent-Length: ", "\r\ncontent-length: "}) {
    const size_t at = head.find(name);
    if (at != std::string::npos) return std::strtoul(head.c_str() + at + std::strlen(name), nullptr, 10);
  }
  return 0;
}

std::string Folder() { return qvfuzz::OwnFolder("http-transport").string(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned settings = data[0];
  const size_t piece = size_t{1} << (2 * (settings >> 5));
  std::mutex mutex;
  std::vector<std::string> answers;
  size_t served = 0;
  qvfuzz::LoopbackPeer peer([&](int fd) {
    std::string request;
    if (!peer.ReadUntil(fd, request, "\r\n\r\n", 10000)) return;
    // The body, so that the client's send ends before the answer comes.
    const size_t head = request.find("\r\n\r\n") + 4;
    const size_t body = BodyLength(request.substr(0, head));
    std::string rest = request.substr(head);
    while (rest.size() < body && peer.WaitReadable(fd, 10000)) {
      char buffer[4096];
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      rest.append(buffer, static_cast<size_t>(got));
    }
    std::string answer;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (served < answers.size()) answer = answers[served++];
    }
    if (answer.starts_with(kCancel)) answer.erase(0, kCancel.size());
    peer.WriteInPieces(fd, answer, piece);
  });
  if (peer.port() == 0) return 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    answers = Answers(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), peer.port());
  }

  qvfuzz::AllowPlainTextToThePeer();
  Sink sink;
  IQvTransport* transport =
      QvCreateTransport(&sink, (settings & 8) ? QV_SESSION_HTTP_POLLING : QV_SESSION_HTTP);
  QV_FUZZ_CHECK(transport != nullptr, "the entry point makes an HTTP transport");
  const std::string upload = Folder() + "/upload.bin";
  if (!std::filesystem::exists(upload)) {
    std::FILE* file = std::fopen(upload.c_str(), "wb");
    std::fputs("an upload's bytes\n", file);
    std::fclose(file);
  }
  const std::string body = R"({"type":"POLL","request_id":"r1"})";
  std::vector<std::wstring> taken;
  for (size_t i = 0; i < answers.size(); ++i) {
    const int kind = static_cast<int>(((settings & 7) + i) % kKinds);
    const std::string uuid = "00000000-0000-0000-0000-" + std::to_string(100000000000 + i);
    const std::string download = Folder() + "/download-" + std::to_string(i);
    std::filesystem::remove(download);
    QV_TPHTTPCONFIG record{};
    QvSetRecordText(record.wszUuid, uuid);
    QvSetRecordText(record.wszUrl, "http://127.0.0.1:" + std::to_string(peer.port()) + "/board/" + std::to_string(i));
    QvSetRecordText(record.wszUserAgent, "Quorvel/1");
    QvSetRecordText(record.wszCookie, "sid=fuzz");
    QvSetRecordText(record.headers[0].wszName, "Content-Type");
    QvSetRecordText(record.headers[0].wszValue, "application/json");
    record.nTimeout = (settings & 16) ? 2 : 10;
    int taken_now = -1;
    switch (kind) {
      case kGet: taken_now = transport->HttpGet(&record, nullptr); break;
      case kGetWithoutRedirect: taken_now = transport->HttpGetWithoutRedirect(&record, nullptr); break;
      case kPost:
        record.pBody = body.data();
        record.nBodyLength = static_cast<int32_t>(body.size());
        taken_now = transport->HttpPost(&record, nullptr);
        break;
      case kUpload:
        QvSetRecordText(record.wszFilePath, upload);
        taken_now = transport->UploadFile(&record, nullptr);
        break;
      default:
        QvSetRecordText(record.wszFilePath, download);
        taken_now = transport->DownloadFile(&record, nullptr);
        break;
    }
    if (taken_now != 0) continue;
    const std::wstring wide(uuid.begin(), uuid.end());
    taken.push_back(wide);
    if (answers[i].starts_with(kCancel)) transport->CancelHttpRequest(wide);
    QV_FUZZ_CHECK(sink.WaitFinal(wide), "a request ends in a final report");
  }
  QvDestroyTransport(transport);
  for (const std::wstring& uuid : taken) QV_FUZZ_CHECK(sink.Finals(uuid) == 1, "a request has one final report");
  return 0;
}

// The answers to uploads and downloads in a signed-in core: requests of the
// model layer that upload local files or read properties whose files are
// downloaded, and the transport's answers to those exchanges, through the
// HTTP connection manager (on the harness's own transport library,
// FakeTransport.h) into the resource manager and back to the requesters.
//
// Input: lines as the request harnesses' (RequestLines.h), "$FILE<k>" in a
// request standing for a fresh local file k (0 to 3), and these events of the
// HTTP exchanges that wait (n picks one, modulo their number):
//   !h<n> <status> <hex>  answered with the status and the body (a 200
//                         completes the exchange; a download's body goes to
//                         its file)
//   !k<n>                 answered 200 with the content whose MD5 the
//                         download's key names, when the harness knows one
//   !e<n> <error>         failed on the way
//   !t<n>                 timed out
//   !p<n> <total> <done>  progress; the exchange goes on
// At the end the core is destroyed; every request asked, subscriptions aside,
// must have had exactly one final answer, and no password, token or session
// id that the harness put into the requests is in the log.
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/object/Singleton.h"
#include "core/resource/CResourcesMgr.h"
#include "fuzz/common/QvFuzzFolder.h"
#include "fuzz/common/QvFuzzLog.h"
#include "fuzz/core/FakeTransport.h"
#include "fuzz/core/FuzzedCore.h"
#include "fuzz/core/RequestLines.h"

namespace {

using quorvel::internal_sdk_core::CResourcesMgr;

// The contents of the downloads the harness knows, by the MD5 that names them
// in the cached binder (FuzzedCore.h).
const std::map<std::string, std::string> kKnownContents = {
    {"41d0e299ca1abeb2094852da042165c7", "cover"},
    {"677433a0892aaed7b7d2628c313c9775", "<svg/>"},
};

// The local files a request may upload, written anew for each input (an
// upload may remove its file once done).
std::string LocalFile(int k) {
  static const char* const kNames[] = {"report.pdf", "voice.m4a", "cover.png", "crash.txt"};
  return (qvfuzz::OwnFolder("qvfuzz") / "files" / kNames[k % 4]).string();
}

void WriteLocalFiles() {
  std::filesystem::create_directories(qvfuzz::OwnFolder("qvfuzz") / "files");
  for (int k = 0; k < 4; ++k) std::ofstream(LocalFile(k), std::ios::binary | std::ios::trunc) << "file " << k << '\n';
}

std::string WithLocalFiles(std::string line) {
  for (size_t at = line.find("$FILE"); at != std::string::npos; at = line.find("$FILE", at)) {
    const std::string path = LocalFile(static_cast<int>(qvfuzz::NumberAt(line, at + 5)));
    line.replace(at, 5 + (at + 5 < line.size() && std::isdigit(static_cast<unsigned char>(line[at + 5]))), path);
    at += path.size();
  }
  return line;
}

std::string FromHex(std::string_view hex) {
  std::string bytes;
  for (size_t at = 0; at + 1 < hex.size(); at += 2) {
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(at, 2)), nullptr, 16));
  }
  return bytes;
}

bool IsHex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// The numbers after the event's own, separated by spaces, and what follows them.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  for (size_t at = line.find(' '); at != std::string_view::npos;) {
    const size_t end = line.find(' ', at + 1);
    words.push_back(line.substr(at + 1, end == std::string_view::npos ? end : end - at - 1));
    at = end;
  }
  return words;
}

uint64_t NumberOf(std::string_view word) {
  uint64_t number = 0;
  for (char c : word.substr(0, 19)) {
    if (c < '0' || c > '9') break;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  return number;
}

void PlayHttpEvent(std::string_view line) {
  qvfuzz::FakeTransport* transport = qvfuzz::NewestFakeTransport(QV_SESSION_HTTP);
  if (!transport || transport->exchanges().empty()) return;
  const size_t index = qvfuzz::NumberAt(line, 2);
  const std::vector<std::string_view> words = Words(line);
  const auto word = [&words](size_t i) { return i < words.size() ? words[i] : std::string_view(); };
  switch (line[1]) {
    case 'h':
      transport->Answer(index, static_cast<int>(NumberOf(word(0))), {},
                        IsHex(word(1)) ? FromHex(word(1)) : std::string(word(1)));
      break;
    case 'k': {
      const auto& exchange = transport->exchanges()[index % transport->exchanges().size()];
      std::string content;
      for (const auto& [md5, known] : kKnownContents) {
        if (exchange.file.find(md5) != std::string::npos) content = known;
      }
      transport->Answer(index, 200, {}, content);
      break;
    }
    case 'e':
      transport->Fail(index, static_cast<int>(NumberOf(word(0))), 20);
      break;
    case 't':
      transport->TimeOut(index);
      break;
    case 'p':
      transport->Progress(index, NumberOf(word(0)), NumberOf(word(1)));
      break;
    default:
      break;
  }
}

// Lets the uploads being prepared off the main thread reach the transport.
void SettleUploads(qvfuzz::FuzzedCore& core) {
  for (int round = 0; round < 2000; ++round) {
    core.Drain();
    const CResourcesMgr* resources = quorvel::Singleton<CResourcesMgr>::Instance();
    if (!resources || resources->PreparingUploads() == 0) return;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static qvfuzz::LogWatch log;
  const std::string text = qvfuzz::WithoutSecrets(std::string(reinterpret_cast<const char*>(data), size));
  WriteLocalFiles();
  qvfuzz::FuzzedCore core;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string line = WithLocalFiles(text.substr(at, end - at));
    at = end + 1;
    qvfuzz::PlayLines(core, line, PlayHttpEvent);
    SettleUploads(core);
  }
  core.Finish();
  log.CheckNoSecrets(qvfuzz::Secrets());
  return 0;
}

// An HTTP answer as a server or a proxy sends it, chunked bodies included.
// Input: a byte giving the size of the reads, a byte of settings (bit 0: the
// connection ends after the bytes, bits 1-7: a body limit in steps of 16
// bytes, 0 for none), then the answer.
//
// The answer is read whole and in reads of the given size, keeping what the
// parser did not take for the next read as a connection does: the parser
// promises the same answer either way, and no body beyond its limit.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "fuzz/common/QvFuzzCheck.h"
#include "transport/http/CQvMemoryStream.h"
#include "transport/http/QvHttpResponseParser.h"

namespace {

struct Answer {
  QvHttpResponseParser::State state = QvHttpResponseParser::kNeedMore;
  int status = 0;
  std::string body;
  std::multimap<std::string, std::string> headers;
};

Answer Read(const std::string& wire, size_t read_size, bool end, std::uint64_t limit) {
  CQvMemoryStream body(nullptr);
  QvHttpResponseParser parser(&body, limit);
  Answer answer;
  std::string pending;
  for (size_t at = 0; at < wire.size() && answer.state == QvHttpResponseParser::kNeedMore; at += read_size) {
    pending.append(wire, at, read_size);
    size_t used = 0;
    answer.state = parser.Feed(pending.data(), pending.size(), &used);
    QV_FUZZ_CHECK(used <= pending.size(), "the parser takes only bytes it was given");
    pending.erase(0, used);
  }
  if (answer.state == QvHttpResponseParser::kNeedMore && end) answer.state = parser.FeedEnd();
  answer.status = parser.Status();
  answer.body = body.Data();
  answer.headers = parser.Headers();
  QV_FUZZ_CHECK(answer.body.size() <= limit, "no body beyond its limit");
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return -1;
  const size_t read_size = 1 + data[0];
  const bool end = data[1] & 1;
  const std::uint64_t limit =
      (data[1] >> 1) ? 16u * (data[1] >> 1) : std::numeric_limits<std::uint64_t>::max();
  const std::string wire(reinterpret_cast<const char*>(data + 2), size - 2);

  const Answer whole = Read(wire, wire.size() + 1, end, limit);
  const Answer pieces = Read(wire, read_size, end, limit);
  // A broken header may be found broken at once when it comes in one read but
  // only at its end when it comes in pieces: failures may differ in kind and
  // time, answers may not.
  QV_FUZZ_CHECK((whole.state == QvHttpResponseParser::kDone) == (pieces.state == QvHttpResponseParser::kDone),
                "an answer is read whichever way its bytes arrive");
  if (whole.state == QvHttpResponseParser::kDone) {
    QV_FUZZ_CHECK(whole.status == pieces.status && whole.body == pieces.body && whole.headers == pieces.headers,
                  "the same answer however the bytes arrive");
  }
  return 0;
}

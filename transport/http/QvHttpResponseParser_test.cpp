/*
 * Runs whole and broken answers through the parser and checks the state, status, headers and body
 * that come out. ParseInSteps stands in for the connection and cuts the answer at fixed distances,
 * so results must not depend on where the pieces end. The last test calls the parser directly,
 * with a stream that refuses writes.
 */
#include "transport/http/QvHttpResponseParser.h"

#include <gtest/gtest.h>

#include "transport/http/CQvMemoryStream.h"

namespace {

struct Parsed {
  QvHttpResponseParser::State state = QvHttpResponseParser::kNeedMore;
  int status = 0;
  std::string body;
  std::multimap<std::string, std::string> headers;
  bool keepAlive = false;
};

// Feeds the answer in pieces of "step" bytes, keeping what the parser did not
// take, as a connection reader does; then ends the connection when asked.
Parsed ParseInSteps(const std::string& wire, size_t step, bool endAfter) {
  CQvMemoryStream body(nullptr);
  QvHttpResponseParser parser(&body);
  Parsed out;
  out.state = QvHttpResponseParser::kNeedMore;
  std::string pending;
  // Stops at the first state other than kNeedMore, so bytes after a finished answer may not be
  // offered at all.
  for (size_t at = 0; at < wire.size() && out.state == QvHttpResponseParser::kNeedMore; at += step) {
    pending += wire.substr(at, step);
    size_t used = 0;
    out.state = parser.Feed(pending.data(), pending.size(), &used);
    // An incomplete header stays in pending and is offered again with the next piece joined to it.
    pending.erase(0, used);
  }
  if (out.state == QvHttpResponseParser::kNeedMore && endAfter) out.state = parser.FeedEnd();
  out.status = parser.Status();
  out.body = body.Data();
  out.headers = parser.Headers();
  out.keepAlive = parser.KeepAlive();
  return out;
}

TEST(QvHttpResponseParser, FramesBodiesWhicheverWayTheyArrive) {
  // Chunk sizes are hexadecimal: in the chunked row 3 and 10 announce 3 and 16 bytes, so the body
  // has 19, and the extension x=y is not part of it. In the cut header row the status line is
  // unfinished, so the status stays 0.
  struct Case {
    const char* name;
    std::string wire;
    bool endAfter;
    QvHttpResponseParser::State state = QvHttpResponseParser::kNeedMore;
    int status;
    std::string body;
    bool keepAlive;
  } cases[] = {
      {"content-length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", false,
       QvHttpResponseParser::kDone, 200, "hello", true},
      {"chunked",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n10\r\n0123456789abcdef\r\n0\r\n"
       "Trailer: t\r\n\r\n",
       false, QvHttpResponseParser::kDone, 200, "abc0123456789abcdef", true},
      {"to the end", "HTTP/1.0 200 OK\r\n\r\nuntil close", true, QvHttpResponseParser::kDone, 200,
       "until close", false},
      {"no content", "HTTP/1.1 204 No Content\r\n\r\n", false, QvHttpResponseParser::kDone, 204, "", true},
      {"close", "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 2\r\n\r\nno", false,
       QvHttpResponseParser::kDone, 404, "no", false},
      {"cut body", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nshort", true,
       QvHttpResponseParser::kTruncated, 200, "short", true},
      {"cut header", "HTTP/1.1 20", true, QvHttpResponseParser::kTruncated, 0, "", false},
      {"not http", "SSH-2.0-OpenSSH\r\n\r\n", false, QvHttpResponseParser::kInvalid, 0, "", false},
      {"bad chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false,
       QvHttpResponseParser::kInvalid, 200, "", true},
  };
  for (const auto& c : cases) {
    // A step of 1 splits every line end and number, 7 cuts at uneven places, and the full size
    // brings everything in one Feed.
    for (size_t step : {size_t{1}, size_t{7}, c.wire.size()}) {
      SCOPED_TRACE(std::string(c.name) + " step " + std::to_string(step));
      Parsed p = ParseInSteps(c.wire, step, c.endAfter);
      EXPECT_EQ(p.state, c.state);
      EXPECT_EQ(p.status, c.status);
      EXPECT_EQ(p.body, c.body);
      // Rows that end in another state also fill the keepAlive column, but it is not compared for
      // them.
      if (c.state == QvHttpResponseParser::kDone) {
        EXPECT_EQ(p.keepAlive, c.keepAlive);
      }
    }
  }
}

TEST(QvHttpResponseParser, KeepsHeaderNamesAsReceivedAndRepeatedOnes) {
  Parsed p = ParseInSteps(
      "HTTP/1.1 302 Found\r\nlocation: /x\r\nSet-Cookie: a=1\r\nSet-Cookie: b=2\r\nContent-Length: 0\r\n\r\n",
      3, false);
  ASSERT_EQ(p.state, QvHttpResponseParser::kDone);
  std::multimap<std::string, std::string> expected = {
      {"location", "/x"}, {"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}, {"Content-Length", "0"}};
  // Comparing multimaps respects the order of equal keys, so a=1 has to come before b=2.
  EXPECT_EQ(p.headers, expected);
}

TEST(QvHttpResponseParser, RefusesAnOversizedHeaderSection) {
  // The value alone has 71680 bytes, beyond the parser's limit of 65536 for the header section.
  std::string wire = "HTTP/1.1 200 OK\r\nX: " + std::string(70 * 1024, 'a') + "\r\n\r\n";
  EXPECT_EQ(ParseInSteps(wire, 4096, true).state, QvHttpResponseParser::kTooLarge);
}

class RefusingStream : public CQvMemoryStream {
 public:
  RefusingStream() : CQvMemoryStream(nullptr) {}
  Result Write(const void*, size_t, int* error) override {
    *error = ENOSPC;
    return kError;
  }
};

TEST(QvHttpResponseParser, StopsWhenTheBodyCannotBeStored) {
  RefusingStream body;
  QvHttpResponseParser parser(&body);
  std::string wire = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndata";
  size_t used = 0;
  // The parser stops with the same Beast error as for a body over its limit; the stored ENOSPC is
  // what makes the result kBodyFailed.
  EXPECT_EQ(parser.Feed(wire.data(), wire.size(), &used), QvHttpResponseParser::kBodyFailed);
  EXPECT_EQ(parser.BodyError(), ENOSPC);
}

}  // namespace

/*
 * Plays the server's side with handmade answers and checks the request text, the result codes,
 * what remains in the buffer and the negotiated compression. Most answers come from Answer, which
 * proves the key with the class's own AcceptFor. An error in that function would therefore cancel
 * out in the handshake tests, and only the fixed example from the RFC would show it. Each
 * handshake is Reset first, because the answer has to be made from its random key.
 */
#include "transport/websocket/CWebSocketHandshake.h"

#include <gtest/gtest.h>

namespace {

// Header names are in unusual case and Connection lists two tokens on purpose, so every accepted
// answer also exercises those comparisons. extra must hold whole lines, each with its own "\r\n",
// because the blank line that ends the block follows it directly.
std::string Answer(const std::string& key, const std::string& extra = "") {
  return "HTTP/1.1 101 Switching Protocols\r\nupgrade: websocket\r\nCONNECTION: keep-alive, Upgrade\r\n"
         "sec-websocket-accept: " +
         CWebSocketHandshake::AcceptFor(key) + "\r\n" + extra + "\r\n";
}

}  // namespace

// The example of RFC 6455, section 1.3.
TEST(CWebSocketHandshake, AcceptOfTheProtocolExample) {
  // The only expected accept value here that the class does not compute itself.
  EXPECT_EQ(CWebSocketHandshake::AcceptFor("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(CWebSocketHandshake, BuildsTheUpgradeRequest) {
  CWebSocketHandshake handshake;
  handshake.Reset();
  // Copied, because the Reset further down replaces the key that key() refers to.
  const std::string key = handshake.key();
  // 16 random bytes in base64: 6 groups of 4 characters, padding included.
  EXPECT_EQ(key.size(), 24u);
  CWebSocketHandshake::Request request;
  request.host = "example.test";
  request.path = "/board?access_token=secret";
  request.user_agent = "Agent/1";
  request.cookie = "a=b";
  request.extra_headers = {{"X-One", "1"}};
  request.offer_deflate = true;
  // Saturday 12 December 2026, 06:27:06 UTC.
  EXPECT_EQ(handshake.BuildRequest(request, 1797056826),
            "GET /board?access_token=secret HTTP/1.1\r\n"
            "Host: example.test\r\n"
            "Date: Sat, 12 Dec 2026 06:27:06 GMT\r\n"
            "Upgrade: WebSocket\r\n"
            "User-Agent: Agent/1\r\n"
            "Cookie: a=b\r\n"
            "X-One:1\r\n"
            "Connection: Upgrade\r\n"
            "Sec-WebSocket-Key: " +
                key +
                "\r\n"
                "Sec-WebSocket-Version: 13\r\n"
                "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits, permessage-deflate-draft-18\r\n"
                "Accept: application/x-protobuf\r\n\r\n");
  // A second handshake must not reuse the key, or an old answer would still fit.
  handshake.Reset();
  EXPECT_NE(handshake.key(), key);
  EXPECT_EQ(CWebSocketHandshake::PathForLog(request.path), "/board");
}

TEST(CWebSocketHandshake, ChecksTheAnswer) {
  CWebSocketHandshake handshake;
  // One key serves all the cases: ParseResponse clears the results of the previous answer but
  // keeps the key, so the cases do not disturb each other.
  handshake.Reset();
  const std::string good = Answer(handshake.key());
  struct Case {
    const char* what;
    std::string answer;
    int result;
  };
  // The cases for status 000 and 100 put a new status line before the headers of the good answer,
  // cut after its first "\r\n", so that only the status can be the reason for the refusal. In the
  // "wrong accept" case the answer is proper but proves another key.
  const Case cases[] = {
      {"accepted", good, CWebSocketHandshake::kAccepted},
      {"refused with a status", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", 403},
      {"200 OK", "HTTP/1.1 200 OK\r\nUpgrade: websocket\r\n\r\n", 200},
      {"101 inside the reason only", "HTTP/1.1 400 Not 101\r\n\r\n", 400},
      // Only 101 opens, whatever headers follow another status; a status
      // outside 100 to 599 is no HTTP status at all.
      {"status 000", "HTTP/1.1 000 x\r\n" + good.substr(good.find("\r\n") + 2),
       CWebSocketHandshake::kRefusedProtocol},
      {"status 100", "HTTP/1.1 100 Continue\r\n" + good.substr(good.find("\r\n") + 2), 100},
      {"status 301", "HTTP/1.1 301 Moved Permanently\r\nLocation: wss://other.test/\r\n\r\n", 301},
      {"status 600", "HTTP/1.1 600 x\r\n\r\n", CWebSocketHandshake::kRefusedProtocol},
      {"no status line", "SSH-2.0-OpenSSH\r\n\r\n", CWebSocketHandshake::kRefusedProtocol},
      {"wrong accept", Answer("dGhlIHNhbXBsZSBub25jZQ=="), CWebSocketHandshake::kRefusedProtocol},
      {"no upgrade",
       "HTTP/1.1 101 OK\r\nConnection: upgrade\r\nSec-WebSocket-Accept: " +
           CWebSocketHandshake::AcceptFor(handshake.key()) + "\r\n\r\n",
       CWebSocketHandshake::kRefusedProtocol},
      {"subprotocol not asked for", Answer(handshake.key(), "Sec-WebSocket-Protocol: chat\r\n"),
       CWebSocketHandshake::kRefusedProtocol},
      {"extension not offered", Answer(handshake.key(), "Sec-WebSocket-Extensions: permessage-deflate\r\n"),
       CWebSocketHandshake::kRefusedExtension},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Two header bytes and "hi", as a server may send them in the same packet as its answer. The
    // escape \x02 ends before the h, which is no hex digit.
    std::string buffer = c.answer + "\x81\x02hi";
    // With false even a plain permessage-deflate in the answer must be refused, which the last
    // case relies on.
    EXPECT_EQ(handshake.ParseResponse(buffer, false), c.result);
    // The frames behind the header block stay for the frame reader.
    EXPECT_EQ(buffer, "\x81\x02hi");
  }
}

TEST(CWebSocketHandshake, WaitsForTheWholeHeaderBlockAndBoundsIt) {
  CWebSocketHandshake handshake;
  handshake.Reset();
  std::string buffer = Answer(handshake.key());
  // Without its last "\n" the block has no complete "\r\n\r\n", the shortest way to be unfinished.
  buffer.pop_back();
  const std::string before = buffer;
  EXPECT_EQ(handshake.ParseResponse(buffer, false), CWebSocketHandshake::kIncomplete);
  // The buffer must stay whole, since the next call searches it again from the start once more
  // bytes have been added.
  EXPECT_EQ(buffer, before);
  // 20 bytes of status line and header name plus 65536 of value exceed the limit, and no blank
  // line follows.
  std::string endless =
      "HTTP/1.1 101 OK\r\nX: " + std::string(CWebSocketHandshake::kMaxResponseHeaderSize, 'x');
  EXPECT_EQ(handshake.ParseResponse(endless, false), CWebSocketHandshake::kRefusedTooLong);
}

TEST(CWebSocketHandshake, HeaderNamesCompareWithoutCase) {
  CWebSocketHandshake handshake;
  handshake.Reset();
  // The two spellings of x-a must merge in the order they came. The spaces around the Etag value
  // are trimmed but its quotes stay: only extension parameters lose theirs.
  std::string buffer = Answer(handshake.key(), "x-a: 1\r\nX-A: 2\r\nEtag:  \"v\" \r\n");
  ASSERT_EQ(handshake.ParseResponse(buffer, false), CWebSocketHandshake::kAccepted);
  std::string value;
  // A third spelling, used by neither header line.
  EXPECT_TRUE(handshake.GetHeader("X-a", &value));
  EXPECT_EQ(value, "1, 2");
  EXPECT_TRUE(handshake.GetHeader("ETAG", &value));
  EXPECT_EQ(value, "\"v\"");
  EXPECT_FALSE(handshake.GetHeader("Missing", &value));
}

TEST(CWebSocketHandshake, NegotiatesPerMessageDeflate) {
  // params is compared only where ok is true; the refused cases leave it at the defaults.
  struct Case {
    const char* header;
    bool ok;
    PerMessageDeflateParams params;
  };
  // An empty {} expects no takeover flags and both windows at 15. The sizes are tried at their
  // edges: 8 is fine for the server's window but not for the client's, 16 is above the range, and
  // 010 has a leading zero. An item may appear once under either name, so the pair of both names
  // fails like the repeated one.
  const Case cases[] = {
      {"permessage-deflate", true, {}},
      {"permessage-deflate; client_max_window_bits=10", true, {false, false, 15, 10}},
      {"permessage-deflate;server_max_window_bits=8 ; server_no_context_takeover",
       true,
       {true, false, 8, 15}},
      {"permessage-deflate; client_no_context_takeover; client_max_window_bits=\"9\"",
       true,
       {false, true, 15, 9}},
      {"permessage-deflate; client_max_window_bits=8", false, {}},
      {"permessage-deflate; server_max_window_bits=16", false, {}},
      {"permessage-deflate; server_max_window_bits", false, {}},
      {"permessage-deflate; server_max_window_bits=010", false, {}},
      {"permessage-deflate; server_no_context_takeover=1", false, {}},
      {"permessage-deflate; client_max_window_bits=9; client_max_window_bits=10", false, {}},
      {"permessage-deflate; foo", false, {}},
      {"permessage-deflate, permessage-deflate", false, {}},
      // The same extension under the name of its last draft.
      {"permessage-deflate-draft-18", true, {}},
      {"permessage-deflate-draft-18; server_no_context_takeover; client_max_window_bits=11",
       true,
       {true, false, 15, 11}},
      {"permessage-deflate-draft-18; server_max_window_bits=16", false, {}},
      {"permessage-deflate, permessage-deflate-draft-18", false, {}},
      {"permessage-deflate-draft-17", false, {}},
      {"x-webkit-deflate-frame", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    // A new object for each case, so no agreed parameters carry over.
    CWebSocketHandshake handshake;
    handshake.Reset();
    std::string buffer =
        Answer(handshake.key(), std::string("Sec-WebSocket-Extensions: ") + c.header + "\r\n");
    const int result = handshake.ParseResponse(buffer, true);
    if (!c.ok) {
      EXPECT_EQ(result, CWebSocketHandshake::kRefusedExtension);
      // In the cases with two items the first had already been agreed, so this also checks that
      // CheckUpgrade drops it again.
      EXPECT_FALSE(handshake.deflate().has_value());
      continue;
    }
    ASSERT_EQ(result, CWebSocketHandshake::kAccepted);
    // ASSERT leaves the test here, before the empty optional would be dereferenced below.
    ASSERT_TRUE(handshake.deflate().has_value());
    const PerMessageDeflateParams& p = *handshake.deflate();
    EXPECT_EQ(p.server_no_context_takeover, c.params.server_no_context_takeover);
    EXPECT_EQ(p.client_no_context_takeover, c.params.client_no_context_takeover);
    EXPECT_EQ(p.server_max_window_bits, c.params.server_max_window_bits);
    EXPECT_EQ(p.client_max_window_bits, c.params.client_max_window_bits);
  }
  // A server may ignore the offer: without the extension header the handshake succeeds,
  // uncompressed.
  CWebSocketHandshake handshake;
  handshake.Reset();
  std::string buffer = Answer(handshake.key());
  ASSERT_EQ(handshake.ParseResponse(buffer, true), CWebSocketHandshake::kAccepted);
  EXPECT_FALSE(handshake.deflate().has_value());
}

// The opening handshake of a web socket client (RFC 6455, section 4.1) with
// the per-message deflate offer and its negotiation (RFC 7692): builds the
// upgrade request with a fresh random key, and checks the server's answer
// (status 101, Upgrade, Connection, Sec-WebSocket-Accept, no subprotocol,
// extensions). The offer names the extension as RFC 7692 does and, after it,
// as servers that follow its draft 18 do ("permessage-deflate-draft-18");
// either name is accepted in the answer.
//
// Threading: used on one thread; the static helpers are pure.
#pragma once

#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// What per-message deflate the server agreed to.
struct PerMessageDeflateParams {
  bool server_no_context_takeover = false;
  bool client_no_context_takeover = false;
  int server_max_window_bits = 15;  // the server compresses with at most this window
  int client_max_window_bits = 15;  // we may compress with at most this window
};

class CWebSocketHandshake {
 public:
  struct Request {
    std::string host;
    std::string path;
    std::string user_agent;
    std::string cookie;
    std::string authorization;
    std::vector<std::pair<std::string, std::string>> extra_headers;
    bool offer_deflate = false;
    std::string accept = "application/x-protobuf";  // the Accept header's value
  };

  // ParseResponse results besides a refusal reason.
  static constexpr int kIncomplete = -1;
  static constexpr int kAccepted = 0;
  // Refusal reasons other than a status code: an answer that is no valid
  // upgrade, a header block that grows too long, a failed extension
  // negotiation. They share their numbers with the matching close codes.
  static constexpr int kRefusedProtocol = 1002;
  static constexpr int kRefusedTooLong = 1009;
  static constexpr int kRefusedExtension = 1010;
  static constexpr size_t kMaxResponseHeaderSize = 64 * 1024;

  // Starts a handshake with a new random key; the previous answer is forgotten.
  void Reset();
  // The upgrade request for the current key, dated now.
  std::string BuildRequest(const Request& request, std::time_t now) const;

  // Reads the answer at the front of buffer. kIncomplete while its header
  // block has not all arrived (the buffer is left as it is); otherwise the
  // header block is removed from the buffer and the result is kAccepted or
  // the reason of the refusal: the status code (100 to 599) of an answer
  // other than 101, or one of the kRefused values (a status line without such
  // a code is kRefusedProtocol). offered_deflate tells whether the request
  // offered compression.
  int ParseResponse(std::string& buffer, bool offered_deflate);

  int status_code() const { return status_code_; }
  // A header of the answer; names compare without case. Repeated headers
  // come as one value joined by ", ".
  bool GetHeader(const std::string& name, std::string* value) const;
  // Set when the answer accepted the deflate offer.
  const std::optional<PerMessageDeflateParams>& deflate() const { return deflate_; }
  // The negotiated extension, as a log text ("" when none).
  const std::string& accepted_extensions() const { return accepted_; }
  const std::string& key() const { return key_; }

  // The Sec-WebSocket-Accept value that proves a server read key.
  static std::string AcceptFor(const std::string& key);
  // The request path without its query, which may carry an access token.
  static std::string PathForLog(const std::string& path);
  // The deflate offer of the request.
  static const char* DeflateOffer();

  // Negotiation on the answer's Sec-WebSocket-Extensions value: 0 when every
  // item is acceptable (params set when permessage-deflate was agreed, and
  // its text appended to accepted), -1 when the answer must be refused.
  static int ValidateExtensions(const std::string& value, bool offered_deflate, std::string& accepted,
                                std::optional<PerMessageDeflateParams>* params);
  // One permessage-deflate item: 0 and params when acceptable, else -1.
  static int ValidatePerMessageDeflateExtension(const std::string& name,
                                                const std::map<std::string, std::string>& parameters,
                                                std::string& accepted, PerMessageDeflateParams* params);

 private:
  struct CaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };

  int CheckUpgrade(bool offered_deflate);

  std::string key_;
  int status_code_ = 0;
  std::map<std::string, std::string, CaseInsensitiveLess> headers_;
  std::optional<PerMessageDeflateParams> deflate_;
  std::string accepted_;
};

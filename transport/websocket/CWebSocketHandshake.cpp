/*
 * Builds the upgrade request of a web socket client and judges the server's answer. Reset picks
 * the random key, BuildRequest sends it, and ParseResponse later checks the answer against the
 * same key, so the three belong in that order. ParseResponse is called again as bytes arrive; once
 * the header block is complete it cuts it off the buffer, reads the status line, gathers the
 * headers and hands over to CheckUpgrade. An extension header then passes through
 * ValidateExtensions, which splits it into items and parameters, and
 * ValidatePerMessageDeflateExtension, which judges one item. The outcome stays in the object until
 * the next complete answer or Reset.
 */
#include "transport/websocket/CWebSocketHandshake.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "base/QvTracerClient.h"
#include "transport/websocket/CQuorvelUtil.h"

namespace {

// Fixed by RFC 6455: client and server must hash the same text, so any change here makes every
// correct answer fail the accept check.
constexpr char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
// Per-message deflate by the name of RFC 7692 and by the name servers that
// followed its last draft know it by; the same extension either way.
constexpr char kDeflateName[] = "permessage-deflate";
// DeflateOffer spells both names out in its own literal, so a change to either constant has to be
// made there too.
constexpr char kDraftDeflateName[] = "permessage-deflate-draft-18";

// Every started group of 3 bytes gives 4 characters: the 16-byte nonce gives 24, a 20-byte SHA-1
// digest 28. EVP_EncodeBlock also writes a closing NUL, which falls on the string's own
// terminator.
std::string Base64(const unsigned char* data, size_t length) {
  std::string out(4 * ((length + 2) / 3), '\0');
  const int written =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(length));
  out.resize(static_cast<size_t>(written));
  return out;
}

// The HTTP date, in English whatever the process's locale.
std::string HttpDate(std::time_t now) {
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm tm{};
  gmtime_r(&now, &tm);
  // With a four-digit year the text takes 29 characters and the NUL.
  char text[40];
  std::snprintf(text, sizeof(text), "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday], tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return text;
}

bool EqualsNoCase(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

// True when the comma-separated list holds token, compared without case.
bool ListHasToken(const std::string& list, const char* token) {
  std::vector<std::string> items;
  CQuorvelUtil::SplitString(list, ",", items);
  for (const std::string& item : items) {
    // The trim matters because lists are usually written with a space after the comma:
    // "keep-alive, Upgrade" splits into "keep-alive" and " Upgrade".
    if (EqualsNoCase(CQuorvelUtil::TrimString(item), token)) return true;
  }
  return false;
}

// The code of a status line "HTTP/1.x NNN reason", or -1. A code outside
// 100 to 599 is no HTTP status: "000" must not read as a code at all, let
// alone as 0, which is what an accepted answer returns.
int ParseStatusCode(const std::string& line) {
  // The length test comes first because the others index up to line[11]. Position 7 is the minor
  // version, 9 to 11 the code, and 12, if present, must be a space, so "HTTP/1.1 1010" is refused
  // while a line ending right after the code passes.
  if (line.size() < 12 || line.compare(0, 7, "HTTP/1.") != 0 || (line[7] != '0' && line[7] != '1') ||
      line[8] != ' ' || line[9] < '1' || line[9] > '5' || (line.size() > 12 && line[12] != ' ')) {
    return -1;
  }
  int code = 0;
  for (size_t i = 9; i < 12; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return -1;
    code = code * 10 + (line[i] - '0');
  }
  return code;
}

// A window size: decimal 8 to 15 without sign or leading zero, else -1.
int ParseWindowBits(const std::string& value) {
  // An empty value comes from a parameter given without "=". Two digits at most also keep the sum
  // below from overflowing.
  if (value.empty() || value.size() > 2 || value[0] == '0') return -1;
  int bits = 0;
  for (char c : value) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return -1;
    bits = bits * 10 + (c - '0');
  }
  return bits >= 8 && bits <= 15 ? bits : -1;
}

}  // namespace

// Orders headers_, so a lookup of "Upgrade" finds a header the server sent as "upgrade".
bool CWebSocketHandshake::CaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

// Must run before BuildRequest, and not between the request and its answer: the accept check uses
// whatever key_ holds at that time.
void CWebSocketHandshake::Reset() {
  unsigned char nonce[16];
  if (RAND_bytes(nonce, sizeof(nonce)) != 1) {
    // The key only has to be unpredictable to caches, not secret.
    QV_LOG_WARN("RAND_bytes failed, using a weaker nonce");
    for (unsigned char& byte : nonce) byte = static_cast<unsigned char>(std::rand());
  }
  key_ = Base64(nonce, sizeof(nonce));
  status_code_ = 0;
  headers_.clear();
  deflate_.reset();
  accepted_.clear();
}

// client_max_window_bits without a value lets the server name a limit for our window; the answer's
// number is then checked in ValidatePerMessageDeflateExtension.
const char* CWebSocketHandshake::DeflateOffer() {
  // In order of preference: the RFC's name first.
  return "permessage-deflate; client_max_window_bits, permessage-deflate-draft-18";
}

std::string CWebSocketHandshake::BuildRequest(const Request& request, std::time_t now) const {
  std::string text;
  text.reserve(512);
  auto line = [&text](const std::string& a, const std::string& b = std::string()) {
    text.append(a).append(b).append("\r\n");
  };
  line("GET " + request.path + " HTTP/1.1");
  line("Host: ", request.host);
  line("Date: ", HttpDate(now));
  line("Upgrade: WebSocket");
  line("User-Agent: ", request.user_agent);
  // Empty optional values leave the header out altogether instead of sending it blank.
  if (!request.cookie.empty()) line("Cookie: ", request.cookie);
  if (!request.authorization.empty()) line("Authorization: ", request.authorization);
  // The value follows the colon without a space, so {"X-One", "1"} goes out as "X-One:1".
  for (const auto& [name, value] : request.extra_headers) line(name + ":", value);
  line("Connection: Upgrade");
  line("Sec-WebSocket-Key: ", key_);
  line("Sec-WebSocket-Version: 13");
  // The caller must pass this same flag to ParseResponse as offered_deflate; otherwise an
  // extension the server rightly agreed to is refused.
  if (request.offer_deflate) line("Sec-WebSocket-Extensions: ", DeflateOffer());
  line("Accept: ", request.accept);
  // The empty line ends the header block; without it the server would keep waiting for more
  // headers.
  line("");
  return text;
}

// Hashes the key as its base64 text, not the 16 bytes behind it.
std::string CWebSocketHandshake::AcceptFor(const std::string& key) {
  const std::string text = key + kAcceptGuid;
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return Base64(digest, sizeof(digest));
}

std::string CWebSocketHandshake::PathForLog(const std::string& path) {
  // Without a "?" find gives npos, and substr then returns the whole path.
  return path.substr(0, path.find('?'));
}

int CWebSocketHandshake::ParseResponse(std::string& buffer, bool offered_deflate) {
  const size_t end = buffer.find("\r\n\r\n");
  if (end == std::string::npos) {
    // The limit is tested only while the end is missing: 65536 bytes still wait, 65537 give up.
    // Both returns leave the buffer and the results of an earlier answer untouched.
    if (buffer.size() <= kMaxResponseHeaderSize) return kIncomplete;
    QV_LOG_ERROR("no end of the answer's headers in %zu bytes", buffer.size());
    return kRefusedTooLong;
  }
  const std::string block = buffer.substr(0, end);
  // The 4 extra bytes are the blank line's "\r\n\r\n". Whatever follows already belongs to the web
  // socket frames and must stay in the buffer.
  buffer.erase(0, end + 4);
  // key_ is not cleared with the rest, since CheckUpgrade still needs it.
  status_code_ = 0;
  headers_.clear();
  deflate_.reset();
  accepted_.clear();

  std::vector<std::string> lines;
  CQuorvelUtil::SplitString(block, "\r\n", lines);
  const std::string status_line = lines.empty() ? std::string() : lines[0];
  const int code = ParseStatusCode(status_line);
  if (code < 0) {
    QV_LOG_ERROR("error code %s", status_line.c_str());
    return kRefusedProtocol;
  }
  // Stored before the test for 101, so status_code() also tells the status of a refused answer. It
  // stays 101 when CheckUpgrade refuses later.
  status_code_ = code;
  if (code != 101) {
    QV_LOG_ERROR("error code %s", status_line.c_str());
    // Codes run from 100 to 599 and so cannot collide with kAccepted or the kRefused values. The
    // headers of such an answer are not read, so GetHeader finds none.
    return code;
  }
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t colon = lines[i].find(':');
    // A line without a colon is skipped and does not fail the handshake.
    if (colon == std::string::npos) continue;
    const std::string name = lines[i].substr(0, colon);
    const std::string value = CQuorvelUtil::TrimString(lines[i].substr(colon + 1));
    // emplace keeps the first entry when the name is already there, so "x-a: 1" and "X-A: 2"
    // become "1, 2". A repeated Connection still works as a token list, but a repeated Upgrade
    // becomes "websocket, websocket" and fails its comparison.
    auto [it, inserted] = headers_.emplace(name, value);
    if (!inserted) it->second.append(", ").append(value);
  }
  return CheckUpgrade(offered_deflate);
}

// The checks run in order and the first failure decides the result. Relies on ParseResponse having
// cleared deflate_ and accepted_.
int CWebSocketHandshake::CheckUpgrade(bool offered_deflate) {
  std::string upgrade, connection, accept;
  if (!GetHeader("Upgrade", &upgrade) || !EqualsNoCase(upgrade, "websocket")) {
    QV_LOG_ERROR("Upgrade=%s", upgrade.c_str());
    return kRefusedProtocol;
  }
  if (!GetHeader("Connection", &connection) || !ListHasToken(connection, "upgrade")) {
    QV_LOG_ERROR("Connection=%s", connection.c_str());
    return kRefusedProtocol;
  }
  // Compared exactly, because case carries meaning in base64.
  if (!GetHeader("Sec-WebSocket-Accept", &accept) || accept != AcceptFor(key_)) {
    QV_LOG_ERROR("wrong Sec-WebSocket-Accept=%s", accept.c_str());
    return kRefusedProtocol;
  }
  // The request names no subprotocol, so the answer may not pick one.
  std::string protocol;
  if (GetHeader("Sec-WebSocket-Protocol", &protocol)) {
    QV_LOG_ERROR("subprotocol not asked for: %s", protocol.c_str());
    return kRefusedProtocol;
  }
  std::string extensions;
  // No such header is a valid answer even after an offer: the connection then runs without
  // compression and deflate_ stays empty.
  if (GetHeader("Sec-WebSocket-Extensions", &extensions)) {
    if (ValidateExtensions(extensions, offered_deflate, accepted_, &deflate_) != 0) {
      // A first item may have been agreed before a second one failed, so its parameters must go.
      deflate_.reset();
      return kRefusedExtension;
    }
    QV_LOG_INFO("Sec-WebSocket-Extensions, response=%s, accepted=%s", extensions.c_str(), accepted_.c_str());
  }
  return kAccepted;
}

bool CWebSocketHandshake::GetHeader(const std::string& name, std::string* value) const {
  auto it = headers_.find(name);
  if (it == headers_.end()) {
    QV_LOG_INFO("not found key=%s", name.c_str());
    return false;
  }
  // value may be null when only the presence matters. On a miss it is left unchanged.
  if (value) *value = it->second;
  return true;
}

// params must come in empty, as a value in it counts as an item already agreed. On -1, accepted
// and params may still hold an earlier item.
int CWebSocketHandshake::ValidateExtensions(const std::string& value, bool offered_deflate,
                                            std::string& accepted,
                                            std::optional<PerMessageDeflateParams>* params) {
  std::vector<std::string> items;
  CQuorvelUtil::SplitString(value, ",", items);
  for (const std::string& raw_item : items) {
    std::vector<std::string> parts;
    CQuorvelUtil::SplitString(CQuorvelUtil::TrimString(raw_item), ";", parts);
    if (parts.empty()) continue;
    const std::string name = CQuorvelUtil::TrimString(parts[0]);
    // The server may only agree to what was offered, and to it once, by
    // either name: a second item would claim the same header bit.
    const bool deflate = name == kDeflateName || name == kDraftDeflateName;
    if (!deflate || !offered_deflate || params->has_value()) {
      QV_LOG_ERROR("extension not offered: %s", name.c_str());
      return -1;
    }
    std::map<std::string, std::string> parameters;
    for (size_t i = 1; i < parts.size(); ++i) {
      const std::string part = CQuorvelUtil::TrimString(parts[i]);
      const size_t equals = part.find('=');
      // Without "=" equals is npos, so the whole part becomes the key and the value stays empty.
      std::string key = CQuorvelUtil::TrimString(part.substr(0, equals));
      std::string val =
          equals == std::string::npos ? std::string() : CQuorvelUtil::TrimString(part.substr(equals + 1));
      // A value may be quoted: "9" in quotes is read as 9. The size test keeps a lone quote from
      // counting as both ends.
      if (val.size() >= 2 && val.front() == '"' && val.back() == '"') val = val.substr(1, val.size() - 2);
      if (!parameters.emplace(std::move(key), std::move(val)).second) {
        QV_LOG_ERROR("parameter named twice in %s", raw_item.c_str());
        return -1;
      }
    }
    PerMessageDeflateParams agreed;
    std::string text;
    if (ValidatePerMessageDeflateExtension(name, parameters, text, &agreed) != 0) return -1;
    if (!accepted.empty()) accepted.append(", ");
    accepted.append(text);
    params->emplace(agreed);
  }
  return 0;
}

int CWebSocketHandshake::ValidatePerMessageDeflateExtension(
    const std::string& name, const std::map<std::string, std::string>& parameters, std::string& accepted,
    PerMessageDeflateParams* params) {
  PerMessageDeflateParams agreed;
  // ok starts false, so an unknown parameter is refused like a bad value. accepted and params are
  // written only after every parameter has passed.
  for (const auto& [key, value] : parameters) {
    bool ok = false;
    if (key == "server_no_context_takeover") {
      ok = value.empty();
      agreed.server_no_context_takeover = true;
    } else if (key == "client_no_context_takeover") {
      ok = value.empty();
      agreed.client_no_context_takeover = true;
    } else if (key == "server_max_window_bits") {
      agreed.server_max_window_bits = ParseWindowBits(value);
      ok = agreed.server_max_window_bits > 0;
    } else if (key == "client_max_window_bits") {
      agreed.client_max_window_bits = ParseWindowBits(value);
      ok = agreed.client_max_window_bits > 0;
      // ParseWindowBits lets 8 through, since it is valid for the server's window, so the client's
      // has to be refused here.
      if (agreed.client_max_window_bits == 8) {
        // zlib makes no raw deflate stream with a 256-byte window, and a
        // larger one could refer back further than the server keeps.
        QV_LOG_ERROR("client_max_window_bits=8 cannot be honoured");
        ok = false;
      }
    }
    if (!ok) {
      QV_LOG_ERROR("refused parameter %s=%s", key.c_str(), value.c_str());
      return -1;
    }
  }
  accepted = name;
  if (agreed.server_no_context_takeover) accepted += "; server_no_context_takeover";
  if (agreed.client_no_context_takeover) accepted += "; client_no_context_takeover";
  // Both sizes are written even when the server named none: a bare "permessage-deflate" is logged
  // with 15 for each.
  accepted += "; server_max_window_bits=" + std::to_string(agreed.server_max_window_bits);
  accepted += "; client_max_window_bits=" + std::to_string(agreed.client_max_window_bits);
  *params = agreed;
  return 0;
}

/*
 * Extracts a user id and a token from the query of a sign-on address. fromUrl passes the query to
 * fromQuery, which has parseURLParams split and decode it and then checks both values with
 * isCookieValue. A pair that cannot be decoded is dropped alone; the whole answer fails only if
 * one of the two values is missing or unfit.
 */
#include "app/login/QVSSOLoginAnswer.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QUrl>

#include "base/QvTracerClient.h"
#include "model/records/QVString.h"

namespace {

// The text with its escapes decoded; none when an escape is broken or the
// bytes are not UTF-8.
std::optional<std::string> PercentDecoded(const std::string& text) {
  const std::string bytes = QVString::percentDecoded(text);
  // A broken escape gives the text back as it was; good ones shorten it.
  if (bytes == text && text.find('%') != std::string::npos) return std::nullopt;
  // Stateless makes a sequence cut off at the end count as an error instead of being held for a
  // next call.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  // The conversion runs only when the result becomes a QString, so this must come before hasError;
  // the text itself is not used further.
  const QString decoded = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  if (utf8.hasError()) return std::nullopt;
  return bytes;
}

// The pieces of text between the separators, empty ones included.
template <typename Visit>
void Split(const std::string& text, char separator, Visit visit) {
  // "a&&b" visits "a", "" and "b"; a separator at the end gives a last empty piece.
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    visit(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return;
    start = end + 1;
  }
}

}  // namespace

std::map<std::string, std::string> QVSSOLoginAnswer::parseURLParams(const std::string& query) {
  std::map<std::string, std::string> params;
  if (query.empty()) return params;
  Split(query, '&', [&params](const std::string& part) {
    const size_t equals = part.find('=');
    if (equals == std::string::npos) return;
    const size_t next = part.find('=', equals + 1);
    // For "a=b=c" equals is 1 and next is 3, so one character is taken from position 2: "b".
    const std::string raw = part.substr(equals + 1, next == std::string::npos ? std::string::npos : next - equals - 1);
    const std::optional<std::string> value = PercentDecoded(raw);
    // A repeated key whose later value cannot be decoded keeps the earlier value.
    if (value) params[part.substr(0, equals)] = *value;
  });
  return params;
}

bool QVSSOLoginAnswer::isCookieValue(const std::string& text) {
  if (text.empty()) return false;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // Values arrive here already decoded, so an escaped line break or ";" is caught too and cannot
    // break up the Cookie header.
    if (byte <= 0x20 || byte >= 0x7F || c == '"' || c == ',' || c == ';' || c == '\\') return false;
  }
  return true;
}

std::optional<QVSSOLoginAnswer> QVSSOLoginAnswer::fromQuery(const std::string& query) {
  const std::map<std::string, std::string> params = parseURLParams(query);
  const auto userId = params.find("c_user");
  const auto token = params.find("token");
  if (userId == params.end() || token == params.end()) return std::nullopt;
  if (!isCookieValue(userId->second) || !isCookieValue(token->second)) return std::nullopt;
  return QVSSOLoginAnswer{userId->second, token->second};
}

std::optional<QVSSOLoginAnswer> QVSSOLoginAnswer::fromUrl(const QUrl& url) {
  QV_LOG_INFO("url = %s", url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment).toUtf8().constData());
  // The query stays encoded so that a %26 inside a value is not taken for a separator; decoding
  // follows after the split.
  std::optional<QVSSOLoginAnswer> answer = fromQuery(url.query(QUrl::FullyEncoded).toStdString());
  if (!answer) QV_LOG_WARN("single sign-on answer without a usable user id and token: ignored");
  return answer;
}

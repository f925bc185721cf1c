/*
 * Turns JSON trees into compact text and back, makes random ids and undoes percent encoding. Both
 * parsing methods use the same strict reader and differ only in whether the top value must be an
 * object or array.
 */
#include "model/records/QVString.h"

#include <json/reader.h>
#include <json/writer.h>
#include <uuid/uuid.h>

#include <memory>

namespace {

// Compact and UTF-8 as it stands, without escaping non-ASCII characters.
const Json::StreamWriterBuilder& CompactWriter() {
  static const Json::StreamWriterBuilder builder = [] {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return b;
  }();
  return builder;
}

bool Parse(const std::string& text, bool container_root, Json::Value* value) {
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  // Has to follow strictMode(), which sets strictRoot itself.
  builder["strictRoot"] = container_root;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  // Parsing into a local tree leaves *value untouched when the text fails halfway.
  Json::Value parsed;
  // Nesting deeper than the reader's stack limit is thrown, not failed.
  try {
    if (!reader->parse(text.data(), text.data() + text.size(), &parsed, nullptr)) return false;
  } catch (const Json::Exception&) {
    return false;
  }
  *value = std::move(parsed);
  return true;
}

}  // namespace

std::optional<std::string> QVString::stringWithJsonObj(const Json::Value& value) {
  if (!value.isObject() && !value.isArray()) return std::nullopt;
  return Json::writeString(CompactWriter(), value);
}

std::optional<Json::Value> QVString::jsonObj(const std::string& text) {
  Json::Value value;
  if (!Parse(text, true, &value)) return std::nullopt;
  return value;
}

bool QVString::parseJson(const std::string& text, Json::Value* value) { return Parse(text, false, value); }

std::string QVString::GUID() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  // 36 characters and the closing zero.
  char text[37];
  uuid_unparse_upper(uuid, text);
  return text;
}

std::string QVString::percentDecoded(const std::string& text) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // The low digit is read only after the high one proved valid, which also means i + 2 is in
    // range. "%41" gives 4 * 16 + 1 = 65, an "A".
    const int high = i + 2 < text.size() ? digit(text[i + 1]) : -1;
    const int low = high < 0 ? -1 : digit(text[i + 2]);
    // One bad escape gives up the whole decoding: "%41%4" comes back unchanged, not as "A%4".
    if (low < 0) return text;
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

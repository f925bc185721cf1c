#include "records/QVString.h"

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
  builder["strictRoot"] = container_root;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value parsed;
  if (!reader->parse(text.data(), text.data() + text.size(), &parsed, nullptr)) return false;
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
  char text[37];
  uuid_unparse_upper(uuid, text);
  return text;
}

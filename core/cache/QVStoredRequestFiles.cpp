/*
 * Reads each stored request in two forms, as parsed JSON and as a protobuf message, and collects
 * the names from both in one set. Both walks recurse into nested values and end in AddName. They
 * do not test whether a text is a path, so the set can also hold words that name no file.
 */
#include "core/cache/QVStoredRequestFiles.h"

#include <boost/filesystem/path.hpp>

#include <json/json.h>

#include <vector>

#include "boarddef.pb.h"
#include "core/request/QVLocalRequests.h"

namespace {

// "/tmp/a.png" adds "a.png", and a plain "hello" adds "hello". The checks drop empty text and the
// dot names, which stand for folders.
void AddName(const std::string& text, std::set<std::string>& names) {
  const std::string name = boost::filesystem::path(text).filename().string();
  if (!name.empty() && name != "." && name != "..") names.insert(name);
}

// Iterating over an object yields its values, so member keys add no names; numbers, booleans and
// null add none either.
void AddJsonNames(const Json::Value& value, std::set<std::string>& names) {
  if (value.isString()) return AddName(value.asString(), names);
  if (value.isArray() || value.isObject()) {
    for (const Json::Value& member : value) AddJsonNames(member, names);
  }
}

void AddMessageNames(const google::protobuf::Message& message, std::set<std::string>& names) {
  using google::protobuf::FieldDescriptor;
  const google::protobuf::Reflection* reflection = message.GetReflection();
  std::vector<const FieldDescriptor*> fields;
  // Lists set fields only. Visiting unset ones too would recurse without end in a message type
  // that contains itself.
  reflection->ListFields(message, &fields);
  for (const FieldDescriptor* field : fields) {
    // Bytes hold data, not names.
    if (field->type() == FieldDescriptor::TYPE_BYTES ||
        (field->cpp_type() != FieldDescriptor::CPPTYPE_STRING &&
         field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE)) {
      continue;
    }
    const bool message_field = field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE;
    const int count = field->is_repeated() ? reflection->FieldSize(message, field) : 1;
    for (int i = 0; i < count; ++i) {
      if (message_field) {
        AddMessageNames(field->is_repeated() ? reflection->GetRepeatedMessage(message, field, i)
                                             : reflection->GetMessage(message, field),
                        names);
      } else {
        AddName(field->is_repeated() ? reflection->GetRepeatedString(message, field, i)
                                     : reflection->GetString(message, field),
                names);
      }
    }
  }
}

}  // namespace

void QVStoredRequestFiles::AddNames(const CacheObject& offline, std::set<std::string>& names) {
  for (const LocalRequest& stored : offline.local_requests()) {
    JsonValuePtr request;
    // A request that does not parse is skipped here, but the message built from it is still read
    // below.
    if (qvkit::ParseLocalRequest(stored, request)) AddJsonNames(*request, names);
    AddMessageNames(stored.client_request(), names);
  }
}

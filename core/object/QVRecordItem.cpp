/*
 * Reads an item's sequence, revision and client uuid out of the record that GetRecord finds at
 * that moment, so a value is as current as the call.
 */
#include "core/object/QVRecordItem.h"

#include <google/protobuf/message.h>

#include "core/reflection/CCacheProto.h"

uint64_t QVRecordItem::GetSequence() {
  const google::protobuf::Message* record = GetRecord();
  return record ? CCacheProto::GetUInt64Field(*record, "sequence") : 0;
}

uint64_t QVRecordItem::GetRevision() {
  const google::protobuf::Message* record = GetRecord();
  return record ? CCacheProto::GetUInt64Field(*record, "revision") : 0;
}

const std::string& QVRecordItem::GetClientUuid() {
  const google::protobuf::Message* record = GetRecord();
  // Overwrites the string that earlier calls returned by reference.
  client_uuid_ = record ? CCacheProto::GetStringField(*record, "client_uuid") : std::string();
  return client_uuid_;
}

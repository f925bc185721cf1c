#include "core/board/CQVContentMerge.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/reflection/CCacheProto.h"
#include "core/reflection/CCacheProtoFields.h"

using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

namespace {

// The record's key fields: a uint64 `sequence` and a string `client_uuid`,
// each null when the type has none.
struct KeyFields {
  explicit KeyFields(const google::protobuf::Descriptor* type) {
    sequence = type->FindFieldByName("sequence");
    if (sequence && (sequence->is_repeated() || sequence->cpp_type() != FieldDescriptor::CPPTYPE_UINT64)) {
      sequence = nullptr;
    }
    client_uuid = type->FindFieldByName("client_uuid");
    if (client_uuid && (client_uuid->is_repeated() || client_uuid->cpp_type() != FieldDescriptor::CPPTYPE_STRING)) {
      client_uuid = nullptr;
    }
  }
  bool Keyed() const { return sequence || client_uuid; }
  uint64_t Sequence(const Message& record) const {
    return sequence ? record.GetReflection()->GetUInt64(record, sequence) : 0;
  }
  std::string ClientUuid(const Message& record) const {
    return client_uuid ? record.GetReflection()->GetString(record, client_uuid) : std::string();
  }

  const FieldDescriptor* sequence;
  const FieldDescriptor* client_uuid;
};

// The target's record of the change record's key: by sequence when the
// change names one, else (or when no record has that sequence) by client uuid.
Message* FindByKey(const KeyFields& keys, const Message& record, Message* target, const FieldDescriptor* field) {
  const Reflection* reflection = target->GetReflection();
  const int size = reflection->FieldSize(*target, field);
  const uint64_t sequence = keys.Sequence(record);
  if (sequence != 0) {
    for (int i = 0; i < size; ++i) {
      Message* candidate = reflection->MutableRepeatedMessage(target, field, i);
      if (keys.Sequence(*candidate) == sequence) return candidate;
    }
  }
  const std::string client_uuid = keys.ClientUuid(record);
  if (client_uuid.empty()) return nullptr;
  for (int i = 0; i < size; ++i) {
    Message* candidate = reflection->MutableRepeatedMessage(target, field, i);
    if (keys.ClientUuid(*candidate) == client_uuid) return candidate;
  }
  return nullptr;
}

void MergeRecords(const Message& change, Message* target, const FieldDescriptor* field) {
  const Reflection* from = change.GetReflection();
  const Reflection* to = target->GetReflection();
  const KeyFields keys(field->message_type());
  for (int i = 0; i < from->FieldSize(change, field); ++i) {
    const Message& record = from->GetRepeatedMessage(change, field, i);
    Message* match = keys.Keyed() ? FindByKey(keys, record, target, field) : nullptr;
    if (match) {
      CQVContentMerge::MergeByKey(record, match);
    } else {
      to->AddMessage(target, field)->CopyFrom(record);
    }
  }
}

// Repeated plain values (ids of elements) gain the values they lack; a value
// already listed is not listed twice.
void MergeValues(const Message& change, Message* target, const FieldDescriptor* field) {
  const Reflection* from = change.GetReflection();
  const Reflection* to = target->GetReflection();
  auto append_missing = [&](auto get, auto add) {
    for (int i = 0; i < from->FieldSize(change, field); ++i) {
      const auto value = (from->*get)(change, field, i);
      bool listed = false;
      for (int j = 0; j < to->FieldSize(*target, field) && !listed; ++j) listed = (to->*get)(*target, field, j) == value;
      if (!listed) (to->*add)(target, field, value);
    }
  };
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32: return append_missing(&Reflection::GetRepeatedInt32, &Reflection::AddInt32);
    case FieldDescriptor::CPPTYPE_INT64: return append_missing(&Reflection::GetRepeatedInt64, &Reflection::AddInt64);
    case FieldDescriptor::CPPTYPE_UINT32: return append_missing(&Reflection::GetRepeatedUInt32, &Reflection::AddUInt32);
    case FieldDescriptor::CPPTYPE_UINT64: return append_missing(&Reflection::GetRepeatedUInt64, &Reflection::AddUInt64);
    case FieldDescriptor::CPPTYPE_DOUBLE: return append_missing(&Reflection::GetRepeatedDouble, &Reflection::AddDouble);
    case FieldDescriptor::CPPTYPE_FLOAT: return append_missing(&Reflection::GetRepeatedFloat, &Reflection::AddFloat);
    case FieldDescriptor::CPPTYPE_BOOL: return append_missing(&Reflection::GetRepeatedBool, &Reflection::AddBool);
    case FieldDescriptor::CPPTYPE_ENUM:
      return append_missing(&Reflection::GetRepeatedEnumValue, &Reflection::AddEnumValue);
    case FieldDescriptor::CPPTYPE_STRING:
      return append_missing(&Reflection::GetRepeatedString, &Reflection::AddString);
    case FieldDescriptor::CPPTYPE_MESSAGE: return;
  }
}

// One field of the change merged into the target, as MergeByKey merges it.
void MergeField(const Message& change, Message* target, const FieldDescriptor* field) {
  if (field->name() == "revision") return;
  if (field->is_repeated()) {
    if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      MergeRecords(change, target, field);
    } else {
      MergeValues(change, target, field);
    }
  } else if (field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
    CQVContentMerge::MergeByKey(change.GetReflection()->GetMessage(change, field),
                                target->GetReflection()->MutableMessage(target, field));
  } else {
    CCacheProto::CopyField(change, target, field);
  }
}

bool FieldIsSet(const Message& message, const FieldDescriptor* field) {
  const Reflection* reflection = message.GetReflection();
  return field->is_repeated() ? reflection->FieldSize(message, field) > 0 : reflection->HasField(message, field);
}

// The field taken anew from the server, with every change's share merged over it.
void TakeAnew(const Message& server, const std::vector<const Message*>& changes, Message* current,
              const FieldDescriptor* field) {
  if (field->is_repeated()) {
    CCacheProto::CopyRepeatedField(server, current, field);
  } else if (server.GetReflection()->HasField(server, field)) {
    CCacheProto::CopyField(server, current, field);
  } else {
    current->GetReflection()->ClearField(current, field);
  }
  for (const Message* change : changes) {
    if (FieldIsSet(*change, field)) MergeField(*change, current, field);
  }
}

// Mends the records of a numbered list that the push names: each taken anew
// from the server, or placed where the server placed it. The current list is
// the server's records in the server's order (changes merged into some)
// followed by the records changes appended. False, with the list half mended,
// when a waiting change keys a record the push names or the push names a
// record without sequence: the list must then be taken anew whole.
bool MendPushedRecords(const Message& server, const Message& push, const std::vector<const Message*>& changes,
                       Message* current, const FieldDescriptor* field) {
  const KeyFields keys(field->message_type());
  const Reflection* rs = server.GetReflection();
  const Reflection* rd = current->GetReflection();
  std::set<uint64_t> pushed;
  for (int i = 0; i < push.GetReflection()->FieldSize(push, field); ++i) {
    const uint64_t sequence = keys.Sequence(push.GetReflection()->GetRepeatedMessage(push, field, i));
    if (sequence == 0) return false;
    pushed.insert(sequence);
  }
  std::set<uint64_t> changed_sequences;
  std::set<std::string> changed_uuids;
  for (const Message* change : changes) {
    for (int i = 0; i < change->GetReflection()->FieldSize(*change, field); ++i) {
      const Message& record = change->GetReflection()->GetRepeatedMessage(*change, field, i);
      changed_sequences.insert(keys.Sequence(record));
      changed_uuids.insert(keys.ClientUuid(record));
    }
  }
  changed_uuids.erase(std::string());
  // In ascending order the server's records before each one are in place
  // already, so its index in the server's list is its index here.
  for (uint64_t sequence : pushed) {
    const int at = CCacheProto::IndexBySequence(server, field, sequence);
    if (at < 0) continue;
    const Message& record = rs->GetRepeatedMessage(server, field, at);
    if (changed_sequences.count(sequence) != 0 || changed_uuids.count(keys.ClientUuid(record)) != 0) return false;
    const int size = rd->FieldSize(*current, field);
    if (at < size && keys.Sequence(rd->GetRepeatedMessage(*current, field, at)) == sequence) {
      Message* held = rd->MutableRepeatedMessage(current, field, at);
      if (changed_uuids.count(keys.ClientUuid(*held)) != 0) return false;
      held->CopyFrom(record);
      continue;
    }
    rd->AddMessage(current, field)->CopyFrom(record);
    for (int i = size; i > at; --i) rd->SwapElements(current, field, i - 1, i);
  }
  return true;
}

bool PushReplacesWhole(const Message& push) {
  const CCacheProtoFields& f = CCacheProtoFields::Of(push.GetDescriptor());
  const Reflection* reflection = push.GetReflection();
  return (f.is_deleted && reflection->GetBool(push, f.is_deleted)) ||
         (f.last_deletion_revision && reflection->HasField(push, f.last_deletion_revision));
}

}  // namespace

void CQVContentMerge::MergeByKey(const Message& change, Message* target) {
  if (!target || change.GetDescriptor() != target->GetDescriptor()) return;
  std::vector<const FieldDescriptor*> fields;
  change.GetReflection()->ListFields(change, &fields);
  for (const FieldDescriptor* field : fields) MergeField(change, target, field);
}

void CQVContentMerge::RemergeAfterPush(const Message& server, const Message& push,
                                       const std::vector<const Message*>& changes, Message* current) {
  if (!current || server.GetDescriptor() != current->GetDescriptor() ||
      push.GetDescriptor() != server.GetDescriptor()) {
    return;
  }
  if (PushReplacesWhole(push)) {
    current->CopyFrom(server);
    for (const Message* change : changes) MergeByKey(*change, current);
    return;
  }
  const CCacheProtoFields& f = CCacheProtoFields::Of(server.GetDescriptor());
  const google::protobuf::Descriptor* type = server.GetDescriptor();
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    const bool keyed = std::find(f.keyed_lists.begin(), f.keyed_lists.end(), field) != f.keyed_lists.end();
    if (keyed && !FieldIsSet(push, field)) continue;
    if (keyed && MendPushedRecords(server, push, changes, current, field)) continue;
    TakeAnew(server, changes, current, field);
  }
  const Reflection* reflection = current->GetReflection();
  reflection->MutableUnknownFields(current)->Clear();
  reflection->MutableUnknownFields(current)->MergeFrom(server.GetReflection()->GetUnknownFields(server));
}

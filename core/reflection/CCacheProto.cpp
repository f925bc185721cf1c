/*
 * Merges revisioned protobuf messages and reads their fields through reflection. The descriptor of
 * a message selects a CCacheProtoFields table whose null entries stand for fields the type lacks,
 * so one code path serves types with different bookkeeping fields. Merge decides by revision
 * whether to ignore, replace or combine, and recurses into nested messages and keyed lists. After
 * a push, Remerge first puts the server's values back where the push touched, then lays the
 * changes over them with forced merges. Both rely on keyed lists being sorted by ascending nonzero
 * sequence, with elements of sequence 0 at the end.
 */
#include "core/reflection/CCacheProto.h"

#include <iostream>
#include <memory>
#include <set>
#include <string_view>

#include "core/reflection/CCacheProtoFields.h"

namespace qvcacheproto {

using google::protobuf::Reflection;

const std::string& TypeName(const Message& message) {
  return message.GetDescriptor()->name();
}

const CCacheProtoFields& FieldsOf(const Message& message) {
  return CCacheProtoFields::Of(message.GetDescriptor());
}

// The table of the field's message type, for singular and repeated fields alike. A scalar field
// gives null, which callers take to mean that the values carry no revision or sequence of their
// own.
const CCacheProtoFields* ElementFields(const FieldDescriptor* field) {
  return field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE ? &CCacheProtoFields::Of(field->message_type())
                                                               : nullptr;
}

// A null field counts as absent. The field must be singular, because HasField does not accept
// repeated fields.
bool Has(const Message& message, const FieldDescriptor* field) {
  return field && message.GetReflection()->HasField(message, field);
}

// A missing field, an unset field and a stored 0 all read as 0, so callers for whom absence
// matters ask Has first.
uint64_t U64(const Message& message, const FieldDescriptor* field) {
  return field ? message.GetReflection()->GetUInt64(message, field) : 0;
}

void SetU64(Message* message, const FieldDescriptor* field, uint64_t value) {
  if (field) message->GetReflection()->SetUInt64(message, field, value);
}

bool Flag(const Message& message, const FieldDescriptor* field) {
  return field && message.GetReflection()->GetBool(message, field);
}

int Size(const Message& message, const FieldDescriptor* list) {
  return message.GetReflection()->FieldSize(message, list);
}

const Message& Element(const Message& message, const FieldDescriptor* list, int index) {
  return message.GetReflection()->GetRepeatedMessage(message, list, index);
}

// Binary search that gives the index of the element, or -1. The tail of zeros is cut off first,
// since it would break the ascending order. With sequences 3, 7, 9, 0, 0 the upper bound moves
// from 4 to 2, and a search for 7 hits index 1 at once. A search for 0 never matches.
int FindBySequence(const Message& message, const FieldDescriptor* list, const FieldDescriptor* sequence,
                   uint64_t wanted) {
  int high = Size(message, list) - 1;
  while (high >= 0 && U64(Element(message, list, high), sequence) == 0) --high;
  int low = 0;
  while (low <= high) {
    // Written as an offset from low so that the sum of two large indexes cannot overflow.
    int middle = low + (high - low) / 2;
    uint64_t found = U64(Element(message, list, middle), sequence);
    if (found < wanted) {
      low = middle + 1;
    } else if (found > wanted) {
      high = middle - 1;
    } else {
      return middle;
    }
  }
  return -1;
}

// Both messages must have the same descriptor, because one field descriptor is used with the
// reflection of each. The index must be within the list of src.
void AppendElement(const Message& src, Message* dst, const FieldDescriptor* field, int index) {
  const Reflection* rs = src.GetReflection();
  const Reflection* rd = dst->GetReflection();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      rd->AddInt32(dst, field, rs->GetRepeatedInt32(src, field, index));
      break;
    case FieldDescriptor::CPPTYPE_INT64:
      rd->AddInt64(dst, field, rs->GetRepeatedInt64(src, field, index));
      break;
    case FieldDescriptor::CPPTYPE_UINT32:
      rd->AddUInt32(dst, field, rs->GetRepeatedUInt32(src, field, index));
      break;
    case FieldDescriptor::CPPTYPE_UINT64:
      rd->AddUInt64(dst, field, rs->GetRepeatedUInt64(src, field, index));
      break;
    case FieldDescriptor::CPPTYPE_DOUBLE:
      rd->AddDouble(dst, field, rs->GetRepeatedDouble(src, field, index));
      break;
    case FieldDescriptor::CPPTYPE_FLOAT:
      rd->AddFloat(dst, field, rs->GetRepeatedFloat(src, field, index));
      break;
    case FieldDescriptor::CPPTYPE_BOOL:
      rd->AddBool(dst, field, rs->GetRepeatedBool(src, field, index));
      break;
    case FieldDescriptor::CPPTYPE_ENUM:
      // Enums travel as plain numbers, so a value without a name in the enum does not need a
      // descriptor to be copied.
      rd->AddEnumValue(dst, field, rs->GetRepeatedEnumValue(src, field, index));
      break;
    case FieldDescriptor::CPPTYPE_STRING:
      rd->AddString(dst, field, rs->GetRepeatedString(src, field, index));
      break;
    case FieldDescriptor::CPPTYPE_MESSAGE:
      rd->AddMessage(dst, field)->CopyFrom(rs->GetRepeatedMessage(src, field, index));
      break;
  }
}

}  // namespace qvcacheproto

namespace {

using namespace qvcacheproto;

// Appends a new element and moves it to its place: after every acknowledged
// element of a smaller sequence and before the locally created elements of
// sequence 0. An element of sequence 0 stays last.
Message* InsertBySequence(Message* message, const FieldDescriptor* list, const FieldDescriptor* sequence,
                          uint64_t value) {
  const Reflection* reflection = message->GetReflection();
  // Reflection can only add at the end, so the element starts there and is swapped forward.
  // Inserting 5 into 3, 7, 0 passes the 0 and the 7 and stops behind the 3, giving 3, 5, 7, 0.
  reflection->AddMessage(message, list);
  int at = reflection->FieldSize(*message, list) - 1;
  if (value != 0) {
    while (at > 0) {
      // Only the neighbour is read. The new element is still empty and its place is judged by the
      // value argument alone.
      uint64_t before = U64(Element(*message, list, at - 1), sequence);
      if (before != 0 && before < value) break;
      reflection->SwapElements(message, list, at - 1, at);
      --at;
    }
  }
  // The caller must fill in the sequence before the list is searched again: until then the element
  // reads as 0, and a 0 among the acknowledged elements misleads FindBySequence.
  return reflection->MutableRepeatedMessage(message, list, at);
}

// ---- Merge ----

void Merge(const Message* src, Message* dst, bool force) {
  if (!src) return CCacheProto::Log("CCacheProto::MergeRevisionedData, empty src");
  if (!dst) return CCacheProto::Log("CCacheProto::MergeRevisionedData, empty dst");
  // Descriptors are compared by identity, not by name. All the field descriptors used below come
  // from src and are applied to dst, which is valid only when both share one descriptor.
  if (src->GetDescriptor() != dst->GetDescriptor()) {
    return CCacheProto::Log("CCacheProto::MergeRevisionedData, src " + TypeName(*src) +
                            " not match with dst " + TypeName(*dst));
  }
  const CCacheProtoFields& f = FieldsOf(*src);
  // The forced merge also needs `revision`: it sets it below.
  if (!f.revision) {
    return CCacheProto::Log("CCacheProto::MergeRevisionedData, message without revision, name=" +
                            TypeName(*src));
  }
  const uint64_t src_revision = U64(*src, f.revision);
  const uint64_t dst_revision = U64(*dst, f.revision);
  if (!force) {
    // An equal revision is also ignored, and nothing nested is looked at. A src without a revision
    // reads as 0 and so never gets past this line unless forced.
    if (src_revision <= dst_revision) return;
    // A gap in the revision chain is only logged; the merge still goes on.
    if (Has(*src, f.previous_revision) && U64(*src, f.previous_revision) != dst_revision) {
      CCacheProto::Log("CCacheProto::MergeRevisionedData, src.previous_revision=" +
                       std::to_string(U64(*src, f.previous_revision)) +
                       "!=dst.revision=" + std::to_string(dst_revision) + ", name=" + TypeName(*src));
    }
  }
  // When the deletion happened at or after the state dst holds, dst may contain things that are
  // gone, so it is replaced rather than combined. With dst at revision 10, a last deletion at 12
  // replaces it, while one at 8 goes on to the field merge. This holds for forced merges too.
  if (Has(*src, f.last_deletion_revision) && U64(*src, f.last_deletion_revision) >= dst_revision) {
    return dst->CopyFrom(*src);
  }
  CCacheProto::CopyField(*src, dst, f.id);
  CCacheProto::CopyField(*src, dst, f.session_key);
  // A deleted message replaces dst completely, the flag included; content that src does not carry
  // disappears from dst.
  if (Flag(*src, f.is_deleted)) return dst->CopyFrom(*src);
  // These fields follow the revision and are copied before the gate is worked out, so they arrive
  // even when the plain fields are held back. CopyField skips those that are null or unset.
  for (const FieldDescriptor* field :
       {f.is_deleted, f.last_deletion_revision, f.sequence, f.client_uuid, f.created_time, f.updated_time}) {
    CCacheProto::CopyField(*src, dst, field);
  }
  // The gate covers only fields without revisions of their own. If src has revision 6 and local
  // revision 2, and dst has 5 and 2, the plain fields of dst stay, its revision becomes 6, and
  // nested messages are still merged by their own revisions.
  bool gate = true;
  if (!force && f.local_revision) {
    // The comparison must come before the assignment below it, which makes both sides equal. An
    // absent local revision in src closes the gate.
    gate = Has(*src, f.local_revision) && U64(*src, f.local_revision) > U64(*dst, f.local_revision);
    if (gate) SetU64(dst, f.local_revision, U64(*src, f.local_revision));
  }
  SetU64(dst, f.revision, src_revision);

  const Reflection* rs = src->GetReflection();
  const Reflection* rd = dst->GetReflection();
  for (const FieldDescriptor* field : f.merge_fields) {
    // An unset singular field means no change, not a clear. The repeated test comes first because
    // HasField is valid only for singular fields.
    if (!field->is_repeated() && !rs->HasField(*src, field)) continue;
    const CCacheProtoFields* e = ElementFields(field);
    if (e && (e->local_revision || e->revision)) {
      // Elements with a local revision are merged field by field through recursion; those with
      // only a revision are replaced whole when src is newer.
      const bool container = e->local_revision != nullptr;
      if (!field->is_repeated()) {
        const Message& from = rs->GetMessage(*src, field);
        if (container) {
          // MutableMessage creates the nested message when dst has none, and its revision then
          // starts from 0. In the branch below, a record is compared by revision even in a forced
          // merge, so force does not overwrite an equal or newer one.
          Merge(&from, rd->MutableMessage(dst, field), force);
        } else if (U64(rd->GetMessage(*dst, field), e->revision) < U64(from, e->revision)) {
          rd->MutableMessage(dst, field)->CopyFrom(from);
        }
        continue;
      }
      // Without a sequence there is no key to pair elements by, so the list in dst stays as it is.
      if (!e->sequence) {
        CCacheProto::Log("CCacheProto::MergeRevisionedData, message without sequence, name=" +
                         field->message_type()->name());
        continue;
      }
      for (int i = 0; i < rs->FieldSize(*src, field); ++i) {
        const Message& from = rs->GetRepeatedMessage(*src, field, i);
        const uint64_t sequence = U64(from, e->sequence);
        // Looked up afresh for each element, since an insertion shifts the indexes behind it.
        // Sequence 0 gives -1, so such an element is added rather than matched.
        const int at = FindBySequence(*dst, field, e->sequence, sequence);
        if (at >= 0) {
          Message* to = rd->MutableRepeatedMessage(dst, field, at);
          if (container) {
            Merge(&from, to, force);
          } else if (U64(*to, e->revision) < U64(from, e->revision)) {
            to->CopyFrom(from);
          }
        } else if (!container) {
          // The copy also fills in the sequence, which makes the list searchable again for the
          // next element.
          InsertBySequence(dst, field, e->sequence, sequence)->CopyFrom(from);
        } else if (e->revision && (force || U64(from, e->revision) != 0)) {
          // An element the merge would take nothing of is not added: an empty
          // element would break the order of the list.
          Merge(&from, InsertBySequence(dst, field, e->sequence, sequence), force);
        }
      }
      continue;
    }
    if (!gate) continue;
    if (field->is_repeated()) {
      // A repeated field has no presence, so an empty list in src empties the list in dst.
      CCacheProto::CopyRepeatedField(*src, dst, field);
    } else {
      CCacheProto::CopyField(*src, dst, field);
    }
  }
}

// ---- Merge again after a push ----

// Whether the merge replaces the whole message with it: a deletion, or a last
// deletion revision (whose effect depends on the revision it meets).
bool ReplacesWhole(const Message& message, const CCacheProtoFields& f) {
  return Flag(message, f.is_deleted) || Has(message, f.last_deletion_revision);
}

// The sequences a push names in each keyed list of one level; a list named
// with a record of sequence 0 (appended, not matched), or with at least one
// record in kWholeListShare of the list, is taken whole.
constexpr size_t kWholeListShare = 8;
// Filled by Remerge for each keyed list the push names, then read by ChangeShare to choose the
// elements of each change.
struct TouchedList {
  const FieldDescriptor* field;
  // When set, the sequences may be incomplete, because the scan of the push stops early; they must
  // not be consulted.
  bool whole = false;
  std::set<uint64_t> sequences;
};

// The part of a change that merges into what the push touched at this level:
// its own fields, the touched records, and the records of the touched lists
// with a touched sequence. Nested objects are merged by their own level.
std::unique_ptr<Message> ChangeShare(const Message& change, const Message& push, const CCacheProtoFields& f,
                                     const std::vector<TouchedList>& lists) {
  std::unique_ptr<Message> share(change.New());
  for (const FieldDescriptor* field : f.own_fields) {
    if (field->is_repeated()) {
      CCacheProto::CopyRepeatedField(change, share.get(), field);
    } else {
      CCacheProto::CopyField(change, share.get(), field);
    }
  }
  for (const FieldDescriptor* field : f.record_fields) {
    // A record the push did not name was not reset in current, so it needs no second merge.
    if (Has(push, field)) CCacheProto::CopyField(change, share.get(), field);
  }
  for (const TouchedList& list : lists) {
    const FieldDescriptor* sequence = ElementFields(list.field)->sequence;
    for (int i = 0; i < Size(change, list.field); ++i) {
      // For a list not taken whole the set never holds 0, so locally created elements stay out of
      // the share. They are still in current, and merging them again would append duplicates.
      if (list.whole || list.sequences.count(U64(Element(change, list.field, i), sequence)) != 0) {
        AppendElement(change, share.get(), list.field, i);
      }
    }
  }
  return share;
}

// Brings current up to date by redoing only what the push names at this level, going down into
// named nested objects. Everything else keeps the value it has in current. The changes must be
// non-null and of the server's type; they are applied in vector order, so a later one wins for
// plain fields.
void Remerge(const Message& server, const Message& push, const std::vector<const Message*>& changes,
             Message* current) {
  const CCacheProtoFields& f = FieldsOf(server);
  bool whole = !f.revision || ReplacesWhole(push, f);
  for (const Message* change : changes) whole = whole || ReplacesWhole(*change, f);
  // A replacement can reach fields the push never named, so the partial path cannot reproduce it.
  // The level is rebuilt from the server's copy and every change in full.
  if (whole) {
    current->CopyFrom(server);
    for (const Message* change : changes) Merge(change, current, true);
    return;
  }
  const Reflection* rs = server.GetReflection();
  const Reflection* rd = current->GetReflection();
  const Reflection* rp = push.GetReflection();
  for (const FieldDescriptor* field : f.own_fields) {
    if (field->is_repeated()) {
      CCacheProto::CopyRepeatedField(server, current, field);
    } else if (rs->HasField(server, field)) {
      CCacheProto::CopyField(server, current, field);
    } else {
      // CopyField leaves the target alone when the source is unset, so a field the server lacks
      // has to be cleared here or the old value would survive.
      rd->ClearField(current, field);
    }
  }
  // Cleared first because MergeFrom adds to the set and would otherwise keep the old entries.
  rd->MutableUnknownFields(current)->Clear();
  rd->MutableUnknownFields(current)->MergeFrom(rs->GetUnknownFields(server));
  for (const FieldDescriptor* field : f.record_fields) {
    if (!rp->HasField(push, field)) continue;
    if (rs->HasField(server, field)) {
      rd->MutableMessage(current, field)->CopyFrom(rs->GetMessage(server, field));
    } else {
      rd->ClearField(current, field);
    }
  }
  std::vector<TouchedList> lists;
  for (const FieldDescriptor* field : f.keyed_lists) {
    if (Size(push, field) == 0) continue;
    TouchedList& list = lists.emplace_back(TouchedList{field, false, {}});
    const FieldDescriptor* sequence = ElementFields(field)->sequence;
    for (int i = 0; i < Size(push, field) && !list.whole; ++i) {
      const uint64_t wanted = U64(Element(push, field, i), sequence);
      // A record of sequence 0 cannot be looked up, so one of them is enough to give up on single
      // records and end the loop.
      list.whole = wanted == 0;
      if (!list.whole) list.sequences.insert(wanted);
    }
    // Two searches per named record cost more than one copy of the list once
    // the push names a good part of it.
    list.whole = list.whole || list.sequences.size() * kWholeListShare >= static_cast<size_t>(Size(server, field));
    // For a server list of 40 records, 5 named sequences give 5 * 8 = 40 and the whole list is
    // copied, while 4 give 32 and are handled singly. An empty server list is always taken whole.
    if (list.whole) {
      // This also drops elements that exist only through the changes. The final merge brings them
      // back, since the share then includes the complete lists of the changes.
      CCacheProto::CopyRepeatedField(server, current, field);
      continue;
    }
    // A sequence the server does not hold came with nothing the server took:
    // the current record of it is the changes' alone, and stays.
    for (auto it = list.sequences.begin(); it != list.sequences.end();) {
      const int at = FindBySequence(server, field, sequence, *it);
      if (at < 0) {
        // Erasing the sequence also keeps it out of ChangeShare, so the record that stays is not
        // merged a second time.
        it = list.sequences.erase(it);
        continue;
      }
      const int held = FindBySequence(*current, field, sequence, *it);
      Message* record = held >= 0 ? rd->MutableRepeatedMessage(current, field, held)
                                  : InsertBySequence(current, field, sequence, *it);
      // The server's record overwrites any change merged into it earlier; the final merge lays the
      // change on again. For an inserted record the copy also supplies its sequence.
      record->CopyFrom(Element(server, field, at));
      ++it;
    }
  }
  for (const FieldDescriptor* field : f.nested_fields) {
    if (!rp->HasField(push, field)) continue;
    std::vector<const Message*> shares;
    for (const Message* change : changes) {
      if (change->GetReflection()->HasField(*change, field)) {
        shares.push_back(&change->GetReflection()->GetMessage(*change, field));
      }
    }
    // With neither a server value nor a change the object must be absent; going on would create an
    // empty one through MutableMessage.
    if (!rs->HasField(server, field) && shares.empty()) {
      rd->ClearField(current, field);
      continue;
    }
    // If the server lacks the object, GetMessage yields the default instance, so the recursion
    // resets what the push touched to unset before merging the shares.
    Remerge(rs->GetMessage(server, field), rp->GetMessage(push, field), shares, rd->MutableMessage(current, field));
  }
  // Comes last, once the touched parts hold the server's values. It is forced because the revision
  // just copied from the server may be equal to or above that of the change, which an ordinary
  // merge would ignore.
  for (const Message* change : changes) Merge(ChangeShare(*change, push, f, lists).get(), current, true);
}

// ---- Field paths ----

// The message that holds the last component of a dotted path, read only; null
// (after a log line naming fn) when the path does not resolve. `last` receives
// the last component and `level_path` the path handed to that level.
const Message* ResolveForRead(const Message& message, const std::string& path, const char* fn,
                              std::string& level_path) {
  // Overwritten at every level, so after the recursion it holds the last component. For
  // outer.inner.revision it is set to the full path, then inner.revision, then revision, and the
  // inner message is returned.
  level_path = path;
  const size_t dot = path.find('.');
  if (dot == std::string::npos) return &message;
  const std::string& type = TypeName(message);
  const std::string rest = path.substr(dot + 1);
  // Rejects an empty first or last component. An empty one in the middle, as in outer..revision,
  // is caught one level down, where the rest starts with a dot.
  if (dot == 0 || rest.empty()) {
    CCacheProto::Log(std::string(fn) + ", field " + path + " not found in " + type);
    return nullptr;
  }
  PathComponent head(path.substr(0, dot));
  const FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(head.name);
  if (!field || field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
    CCacheProto::Log(std::string(fn) + ", message field " + path + " not found in " + type);
    return nullptr;
  }
  const Reflection* reflection = message.GetReflection();
  if (!field->is_repeated()) {
    if (head.indexed) {
      CCacheProto::Log(std::string(fn) + ", non-repeated message field " + path + " has [" +
                       std::to_string(head.index) + "] in " + type);
      return nullptr;
    }
    // An unset nested message reads as its default instance, so a path through it resolves and
    // ends in a default value without a log line.
    return ResolveForRead(reflection->GetMessage(message, field), rest, fn, level_path);
  }
  if (!head.indexed) {
    CCacheProto::Log(std::string(fn) + ", get repeated message field " + path + " without index in " + type);
    return nullptr;
  }
  const int size = reflection->FieldSize(message, field);
  // Checked here because GetRepeatedMessage requires an index within the list.
  if (head.index < 0 || head.index >= size) {
    CCacheProto::Log(std::string(fn) + ", repeated message field " + path + " index " +
                     std::to_string(head.index) + " out of bound " + std::to_string(size) + " in " + type);
    return nullptr;
  }
  return ResolveForRead(reflection->GetRepeatedMessage(message, field, head.index), rest, fn, level_path);
}

// The singular field of that name and type at the end of a path, or null after
// the log line "<fn>, non-repeated <kind> field <path> not found in <type>".
const FieldDescriptor* FinalField(const Message& holder, const std::string& name, const char* fn,
                                  const char* kind, FieldDescriptor::Type wanted) {
  // The last component is looked up as a plain field name, so an index written on it is not parsed
  // and the lookup fails.
  const FieldDescriptor* field = holder.GetDescriptor()->FindFieldByName(name);
  // The declared type must match exactly: a fixed64 field is refused for uint64 and a bytes field
  // for string, though each pair shares a C++ type.
  if (field && !field->is_repeated() && field->type() == wanted) return field;
  CCacheProto::Log(std::string(fn) + ", non-repeated " + kind + " field " + name + " not found in " +
                   TypeName(holder));
  return nullptr;
}

}  // namespace

// ---- Reads by name ----

void CCacheProto::GetFieldValue(const std::string& name, CQVVariant& value, const Message& message) {
  // An unknown name or a repeated field leaves value untouched and logs nothing, unlike the path
  // readers below. Presence is not checked, so an unset field delivers its default.
  const FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(name);
  if (!field || field->is_repeated()) return;
  const Reflection* reflection = message.GetReflection();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return value.SetDouble(reflection->GetDouble(message, field));
    case FieldDescriptor::CPPTYPE_FLOAT:
      return value.SetFloat(reflection->GetFloat(message, field));
    case FieldDescriptor::CPPTYPE_INT64:
      return value.SetInt64(reflection->GetInt64(message, field));
    case FieldDescriptor::CPPTYPE_UINT64:
      return value.SetUInt64(reflection->GetUInt64(message, field));
    case FieldDescriptor::CPPTYPE_INT32:
      return value.SetInt32(reflection->GetInt32(message, field));
    case FieldDescriptor::CPPTYPE_UINT32:
      return value.SetUInt32(reflection->GetUInt32(message, field));
    case FieldDescriptor::CPPTYPE_ENUM:
      return value.SetInt32(reflection->GetEnumValue(message, field));
    case FieldDescriptor::CPPTYPE_BOOL:
      return value.SetBool(reflection->GetBool(message, field));
    case FieldDescriptor::CPPTYPE_STRING:
      return value.SetString(reflection->GetString(message, field));
    case FieldDescriptor::CPPTYPE_MESSAGE:
      // A nested message has no scalar form, so the caller receives an empty string.
      return value.SetString(std::string());
  }
}

// ---- Merge ----

void CCacheProto::MergeRevisionedData(const Message* src, Message* dst) {
  Merge(src, dst, false);
}

// Skips the comparison of revisions and of local revisions, so src is applied even when it is
// older; the revision of dst then becomes that of src and may go down.
void CCacheProto::ForceMergeRevisionedData(const Message* src, Message* dst) {
  Merge(src, dst, true);
}

// Gives -1 for a singular field, for elements without a sequence and for sequence 0, as well as
// when nothing matches. The list must meet the ordering FindBySequence relies on.
int CCacheProto::IndexBySequence(const Message& message, const FieldDescriptor* list, uint64_t sequence) {
  const FieldDescriptor* key = ElementFields(list) ? ElementFields(list)->sequence : nullptr;
  return key && list->is_repeated() ? FindBySequence(message, list, key, sequence) : -1;
}

void CCacheProto::RemergeChangesAfterPush(const Message& server, const Message& push,
                                          const std::vector<const Message*>& changes, Message* current) {
  // Checked once here, because Remerge applies the server's field descriptors to all three
  // messages at every level.
  if (!current || server.GetDescriptor() != current->GetDescriptor() ||
      push.GetDescriptor() != server.GetDescriptor()) {
    return Log("CCacheProto::RemergeChangesAfterPush, types do not match");
  }
  Remerge(server, push, changes, current);
}

// ---- Field paths ----

uint64_t CCacheProto::GetUInt64Field(const Message& message, const std::string& path) {
  const char* fn = "CCacheProto::GetUInt64Field";
  std::string last;
  // The holder points into message or at a default instance, so it is used only while message is
  // alive.
  const Message* holder = ResolveForRead(message, path, fn, last);
  const FieldDescriptor* field =
      holder ? FinalField(*holder, last, fn, "uint64", FieldDescriptor::TYPE_UINT64) : nullptr;
  // A path that does not resolve and a field that is unset both give 0; only the first leaves a
  // log line.
  return field ? holder->GetReflection()->GetUInt64(*holder, field) : 0;
}

std::string CCacheProto::GetStringField(const Message& message, const std::string& path) {
  const char* fn = "CCacheProto::GetStringField";
  std::string last;
  const Message* holder = ResolveForRead(message, path, fn, last);
  const FieldDescriptor* field =
      holder ? FinalField(*holder, last, fn, "string", FieldDescriptor::TYPE_STRING) : nullptr;
  // An empty result can likewise mean an unresolved path, an unset field or a stored empty string.
  return field ? holder->GetReflection()->GetString(*holder, field) : std::string();
}

// ---- Reads since a revision ----

uint64_t CCacheProto::GetRevision(const Message& message) {
  // Returns 0 for a type that has no revision field, the same as for one that is unset.
  return U64(message, FieldsOf(message).revision);
}

// ---- Field copies and equality ----

void CCacheProto::CopyField(const Message& src, Message* dst, const FieldDescriptor* field) {
  // Null is accepted so that callers can pass table entries the type may lack. Repeated fields
  // belong to CopyRepeatedField, and groups are not copied.
  if (!field || field->is_repeated() || field->type() == FieldDescriptor::TYPE_GROUP) return;
  const Reflection* rs = src.GetReflection();
  // An unset source leaves dst as it is, so this function can set a value but never clear one.
  if (!rs->HasField(src, field)) return;
  const Reflection* rd = dst->GetReflection();
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return rd->SetInt32(dst, field, rs->GetInt32(src, field));
    case FieldDescriptor::CPPTYPE_INT64:
      return rd->SetInt64(dst, field, rs->GetInt64(src, field));
    case FieldDescriptor::CPPTYPE_UINT32:
      return rd->SetUInt32(dst, field, rs->GetUInt32(src, field));
    case FieldDescriptor::CPPTYPE_UINT64:
      return rd->SetUInt64(dst, field, rs->GetUInt64(src, field));
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return rd->SetDouble(dst, field, rs->GetDouble(src, field));
    case FieldDescriptor::CPPTYPE_FLOAT:
      return rd->SetFloat(dst, field, rs->GetFloat(src, field));
    case FieldDescriptor::CPPTYPE_BOOL:
      return rd->SetBool(dst, field, rs->GetBool(src, field));
    case FieldDescriptor::CPPTYPE_ENUM:
      return rd->SetEnumValue(dst, field, rs->GetEnumValue(src, field));
    case FieldDescriptor::CPPTYPE_STRING:
      return rd->SetString(dst, field, rs->GetString(src, field));
    case FieldDescriptor::CPPTYPE_MESSAGE:
      // The nested message is replaced, not merged, so anything only dst had inside it is lost.
      return rd->MutableMessage(dst, field)->CopyFrom(rs->GetMessage(src, field));
  }
}

// Replaces the list instead of adding to it. The target is cleared before the source is read, so
// src and dst must be different messages.
void CCacheProto::CopyRepeatedField(const Message& src, Message* dst, const FieldDescriptor* field) {
  if (!field || !field->is_repeated()) return;
  dst->GetReflection()->ClearField(dst, field);
  for (int i = 0; i < Size(src, field); ++i) AppendElement(src, dst, field, i);
}

void CCacheProto::Log(const std::string& text) {
  std::cerr << text << '\n' << std::flush;
}

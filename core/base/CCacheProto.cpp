/*
 * Merges, compares and copies protobuf messages through reflection, guided by a table of
 * bookkeeping fields for each message type. Compare turns an edit and the cached object into a
 * change set with new revisions, and Merge brings a newer message into an older one. Remerge
 * repeats that work after a push for the touched parts only, and ReadDataSinceRevision extracts
 * what is newer than a given revision. Lists of children must stay ascending by sequence, with the
 * elements of sequence 0 at the end, because they are found by binary search. Bad input is mostly
 * logged and skipped; edit conflicts throw.
 */
#include "core/base/CCacheProto.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <set>
#include <string_view>

#include "boarddef.pb.h"
#include "core/base/CCacheProtoAssignments.h"
#include "core/base/CCacheProtoFields.h"

namespace {

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

// The name without its package, for log lines. The reference points into the descriptor and not
// into the message.
const std::string& TypeName(const Message& message) {
  return message.GetDescriptor()->name();
}

// A field pointer in this table is null where the type has no such field. The small helpers below
// accept null for that reason, so callers need not test each field first.
const CCacheProtoFields& FieldsOf(const Message& message) {
  return CCacheProtoFields::Of(message.GetDescriptor());
}

// The bookkeeping fields of a list's or a sub-message's element type; null for
// a field that holds no message.
const CCacheProtoFields* ElementFields(const FieldDescriptor* field) {
  return field->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE ? &CCacheProtoFields::Of(field->message_type())
                                                               : nullptr;
}

// For singular fields only, because HasField may not be asked about a repeated one. A field the
// type does not have counts as not set.
bool Has(const Message& message, const FieldDescriptor* field) {
  return field && message.GetReflection()->HasField(message, field);
}

// An absent field and an unset one both read as 0 (the usual default), so 0 means "no revision" or
// "no sequence yet" throughout. The field must be a singular uint64.
uint64_t U64(const Message& message, const FieldDescriptor* field) {
  return field ? message.GetReflection()->GetUInt64(message, field) : 0;
}

// Does nothing for a field the type lacks, which lets StampChangeSet and others write optional
// bookkeeping fields without testing for them.
void SetU64(Message* message, const FieldDescriptor* field, uint64_t value) {
  if (field) message->GetReflection()->SetUInt64(message, field, value);
}

bool Flag(const Message& message, const FieldDescriptor* field) {
  return field && message.GetReflection()->GetBool(message, field);
}

std::string Text(const Message& message, const FieldDescriptor* field) {
  return Has(message, field) ? message.GetReflection()->GetString(message, field) : std::string();
}

// Unlike the helpers above, this one and Element need a field that is not null and is repeated.
int Size(const Message& message, const FieldDescriptor* list) {
  return message.GetReflection()->FieldSize(message, list);
}

const Message& Element(const Message& message, const FieldDescriptor* list, int index) {
  return message.GetReflection()->GetRepeatedMessage(message, list, index);
}

// The index of the element with that sequence among the acknowledged elements
// of the list (those before the trailing elements of sequence 0), or -1.
int FindBySequence(const Message& message, const FieldDescriptor* list, const FieldDescriptor* sequence,
                   uint64_t wanted) {
  // Steps back over the trailing zeros before searching. With sequences 3, 5, 9, 0, 0, high goes
  // from 4 to 2, and a search for 5 hits index 1 at once. A search for 0 ends in -1, so a record
  // without a sequence is not matched.
  int high = Size(message, list) - 1;
  while (high >= 0 && U64(Element(message, list, high), sequence) == 0) --high;
  int low = 0;
  while (low <= high) {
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

// Appends a new element and moves it to its place: after every acknowledged
// element of a smaller sequence and before the locally created elements of
// sequence 0. An element of sequence 0 stays last.
Message* InsertBySequence(Message* message, const FieldDescriptor* list, const FieldDescriptor* sequence,
                          uint64_t value) {
  // Reflection can add only at the end, so the new element is swapped forward. Inserting 5 into 3,
  // 9, 0 passes the 0 and the 9 and stops behind the 3, giving 3, 5, 9, 0.
  const Reflection* reflection = message->GetReflection();
  reflection->AddMessage(message, list);
  int at = reflection->FieldSize(*message, list) - 1;
  if (value != 0) {
    while (at > 0) {
      uint64_t before = U64(Element(*message, list, at - 1), sequence);
      if (before != 0 && before < value) break;
      reflection->SwapElements(message, list, at - 1, at);
      --at;
    }
  }
  // The element is returned empty, without its sequence. The caller has to fill it before the list
  // is searched again, or the 0 in the middle breaks the order.
  return reflection->MutableRepeatedMessage(message, list, at);
}

// Whether element `index` of a's list equals element `index` of b's (or, with
// index -1, the singular fields).
bool ValueEquals(const Message& a, const Message& b, const FieldDescriptor* field, int index) {
  // One field descriptor is used on both messages, so they must be of the same type. Index and
  // list sizes are the caller's to check.
  const Reflection* ra = a.GetReflection();
  const Reflection* rb = b.GetReflection();
  const bool list = index >= 0;
  switch (field->cpp_type()) {
    case FieldDescriptor::CPPTYPE_INT32:
      return list ? ra->GetRepeatedInt32(a, field, index) == rb->GetRepeatedInt32(b, field, index)
                  : ra->GetInt32(a, field) == rb->GetInt32(b, field);
    case FieldDescriptor::CPPTYPE_INT64:
      return list ? ra->GetRepeatedInt64(a, field, index) == rb->GetRepeatedInt64(b, field, index)
                  : ra->GetInt64(a, field) == rb->GetInt64(b, field);
    case FieldDescriptor::CPPTYPE_UINT32:
      return list ? ra->GetRepeatedUInt32(a, field, index) == rb->GetRepeatedUInt32(b, field, index)
                  : ra->GetUInt32(a, field) == rb->GetUInt32(b, field);
    case FieldDescriptor::CPPTYPE_UINT64:
      return list ? ra->GetRepeatedUInt64(a, field, index) == rb->GetRepeatedUInt64(b, field, index)
                  : ra->GetUInt64(a, field) == rb->GetUInt64(b, field);
    case FieldDescriptor::CPPTYPE_DOUBLE:
      return list ? ra->GetRepeatedDouble(a, field, index) == rb->GetRepeatedDouble(b, field, index)
                  : ra->GetDouble(a, field) == rb->GetDouble(b, field);
    case FieldDescriptor::CPPTYPE_FLOAT:
      return list ? ra->GetRepeatedFloat(a, field, index) == rb->GetRepeatedFloat(b, field, index)
                  : ra->GetFloat(a, field) == rb->GetFloat(b, field);
    case FieldDescriptor::CPPTYPE_BOOL:
      return list ? ra->GetRepeatedBool(a, field, index) == rb->GetRepeatedBool(b, field, index)
                  : ra->GetBool(a, field) == rb->GetBool(b, field);
    case FieldDescriptor::CPPTYPE_ENUM:
      return list ? ra->GetRepeatedEnumValue(a, field, index) == rb->GetRepeatedEnumValue(b, field, index)
                  : ra->GetEnumValue(a, field) == rb->GetEnumValue(b, field);
    case FieldDescriptor::CPPTYPE_STRING:
      return list ? ra->GetRepeatedString(a, field, index) == rb->GetRepeatedString(b, field, index)
                  : ra->GetString(a, field) == rb->GetString(b, field);
    case FieldDescriptor::CPPTYPE_MESSAGE:
      // Sub-messages are compared by their serialized bytes, which takes in nested and unknown
      // fields as well.
      return list ? ra->GetRepeatedMessage(a, field, index).SerializeAsString() ==
                        rb->GetRepeatedMessage(b, field, index).SerializeAsString()
                  : ra->GetMessage(a, field).SerializeAsString() ==
                        rb->GetMessage(b, field).SerializeAsString();
  }
  return false;
}

// Appends a copy of element `index` of src's list to dst's list.
void AppendElement(const Message& src, Message* dst, const FieldDescriptor* field, int index) {
  // The descriptor must belong to both messages. The copy is added at the end, so calling this for
  // ascending indexes keeps the order of the source.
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

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // Empty pieces are kept: "a;" gives "a" and an empty piece, and an empty text gives one empty
  // piece. The caller here skips them.
  for (;;) {
    size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return pieces;
    start = end + 1;
  }
}

// ---- Merge ----

void Merge(const Message* src, Message* dst, bool force) {
  if (!src) return CCacheProto::Log("CCacheProto::MergeRevisionedData, empty src");
  if (!dst) return CCacheProto::Log("CCacheProto::MergeRevisionedData, empty dst");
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
  // Both revisions are read before anything is written, since dst's own is overwritten further
  // down while the tests still need the old value.
  const uint64_t src_revision = U64(*src, f.revision);
  const uint64_t dst_revision = U64(*dst, f.revision);
  if (!force) {
    // An equal revision counts as already merged, so a repeated delivery changes nothing.
    if (src_revision <= dst_revision) return;
    // A src made against another revision than dst holds is reported, but the merge still goes on.
    if (Has(*src, f.previous_revision) && U64(*src, f.previous_revision) != dst_revision) {
      CCacheProto::Log("CCacheProto::MergeRevisionedData, src.previous_revision=" +
                       std::to_string(U64(*src, f.previous_revision)) +
                       "!=dst.revision=" + std::to_string(dst_revision) + ", name=" + TypeName(*src));
    }
  }
  // The object was deleted at or after the state dst holds, so nothing in dst may survive. With
  // dst at revision 10, a last deletion at 12 replaces dst whole, while one at 8 lets the merge go
  // field by field.
  if (Has(*src, f.last_deletion_revision) && U64(*src, f.last_deletion_revision) >= dst_revision) {
    return dst->CopyFrom(*src);
  }
  CCacheProto::CopyField(*src, dst, f.id);
  CCacheProto::CopyField(*src, dst, f.session_key);
  // A deleted object is taken exactly as it came, without keeping older content of dst.
  if (Flag(*src, f.is_deleted)) return dst->CopyFrom(*src);
  // CopyField passes over what src has not set, so dst keeps its own values there. An is_deleted
  // explicitly set to false is copied and revives the object.
  for (const FieldDescriptor* field :
       {f.is_deleted, f.last_deletion_revision, f.sequence, f.client_uuid, f.created_time, f.updated_time}) {
    CCacheProto::CopyField(*src, dst, field);
  }
  // Decides whether the ordinary fields are taken. The revision also rises when only a child
  // changed, the local_revision when the object's own fields did. With revisions 9 over 7 but
  // local revisions 7 and 7, the children are merged and the ordinary fields stay. A forced merge
  // leaves the gate open.
  bool gate = true;
  if (!force && f.local_revision) {
    gate = Has(*src, f.local_revision) && U64(*src, f.local_revision) > U64(*dst, f.local_revision);
    if (gate) SetU64(dst, f.local_revision, U64(*src, f.local_revision));
  }
  // Set without a comparison, so a forced merge takes over src's revision even where it is the
  // lower one.
  SetU64(dst, f.revision, src_revision);

  const Reflection* rs = src->GetReflection();
  const Reflection* rd = dst->GetReflection();
  for (const FieldDescriptor* field : f.merge_fields) {
    // An unset singular field means "no news". A repeated field goes on even when empty, because
    // an empty ordinary list is real content: with the gate open it empties dst's list.
    if (!field->is_repeated() && !rs->HasField(*src, field)) continue;
    const CCacheProtoFields* e = ElementFields(field);
    if (e && (e->local_revision || e->revision)) {
      // Elements with a local_revision are merged part by part through recursion; those with only
      // a revision are records, replaced as a whole when the incoming one is newer.
      const bool container = e->local_revision != nullptr;
      if (!field->is_repeated()) {
        const Message& from = rs->GetMessage(*src, field);
        if (container) {
          // MutableMessage creates the sub-object when dst has none; it then starts at revision 0
          // and takes what a newer src brings.
          Merge(&from, rd->MutableMessage(dst, field), force);
        } else if (U64(rd->GetMessage(*dst, field), e->revision) < U64(from, e->revision)) {
          rd->MutableMessage(dst, field)->CopyFrom(from);
        }
        continue;
      }
      if (!e->sequence) {
        CCacheProto::Log("CCacheProto::MergeRevisionedData, message without sequence, name=" +
                         field->message_type()->name());
        continue;
      }
      for (int i = 0; i < rs->FieldSize(*src, field); ++i) {
        const Message& from = rs->GetRepeatedMessage(*src, field, i);
        const uint64_t sequence = U64(from, e->sequence);
        const int at = FindBySequence(*dst, field, e->sequence, sequence);
        if (at >= 0) {
          Message* to = rd->MutableRepeatedMessage(dst, field, at);
          if (container) {
            Merge(&from, to, force);
          } else if (U64(*to, e->revision) < U64(from, e->revision)) {
            to->CopyFrom(from);
          }
        } else if (!container) {
          // Copying right after the insert gives the new element its sequence, which restores the
          // order of the list.
          InsertBySequence(dst, field, e->sequence, sequence)->CopyFrom(from);
        } else if (e->revision && (force || U64(from, e->revision) != 0)) {
          // An element the merge would take nothing of is not added: an empty
          // element would break the order of the list.
          Merge(&from, InsertBySequence(dst, field, e->sequence, sequence), force);
        }
      }
      continue;
    }
    // Comes after the branch for children on purpose: they are judged by their own revisions, even
    // where this object's ordinary fields are not taken.
    if (!gate) continue;
    if (field->is_repeated()) {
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
// Remerge fills one of these for each list the push names, and ChangeShare reads them to pick the
// matching records out of each change.
struct TouchedList {
  const FieldDescriptor* field;
  bool whole = false;
  // May be incomplete once whole is set, since collecting stops at the first record of sequence 0.
  // Look at whole first.
  std::set<uint64_t> sequences;
};

// The part of a change that merges into what the push touched at this level:
// its own fields, the touched records, and the records of the touched lists
// with a touched sequence. Nested objects are merged by their own level.
std::unique_ptr<Message> ChangeShare(const Message& change, const Message& push, const CCacheProtoFields& f,
                                     const std::vector<TouchedList>& lists) {
  // New() makes an empty message of the same type as change, so the result can go straight into
  // Merge.
  std::unique_ptr<Message> share(change.New());
  // Remerge has reset these fields to the server's values, so each change must supply its own
  // again, whatever the push named.
  for (const FieldDescriptor* field : f.own_fields) {
    if (field->is_repeated()) {
      CCacheProto::CopyRepeatedField(change, share.get(), field);
    } else {
      CCacheProto::CopyField(change, share.get(), field);
    }
  }
  for (const FieldDescriptor* field : f.record_fields) {
    // A record the push did not name was left alone in current and still shows the change, so it
    // is not needed again.
    if (Has(push, field)) CCacheProto::CopyField(change, share.get(), field);
  }
  for (const TouchedList& list : lists) {
    const FieldDescriptor* sequence = ElementFields(list.field)->sequence;
    for (int i = 0; i < Size(change, list.field); ++i) {
      // The set holds no 0, so the records of sequence 0 in a change are carried over only for a
      // list that was taken whole.
      if (list.whole || list.sequences.count(U64(Element(change, list.field, i), sequence)) != 0) {
        AppendElement(change, share.get(), list.field, i);
      }
    }
  }
  return share;
}

void Remerge(const Message& server, const Message& push, const std::vector<const Message*>& changes,
             Message* current) {
  // The branch for `whole` shows the result in its plain form: the server's state with each change
  // merged over it in turn. The rest does this only where the push reached and leaves the other
  // records of current as they are. So current must already hold the earlier server state with the
  // same changes.
  const CCacheProtoFields& f = FieldsOf(server);
  bool whole = !f.revision || ReplacesWhole(push, f);
  for (const Message* change : changes) whole = whole || ReplacesWhole(*change, f);
  if (whole) {
    current->CopyFrom(server);
    for (const Message* change : changes) Merge(change, current, true);
    return;
  }
  const Reflection* rs = server.GetReflection();
  const Reflection* rd = current->GetReflection();
  const Reflection* rp = push.GetReflection();
  // CopyField skips unset fields, so a value the server no longer has must be cleared explicitly
  // or the old one would stay in current.
  for (const FieldDescriptor* field : f.own_fields) {
    if (field->is_repeated()) {
      CCacheProto::CopyRepeatedField(server, current, field);
    } else if (rs->HasField(server, field)) {
      CCacheProto::CopyField(server, current, field);
    } else {
      rd->ClearField(current, field);
    }
  }
  // The field loops do not see unknown fields, so these are replaced separately.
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
    // The reference is good only until the next emplace_back, so it is used within this turn of
    // the loop alone.
    TouchedList& list = lists.emplace_back(TouchedList{field, false, {}});
    const FieldDescriptor* sequence = ElementFields(field)->sequence;
    for (int i = 0; i < Size(push, field) && !list.whole; ++i) {
      const uint64_t wanted = U64(Element(push, field, i), sequence);
      list.whole = wanted == 0;
      if (!list.whole) list.sequences.insert(wanted);
    }
    // Two searches per named record cost more than one copy of the list once
    // the push names a good part of it.
    list.whole = list.whole || list.sequences.size() * kWholeListShare >= static_cast<size_t>(Size(server, field));
    // Against a server list of 40 records, 5 named sequences count as 40 and take the list whole;
    // 4 count as 32 and are handled one by one. An empty server list is taken whole too.
    if (list.whole) {
      CCacheProto::CopyRepeatedField(server, current, field);
      continue;
    }
    // A sequence the server does not hold came with nothing the server took:
    // the current record of it is the changes' alone, and stays.
    for (auto it = list.sequences.begin(); it != list.sequences.end();) {
      const int at = FindBySequence(server, field, sequence, *it);
      if (at < 0) {
        // Erasing also keeps ChangeShare from bringing this record in again. The iterator comes
        // from erase, so the loop advances it only on the other path.
        it = list.sequences.erase(it);
        continue;
      }
      const int held = FindBySequence(*current, field, sequence, *it);
      // A record that current lacks is inserted at its place. In both cases the copy below
      // replaces the record whole, so earlier changes to it are gone until the final merge.
      Message* record = held >= 0 ? rd->MutableRepeatedMessage(current, field, held)
                                  : InsertBySequence(current, field, sequence, *it);
      record->CopyFrom(Element(server, field, at));
      ++it;
    }
  }
  for (const FieldDescriptor* field : f.nested_fields) {
    if (!rp->HasField(push, field)) continue;
    std::vector<const Message*> shares;
    for (const Message* change : changes) {
      if (change->GetReflection()->HasField(*change, field)) {
        // These pointers lead into the callers' changes, which must outlive the recursion and are
        // not modified by it.
        shares.push_back(&change->GetReflection()->GetMessage(*change, field));
      }
    }
    // Cleared only if no change has the object either. Otherwise the recursion starts from the
    // server's empty default and builds the object from the changes alone.
    if (!rs->HasField(server, field) && shares.empty()) {
      rd->ClearField(current, field);
      continue;
    }
    Remerge(rs->GetMessage(server, field), rp->GetMessage(push, field), shares, rd->MutableMessage(current, field));
  }
  // Must come after the loop over the lists, which settles the touched sequences. The changes go
  // in by their given order, so a later one wins. The merge is forced because a change whose
  // revision is not above the server's would otherwise be skipped.
  for (const Message* change : changes) Merge(ChangeShare(*change, push, f, lists).get(), current, true);
}

// ---- Change sets ----

bool Compare(const Message* src, const Message* dst, Message* changes, ParentSequenceQueue* parent_queue,
             uint64_t now, uint64_t* counter, CCacheProtoAssignments& assignments);

// One level of a comparison: the edited object, its cached copy (null for a new
// object) and the change set being made of them, with the revision counter the
// level shares with its children and where that counter stood as it began.
struct ChangeSetComparison {
  // The edit names only what it wants to change: a field it does not set means "leave as cached",
  // not "clear".
  const Message& src;
  const Message* dst;
  Message* changes;
  const CCacheProtoFields& f;
  uint64_t now;
  // A reference, so a revision taken by a child is seen by its parents and the next sibling. That
  // keeps the numbers unique within one change set.
  uint64_t& counter;
  const uint64_t cached_revision;
  // The counter's value when this level began. If it began at 10 and stands at 12 at the end, this
  // object or something below it changed; if it is still 10, there is nothing to send.
  const uint64_t start;
  // Null at the top level when the caller wants no assignments passed upwards.
  ParentSequenceQueue* parent_queue;
  // Shared by all levels of one comparison, since each may carry an assignment text of its own.
  CCacheProtoAssignments& assignments;
};

// The bookkeeping fields of the compared type, or null (logged) where the
// edited object or the change set is missing, where the three messages are not
// of one type, or where the type has no revision.
const CCacheProtoFields* ChangeSetFieldsIfComparable(const Message* src, const Message* dst,
                                                     const Message* changes) {
  // Only dst may be null, which stands for a new object. The types are compared by descriptor,
  // because reading a message with another type's fields is an error in protobuf.
  if (!src) {
    CCacheProto::Log("CCacheProto::CompareRevisionedData, empty src");
    return nullptr;
  }
  if (!changes) {
    CCacheProto::Log("CCacheProto::CompareRevisionedData, empty changes");
    return nullptr;
  }
  const std::string& type = TypeName(*src);
  if (changes->GetDescriptor() != src->GetDescriptor()) {
    CCacheProto::Log("CCacheProto::CompareRevisionedData, src " + type + " not match with changes " +
                     TypeName(*changes));
    return nullptr;
  }
  if (dst && dst->GetDescriptor() != src->GetDescriptor()) {
    CCacheProto::Log("CCacheProto::CompareRevisionedData, src " + type + " not match with dst " +
                     TypeName(*dst));
    return nullptr;
  }
  const CCacheProtoFields& f = FieldsOf(*src);
  if (!f.revision) {
    CCacheProto::Log("CCacheProto::CompareRevisionedData, message without revision, name=" + type);
    return nullptr;
  }
  return &f;
}

// Has to run after the last step that may raise the counter, or the object would carry a lower
// revision than its children. The previous_revision is the value Merge compares with the
// receiver's revision.
void StampChangeSet(const ChangeSetComparison& run) {
  SetU64(run.changes, run.f.revision, run.counter);
  SetU64(run.changes, run.f.previous_revision, run.cached_revision);
  SetU64(run.changes, run.f.updated_time, run.now);
}

// A deletion names the cached object by its identity (a type that keeps its
// deleted objects sends the whole of it) and marks it deleted, at a revision of
// its own; there is nothing to delete where nothing is cached.
bool ChangeSetOfDeletion(ChangeSetComparison& run) {
  const CCacheProtoFields& f = run.f;
  if (!run.dst) return false;
  if (f.keep_deleted) {
    run.changes->CopyFrom(*run.dst);
  } else {
    for (const FieldDescriptor* field :
         {f.id, f.session_key, f.sequence, f.client_uuid, f.created_time, f.board_id}) {
      CCacheProto::CopyField(*run.dst, run.changes, field);
    }
  }
  // is_deleted cannot be null here: Compare comes this way only after reading that field as true.
  run.changes->GetReflection()->SetBool(run.changes, f.is_deleted, true);
  ++run.counter;
  StampChangeSet(run);
  return true;
}

// kNone means there is no deleted cached copy and the comparison goes on as usual; kRefused ends
// it without a change set.
enum class DeletedCachedCopy { kNone, kRevived, kRefused };

// A deleted cached object is reused only by an edit that sets is_deleted (to
// false) itself; reused, it starts again as created, its last deletion at the
// revision the comparison started from.
DeletedCachedCopy ReviveDeletedCachedCopy(ChangeSetComparison& run) {
  const CCacheProtoFields& f = run.f;
  if (!run.dst || !Flag(*run.dst, f.is_deleted)) return DeletedCachedCopy::kNone;
  // An edit that sets is_deleted to true has already left Compare as a deletion, so a set field
  // can only mean false here.
  if (!Has(run.src, f.is_deleted)) {
    CCacheProto::Log("CCacheProto::CompareRevisionedData, set is_deleted=false to reuse deleted object");
    return DeletedCachedCopy::kRefused;
  }
  run.changes->GetReflection()->SetBool(run.changes, f.is_deleted, false);
  if (f.last_deletion_revision) {
    // This makes receivers drop their old content. With the cached copy and the counter at 10 the
    // last deletion becomes 10, and Merge replaces a copy at revision 10 or lower as a whole.
    SetU64(run.changes, f.last_deletion_revision, run.start);
    CCacheProto::CopyField(*run.dst, run.changes, f.created_time);
  }
  return DeletedCachedCopy::kRevived;
}

// Whether the edit changes an identity field; those it changes go into the
// change set.
bool CopyChangedIdentityFields(ChangeSetComparison& run) {
  bool changed = false;
  for (const FieldDescriptor* field : {run.f.id, run.f.session_key, run.f.client_uuid}) {
    // An identity field the edit does not set counts as equal and stays out of the change set
    // here; FinishChangeSet fills it in from the cached copy if needed.
    if (!CCacheProto::FieldEquals(&run.src, run.dst, field)) {
      CCacheProto::CopyField(run.src, run.changes, field);
      changed = true;
    }
  }
  return changed;
}

// Whether the object takes a sequence: one not yet given one takes the next,
// queued for the parent's fields the edit names. A cached sequence stays, and
// giving it to a parent again is a conflict.
bool AssignSequenceToNewObject(ChangeSetComparison& run) {
  const CCacheProtoFields& f = run.f;
  if (!f.sequence) return false;
  const std::string parent_fields = Text(run.src, f.assign_sequence_to_parent_field);
  // Once given, a sequence is the key by which Merge finds the object, so it is not replaced.
  if (run.dst && Has(*run.dst, f.sequence)) {
    if (!parent_fields.empty()) {
      CCacheProto::Log("CCacheProto::CompareRevisionedData, existing " + TypeName(run.src) + ".sequence=" +
                       std::to_string(U64(*run.dst, f.sequence)) + " to parent " + parent_fields);
      throw compare_revisioned_data_conflict();
    }
    return false;
  }
  // The counter itself is raised by CompareIdentityIntoChangeSet, once this returns true. With the
  // counter at 10 the object gets sequence 11 and the counter then moves to 11, so the next new
  // object gets another number.
  SetU64(run.changes, f.sequence, run.counter + 1);
  if (run.parent_queue && !parent_fields.empty()) {
    // The parent cannot be written from here. The number waits in the queue until the parent has
    // compared its fields and calls AssignChildSequencesToFields.
    run.parent_queue->push_back({run.counter + 1, parent_fields});
  }
  return true;
}

// The object's identity in the change set: a deleted cached copy revived, the
// identity fields the edit changes, a sequence and a creation time for a new
// object; any of them takes a revision. False (logged) where the edit may not
// reuse the deleted cached object.
bool CompareIdentityIntoChangeSet(ChangeSetComparison& run) {
  const DeletedCachedCopy deleted = ReviveDeletedCachedCopy(run);
  if (deleted == DeletedCachedCopy::kRefused) return false;
  bool identity_changed = deleted == DeletedCachedCopy::kRevived;
  if (CopyChangedIdentityFields(run)) identity_changed = true;
  if (AssignSequenceToNewObject(run)) identity_changed = true;
  // A new object, or one cached without a creation time, is stamped now. The else below ensures a
  // single step of the counter however many identity parts changed.
  if (run.f.created_time && (!run.dst || !Has(*run.dst, run.f.created_time))) {
    SetU64(run.changes, run.f.created_time, run.now);
    ++run.counter;
  } else if (identity_changed) {
    ++run.counter;
  }
  return true;
}

// A sub-object with a revision of its own, compared as an object of its own; it
// stays out of the change set where it did not change.
void CompareRevisionedSubObject(ChangeSetComparison& run, const FieldDescriptor* field,
                                ParentSequenceQueue* child_sequences) {
  const Reflection* rs = run.src.GetReflection();
  // Leaving a sub-object out of the edit is not a deletion; that takes an is_deleted inside the
  // sub-object.
  if (!rs->HasField(run.src, field)) return;
  const Message* cached =
      run.dst && Has(*run.dst, field) ? &run.dst->GetReflection()->GetMessage(*run.dst, field) : nullptr;
  if (!Compare(&rs->GetMessage(run.src, field), cached,
               run.changes->GetReflection()->MutableMessage(run.changes, field), child_sequences, run.now,
               &run.counter, run.assignments)) {
    // MutableMessage has already created the part in the change set, so an unchanged one must be
    // removed or it would be sent empty.
    run.changes->GetReflection()->ClearField(run.changes, field);
  }
}

// The cached copy of an edited child, by its sequence or else by its
// client_uuid; null for a new child. False where the child has a sequence the
// cache does not hold: the server acknowledged it, and the edit of it is left out.
bool FindCachedCopyOfChild(const Message* dst, const FieldDescriptor* field, const CCacheProtoFields& e,
                           const Message& edited, const Message** cached) {
  *cached = nullptr;
  // Without a cached parent each child is new.
  if (!dst) return true;
  if (Has(edited, e.sequence)) {
    const uint64_t sequence = U64(edited, e.sequence);
    const int at = FindBySequence(*dst, field, e.sequence, sequence);
    if (at >= 0) {
      *cached = &Element(*dst, field, at);
      return true;
    }
    // A sequence that is set but 0 falls through to the search by client_uuid, as for a child the
    // server has not numbered yet.
    if (sequence != 0) return false;
  }
  if (!Has(edited, e.client_uuid)) return true;
  // A plain scan, because the list is ordered by sequence and not by client_uuid. Both presence
  // tests matter: FieldEquals alone would call an unset value equal.
  for (int j = 0; j < Size(*dst, field); ++j) {
    const Message& candidate = Element(*dst, field, j);
    if (Has(candidate, e.client_uuid) && CCacheProto::FieldEquals(&edited, &candidate, e.client_uuid)) {
      *cached = &candidate;
      break;
    }
  }
  return true;
}

// A list of children with revisions of their own, each edited child compared
// with its cached copy; the change set lists the children that changed.
void CompareSequencedChildren(ChangeSetComparison& run, const FieldDescriptor* field,
                              const CCacheProtoFields& e, ParentSequenceQueue* child_sequences) {
  if (!e.sequence) {
    CCacheProto::Log("CCacheProto::CompareRevisionedData, message without sequence, name=" +
                     field->message_type()->name());
    return;
  }
  const Reflection* rs = run.src.GetReflection();
  const Reflection* rc = run.changes->GetReflection();
  for (int i = 0; i < rs->FieldSize(run.src, field); ++i) {
    const Message& edited = rs->GetRepeatedMessage(run.src, field, i);
    const Message* cached = nullptr;
    if (!FindCachedCopyOfChild(run.dst, field, e, edited, &cached)) continue;
    // The child is added before it is compared because Compare writes straight into it. It is then
    // the last element, which is why RemoveLast takes back exactly this one.
    rc->AddMessage(run.changes, field);
    if (!Compare(&edited, cached,
                 rc->MutableRepeatedMessage(run.changes, field, Size(*run.changes, field) - 1),
                 child_sequences, run.now, &run.counter, run.assignments)) {
      rc->RemoveLast(run.changes, field);
    }
  }
}

// An ordinary field in the change set: the cached value, replaced by the
// edit's where they differ. Returns whether they differ.
bool CompareOrdinaryField(ChangeSetComparison& run, const FieldDescriptor* field) {
  const auto copy = field->is_repeated() ? &CCacheProto::CopyRepeatedField : &CCacheProto::CopyField;
  const auto equals = field->is_repeated() ? &CCacheProto::RepeatedFieldEquals : &CCacheProto::FieldEquals;
  // The cached value goes in even if this field did not change. Once one ordinary field changes,
  // Merge takes the whole set of them, and an unchanged list missing from the change set would
  // empty the receiver's.
  if (run.dst) copy(*run.dst, run.changes, field);
  // The edit stands first because the comparison is one-sided: a field or list it leaves empty
  // counts as equal, so an edit cannot clear a value by omitting it.
  if (equals(&run.src, run.dst, field)) return false;
  copy(run.src, run.changes, field);
  return true;
}

// Walks the compared fields: sub-objects and children with revisions of their
// own are compared as objects of their own (their new sequences queued in
// `child_sequences`), every other field as an ordinary one, listed in
// `copied_from_cache` for a type with a local revision. Returns whether an
// ordinary field changed.
bool CompareFieldsIntoChangeSet(ChangeSetComparison& run, ParentSequenceQueue* child_sequences,
                                std::vector<const FieldDescriptor*>* copied_from_cache) {
  bool ordinary_changed = false;
  for (const FieldDescriptor* field : run.f.compare_fields) {
    const CCacheProtoFields* e = ElementFields(field);
    // Both the object and its element type need a local_revision. Records with only a revision are
    // treated as ordinary fields in this walk.
    if (run.f.local_revision && e && e->local_revision) {
      if (field->is_repeated()) {
        CompareSequencedChildren(run, field, *e, child_sequences);
      } else {
        CompareRevisionedSubObject(run, field, child_sequences);
      }
      continue;
    }
    // A type without a local_revision needs no such list, since its change set began as a copy of
    // the cached object and is sent whole.
    if (run.f.local_revision) copied_from_cache->push_back(field);
    if (CompareOrdinaryField(run, field)) ordinary_changed = true;
  }
  return ordinary_changed;
}

// The new children's sequences in the fields they name: a field of this object
// is set (a change of it is an ordinary change), a field named with ".." is
// passed on to the parent without it. Returns whether a field changed.
bool AssignChildSequencesToFields(ChangeSetComparison& run, const ParentSequenceQueue& child_sequences) {
  bool changed = false;
  for (const ParentSequenceAssignment& assignment : child_sequences) {
    // With sequence 12 and the text "a;..b", field a of this object becomes 12 and {12, "b"} is
    // queued for the parent. Each level strips one "..", so "....b" reaches the grandparent.
    for (const std::string& piece : Split(assignment.fields, ';')) {
      if (piece.empty()) continue;
      if (piece.compare(0, 2, "..") == 0) {
        // At the top level without a queue a name that points upwards is dropped.
        if (run.parent_queue) run.parent_queue->push_back({assignment.sequence, piece.substr(2)});
      } else if (CCacheProto::SetField(run.changes, assignment.sequence, piece)) {
        changed = true;
      }
    }
  }
  return changed;
}

// Whether the edit's assignment text changed a field of the change set.
bool ApplyAssignmentTextToChangeSet(ChangeSetComparison& run) {
  const std::string text = Text(run.src, run.f.assignments);
  return !text.empty() && CCacheProtoAssignments::parseAssignments(run.assignments, run.changes, text);
}

// Closes the change set: the fields taken from the cache go again where no
// ordinary field changed, an ordinary change takes a local revision (a revision
// of its own where nothing else took one), and a change set that took a
// revision is completed with the cached identity and stamped. False where
// nothing changed.
bool FinishChangeSet(ChangeSetComparison& run, bool ordinary_changed,
                     const std::vector<const FieldDescriptor*>& copied_from_cache) {
  const CCacheProtoFields& f = run.f;
  const Reflection* rc = run.changes->GetReflection();
  if (f.local_revision && !ordinary_changed) {
    // The values were copied only in case one of them changed. Left in, they would be sent
    // although local_revision does not announce them.
    for (const FieldDescriptor* field : copied_from_cache) rc->ClearField(run.changes, field);
  }
  if (ordinary_changed) {
    // With start 10 and no revision taken so far, the object gets 11 and its local_revision is 11
    // too. If an identity change or a child has already moved the counter to 12, local_revision is
    // 12 and no further number is used.
    if (run.counter == run.start) run.counter = run.start + 1;
    SetU64(run.changes, f.local_revision, run.counter);
  }
  // Children raise the same counter, so a parent is kept in the change set when only something
  // below it changed.
  if (run.counter <= run.start) return false;
  if (run.dst) {
    for (const FieldDescriptor* field : {f.id, f.session_key, f.sequence, f.client_uuid, f.board_id}) {
      // Only what is missing is filled in, so an identity value changed by the edit is not
      // overwritten. The receiver needs these fields to find the object.
      if (!Has(*run.changes, field)) CCacheProto::CopyField(*run.dst, run.changes, field);
    }
  }
  StampChangeSet(run);
  return true;
}

bool Compare(const Message* src, const Message* dst, Message* changes, ParentSequenceQueue* parent_queue,
             uint64_t now, uint64_t* counter, CCacheProtoAssignments& assignments) {
  const CCacheProtoFields* f = ChangeSetFieldsIfComparable(src, dst, changes);
  if (!f) return false;
  uint64_t fresh = 0;
  uint64_t& c = counter ? *counter : fresh;
  const uint64_t cached_revision = dst ? U64(*dst, f->revision) : 0;
  // New revisions must lie above the cached one, even if the caller's counter is behind. A counter
  // of 4 with a cached revision of 9 starts at 9, and the first change takes 10.
  c = std::max(c, cached_revision);
  // The values stand in the order of the struct's members. The first c binds the shared counter,
  // the second copies its present value into start.
  ChangeSetComparison run{*src, dst, changes, *f, now, c, cached_revision, c, parent_queue, assignments};
  // An edit made on another revision than the cached one is a conflict.
  if (Has(*src, f->update_if_revision_match) && U64(*src, f->update_if_revision_match) != cached_revision) {
    throw compare_revisioned_data_conflict();
  }
  // Answered before the cached object is copied and its fields are compared: other edits made
  // along with a deletion are ignored.
  if (Flag(*src, f->is_deleted)) return ChangeSetOfDeletion(run);
  // A type without a local revision is sent whole.
  if (dst && !f->local_revision) changes->CopyFrom(*dst);
  if (!CompareIdentityIntoChangeSet(run)) return false;
  ParentSequenceQueue child_sequences;
  std::vector<const FieldDescriptor*> copied_from_cache;
  // The order of these steps counts. Comparing the children creates their sequences, the next step
  // writes them into this object, and the assignment text then works on a change set that already
  // holds both.
  bool ordinary_changed = CompareFieldsIntoChangeSet(run, &child_sequences, &copied_from_cache);
  if (AssignChildSequencesToFields(run, child_sequences)) ordinary_changed = true;
  if (ApplyAssignmentTextToChangeSet(run)) ordinary_changed = true;
  return FinishChangeSet(run, ordinary_changed, copied_from_cache);
}

// Compares two stored versions, so no revision is made up here: the change set takes newer's
// numbers. Both versions must have their lists ascending by sequence.
bool CompareTwoWay(const Message* older, const Message* newer, Message* changes, Message* reverse) {
  if (!older) {
    CCacheProto::Log("CCacheProto::CompareRevisionedData, empty src");
    return false;
  }
  if (!newer) {
    CCacheProto::Log("CCacheProto::CompareRevisionedData, empty dst");
    return false;
  }
  if (!changes) {
    CCacheProto::Log("CCacheProto::CompareRevisionedData, empty changes");
    return false;
  }
  const std::string& type = TypeName(*older);
  // A null reverse is passed over, since the caller may not want the opposite direction.
  for (const Message* other :
       {newer, static_cast<const Message*>(changes), static_cast<const Message*>(reverse)}) {
    if (other && other->GetDescriptor() != older->GetDescriptor()) {
      CCacheProto::Log("CCacheProto::CompareRevisionedData, src " + type + " not match with " +
                       (other == newer ? "dst " : "changes ") + TypeName(*other));
      return false;
    }
  }
  const CCacheProtoFields& f = FieldsOf(*older);
  if (!f.revision) {
    CCacheProto::Log("CCacheProto::CompareRevisionedData, message without revision, name=" + type);
    return false;
  }
  if (Has(*older, f.revision) && Has(*newer, f.revision)) {
    const uint64_t old_revision = U64(*older, f.revision);
    const uint64_t new_revision = U64(*newer, f.revision);
    // The same revision on both sides means the same content, so nothing is compared further.
    if (old_revision == new_revision) return false;
    if (old_revision > new_revision) {
      CCacheProto::Log("CCacheProto::CompareRevisionedData, src has bigger revision, name=" + type);
      return false;
    }
    SetU64(changes, f.revision, new_revision);
  }
  // Without a local_revision there is no telling which part changed, so newer is passed on whole.
  // Simple records in the lists below end here too.
  if (!f.local_revision) {
    changes->CopyFrom(*newer);
    return true;
  }
  // Needs the local_revision set on both sides and higher in newer; otherwise the ordinary fields
  // are taken as unchanged.
  const bool gate = Has(*older, f.local_revision) && Has(*newer, f.local_revision) &&
                    U64(*older, f.local_revision) < U64(*newer, f.local_revision);
  if (gate) SetU64(changes, f.local_revision, U64(*newer, f.local_revision));

  const Reflection* ro = older->GetReflection();
  const Reflection* rn = newer->GetReflection();
  const Reflection* rc = changes->GetReflection();
  bool changed = false;
  for (const FieldDescriptor* field : f.two_way_fields) {
    const CCacheProtoFields* e = ElementFields(field);
    if (e && e->revision) {
      if (!field->is_repeated()) {
        if (!ro->HasField(*older, field)) continue;
        // Both parts are created before the recursion fills them, so both have to be cleared again
        // if it finds no change.
        Message* reverse_part = reverse ? reverse->GetReflection()->MutableMessage(reverse, field) : nullptr;
        if (CompareTwoWay(&ro->GetMessage(*older, field), &rn->GetMessage(*newer, field),
                          rc->MutableMessage(changes, field), reverse_part)) {
          changed = true;
        } else {
          rc->ClearField(changes, field);
          if (reverse) reverse->GetReflection()->ClearField(reverse, field);
        }
        continue;
      }
      if (!e->sequence) {
        CCacheProto::Log("CCacheProto::CompareRevisionedData, message without sequence, name=" +
                         field->message_type()->name());
        continue;
      }
      const int old_size = Size(*older, field);
      const int new_size = Size(*newer, field);
      int i = 0;
      int j = 0;
      // Walks both lists in step, which works because each is ascending. For older 1, 3 and newer
      // 1, 2, 3 it compares the 1s, adds 2 from newer while older waits at 3, then compares the
      // 3s.
      while (i < old_size || j < new_size) {
        // The 0 beyond the end of a list is not a sequence. The conditions below test for the end
        // of a list before they rely on it.
        const uint64_t old_sequence = i < old_size ? U64(Element(*older, field, i), e->sequence) : 0;
        const uint64_t new_sequence = j < new_size ? U64(Element(*newer, field, j), e->sequence) : 0;
        if (i >= old_size || (j < new_size && new_sequence < old_sequence)) {
          // Only in the newer list: added (also when the older list is exhausted).
          AppendElement(*newer, changes, field, j++);
          changed = true;
        } else if (j >= new_size || old_sequence < new_sequence) {
          // A record found only in older goes into the reverse set, where it would have to be
          // added to get back.
          if (reverse) AppendElement(*older, reverse, field, i);
          ++i;
        } else {
          Message* change = rc->AddMessage(changes, field);
          Message* reverse_change = reverse ? reverse->GetReflection()->AddMessage(reverse, field) : nullptr;
          if (CompareTwoWay(&Element(*older, field, i), &Element(*newer, field, j), change, reverse_change)) {
            changed = true;
          } else {
            // Undoes the two AddMessage calls above, keeping both sets free of empty records.
            rc->RemoveLast(changes, field);
            if (reverse) reverse->GetReflection()->RemoveLast(reverse, field);
          }
          ++i;
          ++j;
        }
      }
      continue;
    }
    if (!gate) continue;
    if (field->is_repeated()) {
      CCacheProto::CopyRepeatedField(*newer, changes, field);
    } else {
      CCacheProto::CopyField(*newer, changes, field);
    }
  }
  if (!changed && !gate) return false;
  // Identity and times are copied only after a change is certain, so an unchanged object does not
  // reach this point and the caller can drop its part.
  for (const FieldDescriptor* field :
       {f.id, f.session_key, f.sequence, f.client_uuid, f.is_deleted, f.created_time, f.updated_time}) {
    CCacheProto::CopyField(*newer, changes, field);
  }
  return true;
}

// ---- Field paths ----

// One component of a dotted path: "name", "name[3]" or "name[]".
struct PathComponent {
  // "items[3]" gives the name items and index 3; "items[]" gives append and index 0. The name is
  // cut last because the two lines before it still read behind the bracket.
  explicit PathComponent(std::string text) : name(std::move(text)) {
    size_t bracket = name.find('[');
    if (bracket == std::string::npos) return;
    indexed = true;
    append = name.compare(bracket + 1, std::string::npos, "]") == 0;
    // atoi stops at the closing bracket and gives 0 when no number follows, so a bracket without
    // digits means the first element.
    index = std::atoi(name.c_str() + bracket + 1);
    name.resize(bracket);
  }
  std::string name;
  // Set for "[]" as well as for "[3]".
  bool indexed = false;
  bool append = false;  // "[]"
  // Stays 0 for "[]". ResolveForRead does not look at append, so reading "items[]" takes the first
  // element, while SetField adds a new one.
  int index = 0;
};

// The message that holds the last component of a dotted path, read only; null
// (after a log line naming fn) when the path does not resolve. `last` receives
// the last component and `level_path` the path handed to that level.
const Message* ResolveForRead(const Message& message, const std::string& path, const char* fn,
                              std::string& level_path) {
  // Overwritten at each level, so after the recursion it holds the last component. For "a.b[2].c"
  // it is in turn the whole path, "b[2].c" and "c".
  level_path = path;
  const size_t dot = path.find('.');
  if (dot == std::string::npos) return &message;
  const std::string& type = TypeName(message);
  const std::string rest = path.substr(dot + 1);
  // Rejects a path that begins or ends with a dot, which would leave an empty name.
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
    // A sub-message that is not set is read through its default instance, so the path still
    // resolves and gives the default value.
    return ResolveForRead(reflection->GetMessage(message, field), rest, fn, level_path);
  }
  // A read has one result, so a list needs an index here, whereas SetField without one writes to
  // all elements.
  if (!head.indexed) {
    CCacheProto::Log(std::string(fn) + ", get repeated message field " + path + " without index in " + type);
    return nullptr;
  }
  const int size = reflection->FieldSize(message, field);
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
  const FieldDescriptor* field = holder.GetDescriptor()->FindFieldByName(name);
  // Compares the declared type and not the C++ type, so fixed64 does not pass for uint64, nor
  // bytes for string.
  if (field && !field->is_repeated() && field->type() == wanted) return field;
  CCacheProto::Log(std::string(fn) + ", non-repeated " + kind + " field " + name + " not found in " +
                   TypeName(holder));
  return nullptr;
}

}  // namespace

// ---- Reads by name ----

void CCacheProto::GetFieldValue(const std::string& name, CQVVariant& value, const Message& message) {
  const FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(name);
  // An unknown or repeated field leaves value as the caller passed it, without a log line.
  if (!field || field->is_repeated()) return;
  const Reflection* reflection = message.GetReflection();
  // Presence is not checked, so an unset field yields its default value.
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
      // A sub-message has no simple value; it is reported as an empty string, which cannot be told
      // from an empty text field.
      return value.SetString(std::string());
  }
}

void CCacheProto::GetFieldValues(const std::list<std::string>& names,
                                 std::map<std::string, CQVVariant>& values, const Message& message) {
  for (const std::string& name : names) {
    CQVVariant value;
    GetFieldValue(name, value, message);
    // Each name gets an entry, even one the message does not have, which then holds a value just
    // constructed. emplace does not overwrite an entry that is already in the map.
    values.emplace(name, std::move(value));
  }
}

// ---- Merge ----

void CCacheProto::MergeRevisionedData(const Message* src, Message* dst) {
  Merge(src, dst, false);
}

// Leaves out the revision and local_revision tests of objects that are merged part by part.
// Records with only a revision are still replaced by a newer one only.
void CCacheProto::ForceMergeRevisionedData(const Message* src, Message* dst) {
  Merge(src, dst, true);
}

int CCacheProto::IndexBySequence(const Message& message, const FieldDescriptor* list, uint64_t sequence) {
  // The key is null for lists of plain values and for element types without a sequence; both give
  // -1.
  const FieldDescriptor* key = ElementFields(list) ? ElementFields(list)->sequence : nullptr;
  return key && list->is_repeated() ? FindBySequence(message, list, key, sequence) : -1;
}

void CCacheProto::RemergeChangesAfterPush(const Message& server, const Message& push,
                                          const std::vector<const Message*>& changes, Message* current) {
  // Checks current, server and push. The entries of changes are used directly, so they must not be
  // null and must be of the same type.
  if (!current || server.GetDescriptor() != current->GetDescriptor() ||
      push.GetDescriptor() != server.GetDescriptor()) {
    return Log("CCacheProto::RemergeChangesAfterPush, types do not match");
  }
  Remerge(server, push, changes, current);
}

// ---- Change sets ----

bool CCacheProto::CompareRevisionedData(const Message* src, const Message* dst, Message* changes,
                                        uint64_t now) {
  // A comparison that stands alone: the counter starts at 0 and Compare raises it to the cached
  // revision, so the first change takes the number after that. Without a parent queue, sequences
  // meant for a parent are dropped.
  CCacheProtoAssignments assignments;
  uint64_t counter = 0;
  return Compare(src, dst, changes, nullptr, now, &counter, assignments);
}

// For comparisons that belong together: passing the same counter and assignments to several calls
// keeps the numbers rising from one object to the next. A null counter makes the call count for
// itself.
bool CCacheProto::CompareRevisionedData(const Message* src, const Message* dst, Message* changes,
                                        ParentSequenceQueue* parent_queue, uint64_t now,
                                        uint64_t* revision_counter, CCacheProtoAssignments& assignments) {
  return Compare(src, dst, changes, parent_queue, now, revision_counter, assignments);
}

bool CCacheProto::CompareRevisionedData(const Message* older, const Message* newer, Message* changes,
                                        Message* reverse_changes) {
  return CompareTwoWay(older, newer, changes, reverse_changes);
}

// ---- Field paths ----

bool CCacheProto::SetField(Message* message, uint64_t value, const std::string& path) {
  const std::string& type = TypeName(*message);
  const size_t dot = path.find('.');
  if (dot == std::string::npos) {
    const FieldDescriptor* field = message->GetDescriptor()->FindFieldByName(path);
    // Only a singular uint64 can be the target, because the values written here are sequences and
    // revisions.
    if (field && !field->is_repeated() && field->type() == FieldDescriptor::TYPE_UINT64) {
      message->GetReflection()->SetUInt64(message, field, value);
      return true;
    }
    Log("CCacheProto::SetField, non-repeated uint64 field " + path + " not found in " + type);
    return false;
  }
  const std::string rest = path.substr(dot + 1);
  if (dot == 0 || rest.empty()) {
    Log("CCacheProto::SetField, field " + path + " not found in " + type);
    return false;
  }
  PathComponent head(path.substr(0, dot));
  const FieldDescriptor* field = message->GetDescriptor()->FindFieldByName(head.name);
  if (!field || field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) {
    Log("CCacheProto::SetField, message field " + path + " not found in " + type);
    return false;
  }
  const Reflection* reflection = message->GetReflection();
  if (!field->is_repeated()) {
    if (head.indexed) {
      Log("CCacheProto::SetField, non-repeated message field " + path + " has [" +
          std::to_string(head.append ? 0 : head.index) + "] in " + type);
      return false;
    }
    // MutableMessage creates missing sub-messages on the way down, so a path can be set in a
    // message that is still empty.
    return SetField(reflection->MutableMessage(message, field), value, rest);
  }
  // "items[].ref" adds an element and writes into it, so each call with such a path makes the list
  // longer by one.
  if (head.append) return SetField(reflection->AddMessage(message, field), value, rest);
  const int size = reflection->FieldSize(*message, field);
  if (head.indexed) {
    if (head.index < 0 || head.index >= size) {
      Log("CCacheProto::SetField, repeated message field " + path + " index " + std::to_string(head.index) +
          " out of bound " + std::to_string(size) + " in " + type);
      return false;
    }
    return SetField(reflection->MutableRepeatedMessage(message, field, head.index), value, rest);
  }
  // A list named without an index gets the value in each element. An empty list gives false,
  // because nothing was written.
  bool written = size > 0;
  for (int i = 0; i < size; ++i) {
    // The call stands before the && so that it also runs after an earlier element failed; the
    // other way round the remaining elements would be skipped.
    written = SetField(reflection->MutableRepeatedMessage(message, field, i), value, rest) && written;
  }
  return written;
}

uint64_t CCacheProto::GetUInt64Field(const Message& message, const std::string& path) {
  const char* fn = "CCacheProto::GetUInt64Field";
  std::string last;
  const Message* holder = ResolveForRead(message, path, fn, last);
  const FieldDescriptor* field =
      holder ? FinalField(*holder, last, fn, "uint64", FieldDescriptor::TYPE_UINT64) : nullptr;
  // A path that does not resolve and a field that holds 0 give the same result; only the log line
  // tells them apart. IsUInt64Path answers that question beforehand.
  return field ? holder->GetReflection()->GetUInt64(*holder, field) : 0;
}

std::string CCacheProto::GetStringField(const Message& message, const std::string& path) {
  const char* fn = "CCacheProto::GetStringField";
  std::string last;
  const Message* holder = ResolveForRead(message, path, fn, last);
  const FieldDescriptor* field =
      holder ? FinalField(*holder, last, fn, "string", FieldDescriptor::TYPE_STRING) : nullptr;
  return field ? holder->GetReflection()->GetString(*holder, field) : std::string();
}

// Follows the rules of GetUInt64Field but logs nothing, so it can test a path that may well be
// wrong.
bool CCacheProto::IsUInt64Path(const Message& message, const std::string& path, bool require_set) {
  const size_t dot = path.find('.');
  if (dot == std::string::npos) {
    const FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(path);
    // require_set has an effect only for a path without a dot; the recursive calls pass false, so
    // for a longer path the type of the last field is enough.
    return field && !field->is_repeated() && field->type() == FieldDescriptor::TYPE_UINT64 &&
           (!require_set || message.GetReflection()->HasField(message, field));
  }
  const std::string rest = path.substr(dot + 1);
  if (dot == 0 || rest.empty()) return false;
  PathComponent head(path.substr(0, dot));
  const FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(head.name);
  if (!field || field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) return false;
  const Reflection* reflection = message.GetReflection();
  if (!field->is_repeated()) {
    // An index on a singular field makes the path invalid, as it does for reads and writes.
    return !head.indexed && IsUInt64Path(reflection->GetMessage(message, field), rest, false);
  }
  if (!head.indexed || head.index < 0 || head.index >= reflection->FieldSize(message, field)) return false;
  return IsUInt64Path(reflection->GetRepeatedMessage(message, field, head.index), rest, false);
}

std::string CCacheProto::GetObjectKey(const Message& message) {
  const uint64_t sequence = GetUInt64Field(message, "sequence");
  std::string client_uuid = GetStringField(message, "client_uuid");
  // Sequence 42 gives "42"; with sequence 0 the client_uuid is used. An object's key therefore
  // changes once it gets its sequence.
  return sequence != 0 ? std::to_string(sequence) : client_uuid;
}

// ---- Reads since a revision ----

bool CCacheProto::ReadDataSinceRevision(const Message* src, Message* dst, uint64_t since) {
  const std::string at = ", revision=" + std::to_string(since);
  if (!src) {
    Log("CCacheProto::ReadDataSinceRevision, empty src" + at);
    return false;
  }
  if (!dst) {
    Log("CCacheProto::ReadDataSinceRevision, empty dst" + at);
    return false;
  }
  if (src->GetDescriptor() != dst->GetDescriptor()) {
    Log("CCacheProto::ReadDataSinceRevision, src " + TypeName(*src) + " not match with dst " +
        TypeName(*dst) + at);
    return false;
  }
  const CCacheProtoFields& f = FieldsOf(*src);
  if (!f.revision) {
    Log("CCacheProto::ReadDataSinceRevision, message without revision, name=" + TypeName(*src));
    return false;
  }
  // Nothing is written to dst in this case, and the callers in the loop below remove the part they
  // had created for it.
  if (U64(*src, f.revision) <= since) return false;
  for (const FieldDescriptor* field : {f.id, f.session_key, f.sequence, f.client_uuid, f.is_deleted,
                                       f.created_time, f.updated_time, f.last_deletion_revision}) {
    CopyField(*src, dst, field);
  }
  SetU64(dst, f.revision, U64(*src, f.revision));
  // Names the state the extract builds on. A receiver standing at that revision can merge it
  // without the log line about a mismatch.
  SetU64(dst, f.previous_revision, since);
  bool gate = true;
  if (f.local_revision) {
    // Read since 10, an object with revision 12 and local_revision 9 gives only its identity and
    // the children above 10, because its own fields were last changed at 9.
    gate = U64(*src, f.local_revision) > since;
    if (gate) SetU64(dst, f.local_revision, U64(*src, f.local_revision));
  }
  const Reflection* rs = src->GetReflection();
  const Reflection* rd = dst->GetReflection();
  for (const FieldDescriptor* field : f.merge_fields) {
    // As in Merge, an empty list goes on while an unset singular field does not, so both sides
    // treat missing data alike.
    if (!field->is_repeated() && !rs->HasField(*src, field)) continue;
    const CCacheProtoFields* e = ElementFields(field);
    if (e && e->local_revision) {
      if (field->is_repeated()) {
        for (int i = 0; i < rs->FieldSize(*src, field); ++i) {
          // The element is added first and filled in place; where nothing in it is newer, it is
          // taken out again.
          if (!ReadDataSinceRevision(&rs->GetRepeatedMessage(*src, field, i), rd->AddMessage(dst, field),
                                     since)) {
            rd->RemoveLast(dst, field);
          }
        }
      } else if (!ReadDataSinceRevision(&rs->GetMessage(*src, field), rd->MutableMessage(dst, field),
                                        since)) {
        rd->ClearField(dst, field);
      }
    } else if (e && e->revision) {
      if (field->is_repeated()) {
        for (int i = 0; i < rs->FieldSize(*src, field); ++i) {
          // Records without a local_revision are copied whole or not at all.
          if (U64(rs->GetRepeatedMessage(*src, field, i), e->revision) > since)
            AppendElement(*src, dst, field, i);
        }
      } else if (U64(rs->GetMessage(*src, field), e->revision) > since) {
        CopyField(*src, dst, field);
      }
    } else if (gate) {
      if (field->is_repeated()) {
        CopyRepeatedField(*src, dst, field);
      } else {
        CopyField(*src, dst, field);
      }
    }
  }
  return true;
}

bool CCacheProto::ReadDataSinceRevision(const User* src, User* dst, uint64_t since) {
  // The casts pick the overload for plain messages; without them this function would call itself
  // without end.
  bool read = ReadDataSinceRevision(static_cast<const Message*>(src), static_cast<Message*>(dst), since);
  // Clears the passwords and tokens even when the read returned false, so values dst held before
  // are removed too. This covers the fields of the user itself, not those of nested messages.
  if (dst) {
    dst->clear_pass();
    dst->clear_hashed_pass();
    dst->clear_old_pass();
    dst->clear_user_tokens();
    dst->clear_email_verification_token();
  }
  return read;
}

void CCacheProto::MergeMessages(const Message& base, const Message& changes, Message* out) {
  if (!out || base.GetDescriptor() != changes.GetDescriptor() ||
      base.GetDescriptor() != out->GetDescriptor()) {
    Log("CCacheProto::MergeMessages, messages of different types");
    return;
  }
  // Built aside, so that out may be base or changes itself.
  std::unique_ptr<Message> merged(base.New());
  merged->CopyFrom(base);
  // Protobuf's own merge: set singular fields overwrite, but list elements are appended. Records
  // with the same sequence are not matched up as they are in MergeRevisionedData.
  merged->MergeFrom(changes);
  out->CopyFrom(*merged);
}

// Gives 0 for a type that has no revision, so SetCacheObjectRevision can ask each sub-message
// without testing its type.
uint64_t CCacheProto::GetRevision(const Message& message) {
  return U64(message, FieldsOf(message).revision);
}

void CCacheProto::SetCacheObjectRevision(CacheObject* object) {
  if (!object) return;
  const Descriptor* type = object->GetDescriptor();
  const Reflection* reflection = object->GetReflection();
  uint64_t highest = 0;
  // Looks only at the messages directly inside the object and not deeper. That is enough where a
  // parent carries a revision at least as high as its children, as FinishChangeSet arranges.
  for (int i = 0; i < type->field_count(); ++i) {
    const FieldDescriptor* field = type->field(i);
    if (field->cpp_type() != FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (!field->is_repeated()) {
      highest = std::max(highest, GetRevision(reflection->GetMessage(*object, field)));
      continue;
    }
    for (int j = 0; j < reflection->FieldSize(*object, field); ++j) {
      highest = std::max(highest, GetRevision(reflection->GetRepeatedMessage(*object, field, j)));
    }
  }
  // Written even if no part has a revision, so an object without content goes back to 0.
  object->set_revision(highest);
}

// ---- Field copies and equality ----

void CCacheProto::CopyField(const Message& src, Message* dst, const FieldDescriptor* field) {
  // Null and repeated fields and groups are ignored, which lets callers loop over bookkeeping
  // fields that a type may not have.
  if (!field || field->is_repeated() || field->type() == FieldDescriptor::TYPE_GROUP) return;
  const Reflection* rs = src.GetReflection();
  // An unset source field leaves dst untouched. This function therefore cannot clear a value;
  // Remerge calls ClearField itself for that.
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
      // CopyFrom replaces the whole sub-message, so nothing of dst's old one remains.
      return rd->MutableMessage(dst, field)->CopyFrom(rs->GetMessage(src, field));
  }
}

void CCacheProto::CopyRepeatedField(const Message& src, Message* dst, const FieldDescriptor* field) {
  if (!field || !field->is_repeated()) return;
  // Clears before copying, so the result is src's list and not both joined. src and dst must be
  // different messages, or the source would be emptied first.
  dst->GetReflection()->ClearField(dst, field);
  for (int i = 0; i < Size(src, field); ++i) AppendElement(src, dst, field, i);
}

bool CCacheProto::FieldEquals(const Message* a, const Message* b, const FieldDescriptor* field) {
  // One-sided on purpose: a is the edit, and what it does not set is no difference. With a unset
  // and b set the result is true; with a set and b unset it is false.
  if (!a || !field || !a->GetReflection()->HasField(*a, field)) return true;
  if (!b || !b->GetReflection()->HasField(*b, field)) return false;
  return ValueEquals(*a, *b, field, -1);
}

bool CCacheProto::RepeatedFieldEquals(const Message* a, const Message* b, const FieldDescriptor* field) {
  // An empty list in a counts as equal to whatever b holds, like an unset singular field.
  if (!a || !field || Size(*a, field) == 0) return true;
  if (!b || Size(*b, field) != Size(*a, field)) return false;
  // Compares by position, so the same values in another order count as different.
  for (int i = 0; i < Size(*a, field); ++i) {
    if (!ValueEquals(*a, *b, field, i)) return false;
  }
  return true;
}

bool CCacheProto::FieldEqualsByName(const Message* a, const Message* b, const std::string& name) {
  const FieldDescriptor* field = a ? a->GetDescriptor()->FindFieldByName(name) : nullptr;
  // An unknown name gives false here, although FieldEquals would call a null field equal. A null a
  // gives false as well.
  if (!field) return false;
  return field->is_repeated() ? RepeatedFieldEquals(a, b, field) : FieldEquals(a, b, field);
}

void CCacheProto::CopyFieldByName(const Message& src, Message* dst, const std::string& name) {
  // An unknown name becomes a null field, which CopyField ignores.
  CopyField(src, dst, src.GetDescriptor()->FindFieldByName(name));
}

void CCacheProto::CopyRepeatedFieldByName(const Message& src, Message* dst, const std::string& name) {
  CopyRepeatedField(src, dst, src.GetDescriptor()->FindFieldByName(name));
}

void CCacheProto::Log(const std::string& text) {
  // Flushed after each line, so the text is out even if the process ends abruptly afterwards.
  std::cerr << text << '\n' << std::flush;
}

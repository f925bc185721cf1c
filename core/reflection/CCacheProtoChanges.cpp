// The change side of CCacheProto, which only the tests reach: the change sets
// of edited objects (CompareRevisionedData in its three forms), the parts of
// objects newer than a revision (ReadDataSinceRevision), the writes and the
// equality by path and name that they rest on, and the few other functions of
// the interface that nothing the program runs calls. CCacheProto.cpp holds what
// the program runs. scripts/check-unreached compares the count of CCacheProto's
// functions that a relink of the program drops with docs/developing.md; when it
// changes, the function that changed sides moves to the other file.

#include "core/reflection/CCacheProto.h"

#include <algorithm>
#include <memory>

#include "boarddef.pb.h"
#include "core/reflection/CCacheProtoAssignments.h"
#include "core/reflection/CCacheProtoFields.h"

namespace {

using namespace qvcacheproto;
using google::protobuf::Descriptor;
using google::protobuf::Reflection;

std::string Text(const Message& message, const FieldDescriptor* field) {
  return Has(message, field) ? message.GetReflection()->GetString(message, field) : std::string();
}

// Whether element `index` of a's list equals element `index` of b's (or, with
// index -1, the singular fields).
bool ValueEquals(const Message& a, const Message& b, const FieldDescriptor* field, int index) {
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
      return list ? ra->GetRepeatedMessage(a, field, index).SerializeAsString() ==
                        rb->GetRepeatedMessage(b, field, index).SerializeAsString()
                  : ra->GetMessage(a, field).SerializeAsString() ==
                        rb->GetMessage(b, field).SerializeAsString();
  }
  return false;
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return pieces;
    start = end + 1;
  }
}

// ---- Change sets ----

bool Compare(const Message* src, const Message* dst, Message* changes, ParentSequenceQueue* parent_queue,
             uint64_t now, uint64_t* counter, CCacheProtoAssignments& assignments);

// One level of a comparison: the edited object, its cached copy (null for a new
// object) and the change set being made of them, with the revision counter the
// level shares with its children and where that counter stood as it began.
struct ChangeSetComparison {
  const Message& src;
  const Message* dst;
  Message* changes;
  const CCacheProtoFields& f;
  uint64_t now;
  uint64_t& counter;
  const uint64_t cached_revision;
  const uint64_t start;
  ParentSequenceQueue* parent_queue;
  CCacheProtoAssignments& assignments;
};

// The bookkeeping fields of the compared type, or null (logged) where the
// edited object or the change set is missing, where the three messages are not
// of one type, or where the type has no revision.
const CCacheProtoFields* ChangeSetFieldsIfComparable(const Message* src, const Message* dst,
                                                     const Message* changes) {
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
  run.changes->GetReflection()->SetBool(run.changes, f.is_deleted, true);
  ++run.counter;
  StampChangeSet(run);
  return true;
}

enum class DeletedCachedCopy { kNone, kRevived, kRefused };

// A deleted cached object is reused only by an edit that sets is_deleted (to
// false) itself; reused, it starts again as created, its last deletion at the
// revision the comparison started from.
DeletedCachedCopy ReviveDeletedCachedCopy(ChangeSetComparison& run) {
  const CCacheProtoFields& f = run.f;
  if (!run.dst || !Flag(*run.dst, f.is_deleted)) return DeletedCachedCopy::kNone;
  if (!Has(run.src, f.is_deleted)) {
    CCacheProto::Log("CCacheProto::CompareRevisionedData, set is_deleted=false to reuse deleted object");
    return DeletedCachedCopy::kRefused;
  }
  run.changes->GetReflection()->SetBool(run.changes, f.is_deleted, false);
  if (f.last_deletion_revision) {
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
  if (run.dst && Has(*run.dst, f.sequence)) {
    if (!parent_fields.empty()) {
      CCacheProto::Log("CCacheProto::CompareRevisionedData, existing " + TypeName(run.src) + ".sequence=" +
                       std::to_string(U64(*run.dst, f.sequence)) + " to parent " + parent_fields);
      throw compare_revisioned_data_conflict();
    }
    return false;
  }
  SetU64(run.changes, f.sequence, run.counter + 1);
  if (run.parent_queue && !parent_fields.empty()) {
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
  if (!rs->HasField(run.src, field)) return;
  const Message* cached =
      run.dst && Has(*run.dst, field) ? &run.dst->GetReflection()->GetMessage(*run.dst, field) : nullptr;
  if (!Compare(&rs->GetMessage(run.src, field), cached,
               run.changes->GetReflection()->MutableMessage(run.changes, field), child_sequences, run.now,
               &run.counter, run.assignments)) {
    run.changes->GetReflection()->ClearField(run.changes, field);
  }
}

// The cached copy of an edited child, by its sequence or else by its
// client_uuid; null for a new child. False where the child has a sequence the
// cache does not hold: the server acknowledged it, and the edit of it is left out.
bool FindCachedCopyOfChild(const Message* dst, const FieldDescriptor* field, const CCacheProtoFields& e,
                           const Message& edited, const Message** cached) {
  *cached = nullptr;
  if (!dst) return true;
  if (Has(edited, e.sequence)) {
    const uint64_t sequence = U64(edited, e.sequence);
    const int at = FindBySequence(*dst, field, e.sequence, sequence);
    if (at >= 0) {
      *cached = &Element(*dst, field, at);
      return true;
    }
    if (sequence != 0) return false;
  }
  if (!Has(edited, e.client_uuid)) return true;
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
  if (run.dst) copy(*run.dst, run.changes, field);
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
    if (run.f.local_revision && e && e->local_revision) {
      if (field->is_repeated()) {
        CompareSequencedChildren(run, field, *e, child_sequences);
      } else {
        CompareRevisionedSubObject(run, field, child_sequences);
      }
      continue;
    }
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
    for (const std::string& piece : Split(assignment.fields, ';')) {
      if (piece.empty()) continue;
      if (piece.compare(0, 2, "..") == 0) {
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
    for (const FieldDescriptor* field : copied_from_cache) rc->ClearField(run.changes, field);
  }
  if (ordinary_changed) {
    if (run.counter == run.start) run.counter = run.start + 1;
    SetU64(run.changes, f.local_revision, run.counter);
  }
  if (run.counter <= run.start) return false;
  if (run.dst) {
    for (const FieldDescriptor* field : {f.id, f.session_key, f.sequence, f.client_uuid, f.board_id}) {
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
  c = std::max(c, cached_revision);
  ChangeSetComparison run{*src, dst, changes, *f, now, c, cached_revision, c, parent_queue, assignments};
  // An edit made on another revision than the cached one is a conflict.
  if (Has(*src, f->update_if_revision_match) && U64(*src, f->update_if_revision_match) != cached_revision) {
    throw compare_revisioned_data_conflict();
  }
  if (Flag(*src, f->is_deleted)) return ChangeSetOfDeletion(run);
  // A type without a local revision is sent whole.
  if (dst && !f->local_revision) changes->CopyFrom(*dst);
  if (!CompareIdentityIntoChangeSet(run)) return false;
  ParentSequenceQueue child_sequences;
  std::vector<const FieldDescriptor*> copied_from_cache;
  bool ordinary_changed = CompareFieldsIntoChangeSet(run, &child_sequences, &copied_from_cache);
  if (AssignChildSequencesToFields(run, child_sequences)) ordinary_changed = true;
  if (ApplyAssignmentTextToChangeSet(run)) ordinary_changed = true;
  return FinishChangeSet(run, ordinary_changed, copied_from_cache);
}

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
    if (old_revision == new_revision) return false;
    if (old_revision > new_revision) {
      CCacheProto::Log("CCacheProto::CompareRevisionedData, src has bigger revision, name=" + type);
      return false;
    }
    SetU64(changes, f.revision, new_revision);
  }
  if (!f.local_revision) {
    changes->CopyFrom(*newer);
    return true;
  }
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
      while (i < old_size || j < new_size) {
        const uint64_t old_sequence = i < old_size ? U64(Element(*older, field, i), e->sequence) : 0;
        const uint64_t new_sequence = j < new_size ? U64(Element(*newer, field, j), e->sequence) : 0;
        if (i >= old_size || (j < new_size && new_sequence < old_sequence)) {
          // Only in the newer list: added (also when the older list is exhausted).
          AppendElement(*newer, changes, field, j++);
          changed = true;
        } else if (j >= new_size || old_sequence < new_sequence) {
          if (reverse) AppendElement(*older, reverse, field, i);
          ++i;
        } else {
          Message* change = rc->AddMessage(changes, field);
          Message* reverse_change = reverse ? reverse->GetReflection()->AddMessage(reverse, field) : nullptr;
          if (CompareTwoWay(&Element(*older, field, i), &Element(*newer, field, j), change, reverse_change)) {
            changed = true;
          } else {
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
  for (const FieldDescriptor* field :
       {f.id, f.session_key, f.sequence, f.client_uuid, f.is_deleted, f.created_time, f.updated_time}) {
    CCacheProto::CopyField(*newer, changes, field);
  }
  return true;
}

}  // namespace

// ---- Reads by name ----

void CCacheProto::GetFieldValues(const std::list<std::string>& names,
                                 std::map<std::string, CQVVariant>& values, const Message& message) {
  for (const std::string& name : names) {
    CQVVariant value;
    GetFieldValue(name, value, message);
    values.emplace(name, std::move(value));
  }
}

// ---- Change sets ----

bool CCacheProto::CompareRevisionedData(const Message* src, const Message* dst, Message* changes,
                                        uint64_t now) {
  CCacheProtoAssignments assignments;
  uint64_t counter = 0;
  return Compare(src, dst, changes, nullptr, now, &counter, assignments);
}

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
    return SetField(reflection->MutableMessage(message, field), value, rest);
  }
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
  bool written = size > 0;
  for (int i = 0; i < size; ++i) {
    written = SetField(reflection->MutableRepeatedMessage(message, field, i), value, rest) && written;
  }
  return written;
}

bool CCacheProto::IsUInt64Path(const Message& message, const std::string& path, bool require_set) {
  const size_t dot = path.find('.');
  if (dot == std::string::npos) {
    const FieldDescriptor* field = message.GetDescriptor()->FindFieldByName(path);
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
    return !head.indexed && IsUInt64Path(reflection->GetMessage(message, field), rest, false);
  }
  if (!head.indexed || head.index < 0 || head.index >= reflection->FieldSize(message, field)) return false;
  return IsUInt64Path(reflection->GetRepeatedMessage(message, field, head.index), rest, false);
}

std::string CCacheProto::GetObjectKey(const Message& message) {
  const uint64_t sequence = GetUInt64Field(message, "sequence");
  std::string client_uuid = GetStringField(message, "client_uuid");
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
  if (U64(*src, f.revision) <= since) return false;
  for (const FieldDescriptor* field : {f.id, f.session_key, f.sequence, f.client_uuid, f.is_deleted,
                                       f.created_time, f.updated_time, f.last_deletion_revision}) {
    CopyField(*src, dst, field);
  }
  SetU64(dst, f.revision, U64(*src, f.revision));
  SetU64(dst, f.previous_revision, since);
  bool gate = true;
  if (f.local_revision) {
    gate = U64(*src, f.local_revision) > since;
    if (gate) SetU64(dst, f.local_revision, U64(*src, f.local_revision));
  }
  const Reflection* rs = src->GetReflection();
  const Reflection* rd = dst->GetReflection();
  for (const FieldDescriptor* field : f.merge_fields) {
    if (!field->is_repeated() && !rs->HasField(*src, field)) continue;
    const CCacheProtoFields* e = ElementFields(field);
    if (e && e->local_revision) {
      if (field->is_repeated()) {
        for (int i = 0; i < rs->FieldSize(*src, field); ++i) {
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
  bool read = ReadDataSinceRevision(static_cast<const Message*>(src), static_cast<Message*>(dst), since);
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
  merged->MergeFrom(changes);
  out->CopyFrom(*merged);
}

void CCacheProto::SetCacheObjectRevision(CacheObject* object) {
  if (!object) return;
  const Descriptor* type = object->GetDescriptor();
  const Reflection* reflection = object->GetReflection();
  uint64_t highest = 0;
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
  object->set_revision(highest);
}

// ---- Field copies and equality ----

bool CCacheProto::FieldEquals(const Message* a, const Message* b, const FieldDescriptor* field) {
  if (!a || !field || !a->GetReflection()->HasField(*a, field)) return true;
  if (!b || !b->GetReflection()->HasField(*b, field)) return false;
  return ValueEquals(*a, *b, field, -1);
}

bool CCacheProto::RepeatedFieldEquals(const Message* a, const Message* b, const FieldDescriptor* field) {
  if (!a || !field || Size(*a, field) == 0) return true;
  if (!b || Size(*b, field) != Size(*a, field)) return false;
  for (int i = 0; i < Size(*a, field); ++i) {
    if (!ValueEquals(*a, *b, field, i)) return false;
  }
  return true;
}

bool CCacheProto::FieldEqualsByName(const Message* a, const Message* b, const std::string& name) {
  const FieldDescriptor* field = a ? a->GetDescriptor()->FindFieldByName(name) : nullptr;
  if (!field) return false;
  return field->is_repeated() ? RepeatedFieldEquals(a, b, field) : FieldEquals(a, b, field);
}

void CCacheProto::CopyFieldByName(const Message& src, Message* dst, const std::string& name) {
  CopyField(src, dst, src.GetDescriptor()->FindFieldByName(name));
}

void CCacheProto::CopyRepeatedFieldByName(const Message& src, Message* dst, const std::string& name) {
  CopyRepeatedField(src, dst, src.GetDescriptor()->FindFieldByName(name));
}

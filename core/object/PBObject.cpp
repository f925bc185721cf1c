/*
 * Keeps the merged server state of one key, a separate offline object with the queued local
 * requests, and the set of online contacts. Pushed changes enter through UpdateObject, which
 * either updates presence or merges the parts that carry a revision. Before the stored object is
 * swapped, set or merged into, the waiting callbacks run once and the generation moves on. Changes
 * that are not silent set a flag and then tell the delegate.
 */
#include "core/object/PBObject.h"

#include "base/QvTracerClient.h"
#include "core/reflection/CCacheProto.h"

namespace {

// The parts of a pushed change that are merged, in this order.
const char* const kMergedParts[] = {"user", "group", "board", "session"};

}  // namespace

PBObject::PBObject(const std::string& key, IPBObjectDelegate* delegate)
    : m_strKey(key), m_pDelegate(delegate) {}

PBObject::~PBObject() {
  QV_LOG_INFO("key=%s", m_strKey.c_str());
}

// The callbacks run first so that they still see the old content, which the swap then hands to the
// caller in object.
void PBObject::SwapObject(CacheObject& object, bool silent) {
  WillChangeBoards();
  ++m_Generation;
  m_Object.Swap(&object);
  if (!silent) MarkChanged();
}

void PBObject::SetObject(const CacheObject& object, bool silent) {
  WillChangeBoards();
  ++m_Generation;
  m_Object.Clear();
  m_Object.CopyFrom(object);
  if (!silent) MarkChanged();
}

void PBObject::SetOfflineObject(const CacheObject& object, bool silent) {
  m_OfflineObject.Clear();
  m_OfflineObject.CopyFrom(object);
  if (silent) return;
  m_bOfflineChanged = true;
  Notify();
}

bool PBObject::SerializeWithoutUserBoards(std::string* bytes) {
  // Without this check mutable_user would create an empty user part that was not there before.
  if (!m_Object.has_user()) return m_Object.SerializeToString(bytes);
  // Set aside and back by swaps, which move the boards without copying them.
  google::protobuf::RepeatedPtrField<UserBoard> boards;
  boards.Swap(m_Object.mutable_user()->mutable_boards());
  const bool serialized = m_Object.SerializeToString(bytes);
  // The result is held in a variable so that the boards return to their place even when
  // serializing fails.
  boards.Swap(m_Object.mutable_user()->mutable_boards());
  return serialized;
}

// Passing true also sets m_bFull and calls the delegate; passing false clears only m_bChanged and
// stays quiet.
void PBObject::SetChanged(bool changed) {
  if (changed) return MarkChanged();
  m_bChanged = false;
}

void PBObject::SetOfflineChanged(bool changed) {
  m_bOfflineChanged = changed;
  if (changed) Notify();
}

void PBObject::UpdateObject(const CacheObject& update) {
  // An update with contacts is handled as presence only and never reaches the merge below.
  if (update.has_contacts()) return UpdatePresence(update.contacts());
  const google::protobuf::Reflection* reflection = update.GetReflection();
  bool merged = false;
  for (const char* name : kMergedParts) {
    const google::protobuf::FieldDescriptor* field = CacheObject::descriptor()->FindFieldByName(name);
    if (!reflection->HasField(update, field)) continue;
    const google::protobuf::Message& part = reflection->GetMessage(update, field);
    const google::protobuf::FieldDescriptor* revision = part.GetDescriptor()->FindFieldByName("revision");
    if (!revision || !part.GetReflection()->HasField(part, revision)) continue;
    const uint64_t stored = reflection->HasField(m_Object, field)
                                ? CCacheProto::GetRevision(reflection->GetMessage(m_Object, field))
                                : 0;
    // A mismatch is logged and the merge still goes ahead: with 5 stored and 4 as the previous
    // revision, the part is merged after the warning.
    if (update.has_previous_revision() && update.previous_revision() != stored) {
      QV_SLOG_WARN("key=%s, local=%llu, server=%llu:%llu", m_strKey.c_str(),
                   static_cast<unsigned long long>(stored),
                   static_cast<unsigned long long>(update.previous_revision()),
                   static_cast<unsigned long long>(update.revision()));
    }
    // Runs for the first merged part only, so an update with user and board raises the generation
    // by one, and one without a mergeable part leaves it alone.
    if (!merged) {
      WillChangeBoards();
      m_LastMergeGeneration = ++m_Generation;
    }
    merged = true;
    CCacheProto::MergeRevisionedData(&part, reflection->MutableMessage(&m_Object, field));
    MarkChanged();
  }
}

void PBObject::BeforeBoardsChange(std::function<void()> callback) {
  m_BeforeBoardsChange.push_back(std::move(callback));
}

void PBObject::WillChangeBoards() {
  // A callback may ask again; that one waits for the change after this.
  std::vector<std::function<void()>> callbacks;
  callbacks.swap(m_BeforeBoardsChange);
  for (const std::function<void()>& callback : callbacks) callback();
}

void PBObject::UpdatePresence(const Contacts& contacts) {
  // A previous revision of 0 that is really present starts the set afresh; otherwise contacts not
  // named in the update keep their state.
  if (contacts.has_previous_revision() && contacts.previous_revision() == 0) m_OnlineContacts.clear();
  for (const User& contact : contacts.contacts()) {
    if (contact.id().empty()) continue;
    if (contact.id() == m_strKey && contact.has_sip_registration_status()) {
      m_bSipRegistered = contact.sip_registration_status();
    }
    if (contact.online()) {
      m_OnlineContacts.insert(contact.id());
    } else {
      m_OnlineContacts.erase(contact.id());
    }
  }
}

void PBObject::AddLocalRequest(const LocalRequest& request) {
  *m_OfflineObject.add_local_requests() = request;
  SetOfflineChanged(true);
}

void PBObject::RemoveFirstLocalRequest() {
  RemoveLocalRequestAt(0);
}

void PBObject::RemoveLocalRequestAt(int index) {
  auto* requests = m_OfflineObject.mutable_local_requests();
  // Covers an empty queue too, so RemoveFirstLocalRequest then does nothing and the delegate is
  // not called.
  if (index < 0 || index >= requests->size()) return;
  requests->erase(requests->begin() + index);
  SetOfflineChanged(true);
}

void PBObject::SetUserToken(const std::string& token) {
  // Setting the sole token again is no change, so neither the generation nor the delegate is
  // touched.
  if (m_Object.has_user() && m_Object.user().tokens_size() == 1 && m_Object.user().tokens(0) == token) return;
  User* user = m_Object.mutable_user();
  ++m_Generation;
  user->clear_tokens();
  user->add_tokens(token);
  MarkChanged();
}

void PBObject::MarkChanged() {
  m_bChanged = true;
  m_bFull = true;
  // Comes last so that the delegate finds both flags already set.
  Notify();
}

void PBObject::Notify() {
  if (m_pDelegate) m_pDelegate->OnPBObjectChanged(this);
}

/*
 * Finds out whether a person is among many by hashing the texts that identify people into one
 * table and probing it. Of turns a roster or a board member into keys, Add stores the non-empty
 * ones, and the two Matches ask the table, one with plain keys and the other with hashes HashesOf
 * made in advance. Insert keeps the table at most half full, and the probing loops rely on that to
 * end.
 */
#include "core/meet/QVMeetPersonIndex.h"

#include <functional>
#include <optional>

#include "boarddef.pb.h"
#include "core/member/CQVBoardUser.h"

QVMeetPersonIndex::Keys QVMeetPersonIndex::Of(const ActionUserRoster& roster) {
  return {roster.user().id(), roster.user().email(), roster.user().facebook_id(), roster.group().id()};
}

QVMeetPersonIndex::Keys QVMeetPersonIndex::Of(CQVBoardUser& member) {
  // The member's record is looked up once for all four keys: a large board
  // has many members to match on every meeting tick.
  return Of(member.GetBoardUser());
}

QVMeetPersonIndex::Keys QVMeetPersonIndex::Of(const BoardUser* record) {
  if (!record) return {};
  const User& user = record->user();
  const Group& group = record->group();
  const bool team = group.type() == GROUP_TYPE_TEAM && !group.id().empty();
  // A deleted user still matches by user id or facebook id, but not by its e-mail.
  return {user.id(), user.is_deleted() ? std::string_view() : std::string_view(user.email()),
          user.facebook_id(), team ? std::string_view(group.id()) : std::string_view()};
}

bool QVMeetPersonIndex::Same(const Keys& a, const Keys& b) {
  const auto shared = [](std::string_view x, std::string_view y) { return !x.empty() && x == y; };
  return shared(a.user_id, b.user_id) || shared(a.email, b.email) || shared(a.facebook_id, b.facebook_id) ||
         shared(a.team_id, b.team_id);
}

// The shift frees two bits for the kind: a text hash of 5 for kTeamId (3) gives 23, and 23 >> 2 is
// 5 again. It drops the hash's two top bits, so equal hashes still need their texts compared.
uint64_t QVMeetPersonIndex::HashOf(Kind kind, std::string_view key) {
  // The text's hash above, the kind below: equal hashes mean the same kind.
  return (static_cast<uint64_t>(std::hash<std::string_view>{}(key)) << 2) | kind;
}

void QVMeetPersonIndex::Reserve(size_t people) {
  Grow(people);
}

void QVMeetPersonIndex::Grow(size_t keys) {
  // Sizes stay powers of two because the probes wrap with size - 1 as a mask: 10 keys need 20
  // slots and get 32.
  size_t size = slots_.empty() ? 16 : slots_.size();
  while (size < keys * 2) size *= 2;
  if (size == slots_.size()) return;
  std::vector<Slot> old(size);
  old.swap(slots_);
  count_ = 0;
  for (size_t& count : kind_counts_) count = 0;
  for (const Slot& slot : old) {
    if (!slot.key.empty()) Insert(static_cast<Kind>(slot.hash & 3), slot.key);
  }
}

void QVMeetPersonIndex::Insert(Kind kind, std::string_view key) {
  if (key.empty()) return;
  // Must come before the mask is taken. The ninth key in 16 slots needs 18 and doubles the table;
  // the first key finds no slots at all and gets 16.
  if ((count_ + 1) * 2 > slots_.size()) Grow(count_ + 1);
  const uint64_t hash = HashOf(kind, key);
  const size_t mask = slots_.size() - 1;
  for (size_t at = (hash >> 2) & mask;; at = (at + 1) & mask) {
    Slot& slot = slots_[at];
    if (slot.key.empty()) {
      slot = {key, hash};
      ++count_;
      ++kind_counts_[kind];
      return;
    }
    if (slot.hash == hash && slot.key == key) return;
  }
}

template <class TextOf>
bool QVMeetPersonIndex::Find(uint64_t hash, TextOf&& text_of) const {
  // Needs a table with slots: an empty one would give a mask of all ones and a read out of bounds.
  // Both callers make sure by checking kind_counts_ first.
  const size_t mask = slots_.size() - 1;
  for (size_t at = (hash >> 2) & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.key.empty()) return false;
    if (slot.hash == hash && slot.key == text_of()) return true;
  }
}

bool QVMeetPersonIndex::Contains(Kind kind, std::string_view key) const {
  if (key.empty() || kind_counts_[kind] == 0) return false;
  return Find(HashOf(kind, key), [key] { return key; });
}

QVMeetPersonIndex::Hashes QVMeetPersonIndex::HashesOf(const Keys& keys) {
  Hashes hashes;
  // The order has to follow Kind, as the position becomes both the kind and the bit: a user id and
  // a team give 1 | 8 = 9.
  const std::string_view texts[kKinds] = {keys.user_id, keys.email, keys.facebook_id, keys.team_id};
  for (int kind = 0; kind < kKinds; ++kind) {
    if (texts[kind].empty()) continue;
    hashes.of[kind] = HashOf(static_cast<Kind>(kind), texts[kind]);
    hashes.present |= static_cast<uint8_t>(1u << kind);
  }
  return hashes;
}

bool QVMeetPersonIndex::Matches(const Hashes& hashes, const BoardUser* member_record) const {
  std::optional<Keys> keys;
  for (int kind = 0; kind < kKinds; ++kind) {
    if ((hashes.present & (1u << kind)) == 0 || kind_counts_[kind] == 0) continue;
    const auto text = [&]() -> std::string_view {
      // Read at the first slot with an equal hash and reused for the other kinds. A null record
      // gives empty texts, which equal no kept key.
      if (!keys) keys = Of(member_record);
      const std::string_view texts[kKinds] = {keys->user_id, keys->email, keys->facebook_id, keys->team_id};
      return texts[kind];
    };
    if (Find(hashes.of[kind], text)) return true;
  }
  return false;
}

void QVMeetPersonIndex::Add(const Keys& keys) {
  Insert(kUserId, keys.user_id);
  Insert(kEmail, keys.email);
  Insert(kFacebookId, keys.facebook_id);
  Insert(kTeamId, keys.team_id);
}

bool QVMeetPersonIndex::Matches(const Keys& keys) const {
  return Contains(kUserId, keys.user_id) || Contains(kEmail, keys.email) ||
         Contains(kFacebookId, keys.facebook_id) || Contains(kTeamId, keys.team_id);
}

void QVMeetPersonIndex::Clear() {
  if (count_ == 0) return;
  for (Slot& slot : slots_) slot = Slot();
  count_ = 0;
  for (size_t& count : kind_counts_) count = 0;
}

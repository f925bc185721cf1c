/*
 * Finds a member's sequence by user id or e-mail through two maps of sequence sets. A third map
 * remembers the keys each sequence was filed under, so a member can be removed or filed anew
 * without its old record.
 */
#include "core/group/CQVGroupMemberIndex.h"

#include <algorithm>

void CQVGroupMemberIndex::File(std::unordered_map<std::string, Sequences>& index, const std::string& key,
                               uint64_t sequence) {
  if (!key.empty()) index[key].insert(sequence);
}

void CQVGroupMemberIndex::Unfile(std::unordered_map<std::string, Sequences>& index, const std::string& key,
                                 uint64_t sequence) {
  auto found = index.find(key);
  if (found == index.end()) return;
  found->second.erase(sequence);
  // Emptied sets must go, because Lowest dereferences the first element of any set it finds.
  if (found->second.empty()) index.erase(found);
}

uint64_t CQVGroupMemberIndex::Lowest(const std::unordered_map<std::string, Sequences>& index,
                                     const std::string& key) {
  if (key.empty()) return 0;
  auto found = index.find(key);
  return found == index.end() ? 0 : *found->second.begin();
}

void CQVGroupMemberIndex::Put(uint64_t sequence, const std::string& user_id, const std::string& email) {
  // Without this, a member whose e-mail changed would still be found under the old one.
  Remove(sequence);
  m_Keys[sequence] = Keys{user_id, email};
  File(m_ByUserId, user_id, sequence);
  File(m_ByEmail, email, sequence);
}

void CQVGroupMemberIndex::Remove(uint64_t sequence) {
  auto found = m_Keys.find(sequence);
  if (found == m_Keys.end()) return;
  Unfile(m_ByUserId, found->second.user_id, sequence);
  Unfile(m_ByEmail, found->second.email, sequence);
  m_Keys.erase(found);
}

void CQVGroupMemberIndex::Clear() {
  m_Keys.clear();
  m_ByUserId.clear();
  m_ByEmail.clear();
}

uint64_t CQVGroupMemberIndex::Find(const std::string& user_id, const std::string& email) const {
  const uint64_t by_id = Lowest(m_ByUserId, user_id);
  const uint64_t by_email = Lowest(m_ByEmail, email);
  // 0 means nobody, so the minimum counts only when both keys hit: 3 and 60 give 3, while 0 and 3
  // give 3 through the maximum.
  if (by_id == 0 || by_email == 0) return std::max(by_id, by_email);
  return std::min(by_id, by_email);
}

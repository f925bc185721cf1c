// The organisation's members by user id and by e-mail, so that a look-up
// among tens of thousands of members does not walk them all. Each member is
// filed under the id and e-mail its record held when it was last filed: the
// organisation files a member again whenever a merge gives it a new record.
// Main thread only.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

class CQVGroupMemberIndex {
 public:
  // Files the member of that sequence under these keys (in place of the
  // ones it had); an empty key is not filed.
  void Put(uint64_t sequence, const std::string& user_id, const std::string& email);
  void Remove(uint64_t sequence);
  void Clear();
  // The lowest sequence filed under the user id or under the e-mail; 0 when
  // none. An empty argument matches nobody.
  uint64_t Find(const std::string& user_id, const std::string& email) const;

 private:
  using Sequences = std::set<uint64_t>;
  struct Keys {
    std::string user_id;
    std::string email;
  };
  static void File(std::unordered_map<std::string, Sequences>& index, const std::string& key, uint64_t sequence);
  static void Unfile(std::unordered_map<std::string, Sequences>& index, const std::string& key, uint64_t sequence);
  static uint64_t Lowest(const std::unordered_map<std::string, Sequences>& index, const std::string& key);

  std::unordered_map<uint64_t, Keys> m_Keys;
  std::unordered_map<std::string, Sequences> m_ByUserId;
  std::unordered_map<std::string, Sequences> m_ByEmail;
};

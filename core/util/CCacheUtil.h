// The core's static utilities for object ids, UUIDs, time, request signatures,
// access tokens and path texts. Stateless except for the two sequence-id
// functions, whose results live in static buffers: call those on the core's
// main thread only and copy the text before the next call of the same function.
#pragma once

#include <uuid/uuid.h>

#include <cstdint>
#include <ctime>
#include <list>
#include <string>

class CCacheUtil {
 public:
  // ---- Time ----
  static uint64_t GetCurrentTimeMillis();
  // "%Y-%m-%d %H:%M:%S" in UTC; "" for a time that cannot be broken down.
  static std::string FormatUtcTime(time_t seconds);

  // ---- Object ids ----
  // "00000000-TTTT-HHHH-MMMM-LLLLLLLLLLLL" from the sequence and the type
  // code modulo 10000.
  static std::string MakeSequenceObjectId(uint64_t sequence, int32_t type);
  // The same with the first group replaced by the prefix modulo 10^13, 13 digits.
  static std::string MakePrefixedSequenceObjectId(uint64_t sequence, uint64_t prefix, int32_t type);
  // Replaces the type group of a 36-character id, else appends "-" and the
  // group; the result never equals the id.
  static std::string ChangeObjectIdType(const std::string& object_id, int32_t type);
  // Type groups of the ids derived from a client uuid: a feed's, and the client
  // uuid of the comment that feed announces.
  static constexpr int32_t kFeedIdType = 1;
  static constexpr int32_t kCommentUuidType = 5;
  // The id of a local sub-item that has no sequence yet, from its client uuid:
  // "<parent sequence, 13 digits>-<type, 4 digits>-<client uuid>". It cannot
  // collide with a prefixed sequence id, which is shorter.
  static std::string ChangePrefixedObjectIdType(const std::string& client_uuid, uint64_t parent_sequence,
                                                int32_t type);

  // ---- UUIDs ----
  static void GenerateUUID(uuid_t uuid);
  // 0, or -1 when the text is no UUID text.
  static int ParseUUID(const std::string& text, uuid_t uuid);
  // 8-4-4-4-12 upper-case hex digits.
  static std::string UUIDToString(const uuid_t uuid);
  // A new random UUID in that text form.
  static std::string NewUUIDString();
  // 32 lower-case hex digits.
  static std::string UUIDToHex(const uuid_t uuid);
  // 32 characters of "a".."p" and "0" (bytes 0-7 and 8-15 read as two
  // little-endian numbers, least significant nibble first).
  static std::string UUIDToLetterString(const uuid_t uuid);
  // 22 base-62 characters, least significant digit first.
  static std::string UUIDToBase62(const uuid_t uuid);
  // True when the text is the base-62 text of the UUID written out.
  static bool Base62ToUUID(uuid_t uuid, const std::string& text);
  // Least significant digit first, wrapping modulo 2^64; false for a character
  // outside the alphabet.
  static bool ParseBase62Number(const std::string& text, uint64_t& number);

  // ---- Flow ids ----
  // "base_seq", "base_second_seq", or "base_second_MOCK" without a sequence.
  static std::string MakeFlowObjectId(const std::string& base, uint64_t sequence, uint64_t second,
                                      bool include_second);
  // The sequence, 0 for "MOCK" or a malformed id (which leaves base alone).
  static uint64_t GetFlowSequenceFromObjectId(const std::string& object_id, std::string& base);

  // ---- Texts ----
  // Appends the pieces between separators (empty inner pieces kept, no empty
  // last piece). The separator is not empty.
  static void SplitString(const std::string& text, std::list<std::string>& pieces,
                          const std::string& separator);
  static std::string UInt64ToString(uint64_t number);
  // As stream extraction: leading blanks skipped, 0 when no number, clamped
  // to the 64-bit range.
  static int64_t StringToInt64(const std::string& text);
  // "find" is not empty and "replacement" does not contain it.
  static std::string ReplaceAll(std::string text, const std::string& find, const std::string& replacement);
  static std::string TrimTrailingSlash(const std::string& text);
  static std::string TrimTrailingComma(const std::string& text);
  // The last path component after one trailing "/" is trimmed.
  static std::string GetFileName(const std::string& path);

  // ---- Signatures and tokens ----
  // Base64 of the HMAC of the whole message under the whole key (zero bytes
  // included).
  static std::string HmacSha1Base64(const std::string& key, const std::string& message);
  static std::string HmacSha256Base64(const std::string& key, const std::string& message);
  // "+" -> "-", "/" -> "_", one final "=" dropped.
  static std::string Base64ToBase64Url(const std::string& text);
  // The user id held in an access token; false, with user_id untouched, when
  // the token holds none.
  static bool GetUserIdFromAccessToken(const std::string& token, std::string& user_id);
};

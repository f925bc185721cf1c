/*
 * Builds and takes apart the core's texts: object ids from sequence numbers, text forms of UUIDs,
 * flow ids, signatures and the user id inside a token. UUIDs become digits by way of two 64-bit
 * numbers; the way back guesses where the first number ends, joins the two and encodes again to
 * compare. Signatures and tokens use Base64Codec for their outer text. The functions share
 * constants but no changing data, and hand results back as strings or through the caller's
 * arguments.
 */
#include "core/util/CCacheUtil.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cctype>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/QvTracerClient.h"
#include "core/util/Base64Codec.h"

namespace {

// The position of a character is its digit value. Base62Digit spells out the same order, so the
// two must change together.
const char kBase62Alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const uint64_t kTenTo12 = 1000000000000ULL;
const uint64_t kTenTo13 = 10000000000000ULL;
const uint64_t kTenTo16 = 10000000000000000ULL;

// The sequence groups "-HHHH-MMMM-LLLLLLLLLLLL" behind the type group.
int FormatSequenceGroups(char* out, size_t size, uint64_t sequence) {
  // Below 10^12 both upper groups are zero. Above it, 12345678901234567 gives 1, then 12345 %
  // 10000 = 2345, then 678901234567. The largest 64-bit number starts with 1844, so the first
  // group fits four digits.
  if (sequence < kTenTo12) return std::snprintf(out, size, "-0000-0000-%012" PRIu64, sequence);
  return std::snprintf(out, size, "-%04" PRIu64 "-%04" PRIu64 "-%012" PRIu64, sequence / kTenTo16,
                       (sequence / kTenTo12) % 10000, sequence % kTenTo12);
}

// Bytes 0-7 and 8-15 of a UUID as two little-endian numbers.
void SplitUUID(const uuid_t uuid, uint64_t numbers[2]) {
  for (int half = 0; half < 2; ++half) {
    numbers[half] = 0;
    // Runs from byte 7 down so that byte 0 ends up least significant, whatever the byte order of
    // the machine.
    for (int i = 7; i >= 0; --i) numbers[half] = numbers[half] << 8 | uuid[half * 8 + i];
  }
}

void JoinUUID(uint64_t first, uint64_t second, uuid_t uuid) {
  // The inverse of SplitUUID: the cast keeps the low 8 bits of each shifted number.
  for (int i = 0; i < 8; ++i) {
    uuid[i] = static_cast<unsigned char>(first >> (8 * i));
    uuid[8 + i] = static_cast<unsigned char>(second >> (8 * i));
  }
}

// The digits of both numbers, least significant first, no digit for a zero
// number, filled with "0" to the given width.
std::string DigitsOfUUID(const uuid_t uuid, const char* alphabet, unsigned base, size_t width) {
  uint64_t numbers[2];
  SplitUUID(uuid, numbers);
  std::string text;
  for (uint64_t number : numbers) {
    // A zero digit inside a number is written as alphabet[0], which is "a" for the letter form,
    // while the fill below is "0".
    for (; number != 0; number /= base) text += alphabet[number % base];
  }
  // The fill stands behind both numbers, not between them. A first number with fewer digits
  // therefore moves the second one's digits forward, and the reader has to find the cut.
  if (text.size() < width) text.append(width - text.size(), '0');
  return text;
}

int Base62Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 36;
  return -1;
}

// Parses the two numbers split at "cut" and tells whether they write "text".
bool Base62SplitMatches(uuid_t uuid, const std::string& text, size_t cut) {
  uint64_t first = 0, second = 0;
  if (!CCacheUtil::ParseBase62Number(text.substr(0, cut), first)) return false;
  if (cut < text.size() && !CCacheUtil::ParseBase62Number(text.substr(cut), second)) return false;
  // From here on the caller's uuid is overwritten, even when the comparison below fails.
  JoinUUID(first, second, uuid);
  // Parsing wraps modulo 2^64, so a number that is too large still parses. Encoding again exposes
  // it, as well as a wrong cut or a wrong text length.
  return CCacheUtil::UUIDToBase62(uuid) == text;
}

std::string HmacBase64(const EVP_MD* md, const std::string& key, const std::string& message) {
  // EVP_MAX_MD_SIZE holds the digest of any EVP hash; HMAC stores the length really used.
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
       message.size(), digest, &length);
  return BytesToBase64(digest, static_cast<int>(length));
}

}  // namespace

uint64_t CCacheUtil::GetCurrentTimeMillis() {
  // This is the wall clock, which can jump when the system time is set, so differences are not
  // reliable durations.
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count() / 1000;
}

std::string CCacheUtil::FormatUtcTime(time_t seconds) {
  struct tm broken_down;
  char text[64];
  // gmtime_r fills the local struct instead of a shared one, and returns null when the year does
  // not fit.
  if (!gmtime_r(&seconds, &broken_down)) return std::string();
  const size_t length = std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &broken_down);
  return std::string(text, length);
}

std::string CCacheUtil::MakeSequenceObjectId(uint64_t sequence, int32_t type) {
  char buffer[64];
  const int length = std::snprintf(buffer, sizeof(buffer), "00000000-%04d", type % 10000);
  // Continues at the terminating zero of the first part: 13 characters there and 23 here make the
  // 36 that ChangeObjectIdType looks for.
  FormatSequenceGroups(buffer + length, sizeof(buffer) - length, sequence);
  return buffer;
}

std::string CCacheUtil::MakePrefixedSequenceObjectId(uint64_t sequence, uint64_t prefix, int32_t type) {
  char buffer[64];
  const int length =
      std::snprintf(buffer, sizeof(buffer), "%013" PRIu64 "-%04d", prefix % kTenTo13, type % 10000);
  FormatSequenceGroups(buffer + length, sizeof(buffer) - length, sequence);
  return buffer;
}

std::string CCacheUtil::ChangeObjectIdType(const std::string& object_id, int32_t type) {
  const std::string group = fmt::format("{:04}", type % 10000);
  // The type group starts at offset 9, behind eight digits and a dash. An id that already has this
  // type falls through to the append, which keeps the result different from the id.
  if (object_id.size() == 36 && object_id.compare(9, 4, group) != 0) {
    std::string changed = object_id;
    changed.replace(9, 4, group);
    return changed;
  }
  return object_id + "-" + group;
}

std::string CCacheUtil::ChangePrefixedObjectIdType(const std::string& client_uuid, uint64_t parent_sequence,
                                                   int32_t type) {
  // Depends on the arguments alone, so the same sub-item gets the same id each time.
  return fmt::format("{:013}-{:04}-{}", parent_sequence % kTenTo13, type % 10000, client_uuid);
}

void CCacheUtil::GenerateUUID(uuid_t uuid) {
  uuid_generate(uuid);
}

int CCacheUtil::ParseUUID(const std::string& text, uuid_t uuid) {
  return uuid_parse(text.c_str(), uuid);
}

std::string CCacheUtil::UUIDToString(const uuid_t uuid) {
  // 36 characters and the terminating zero.
  char text[37];
  uuid_unparse_upper(uuid, text);
  return text;
}

std::string CCacheUtil::NewUUIDString() {
  uuid_t uuid;
  GenerateUUID(uuid);
  return UUIDToString(uuid);
}

std::string CCacheUtil::UUIDToHex(const uuid_t uuid) {
  return fmt::format("{:02x}", fmt::join(uuid, uuid + 16, ""));
}

std::string CCacheUtil::UUIDToLetterString(const uuid_t uuid) {
  // Two 64-bit numbers have at most 16 nibbles each, hence the width of 32.
  return DigitsOfUUID(uuid, "abcdefghijklmnop", 16, 32);
}

std::string CCacheUtil::UUIDToBase62(const uuid_t uuid) {
  // 62^11 is above 2^64, so each number needs at most 11 digits and both fit in 22.
  return DigitsOfUUID(uuid, kBase62Alphabet, 62, 22);
}

bool CCacheUtil::Base62ToUUID(uuid_t uuid, const std::string& text) {
  // A shorter text is taken as the first number alone. It cannot match, because the rebuilt text
  // has 22 characters.
  if (text.size() < 11) return Base62SplitMatches(uuid, text, text.size());
  // The first number has 11 digits or fewer; when 11 do not rebuild the text,
  // try 10.
  return Base62SplitMatches(uuid, text, 11) || Base62SplitMatches(uuid, text, 10);
}

bool CCacheUtil::ParseBase62Number(const std::string& text, uint64_t& number) {
  uint64_t sum = 0, weight = 1;
  for (char c : text) {
    const int digit = Base62Digit(c);
    if (digit < 0) return false;
    sum += static_cast<uint64_t>(digit) * weight;
    weight *= 62;
  }
  // Stored only after the whole text has parsed, so a bad character leaves the caller's number
  // alone.
  number = sum;
  return true;
}

std::string CCacheUtil::MakeFlowObjectId(const std::string& base, uint64_t sequence, uint64_t second,
                                         bool include_second) {
  if (base.empty()) return std::string();
  // Checked before include_second: without a sequence, the second is written in either case.
  if (sequence == 0) return fmt::format("{}_{}_MOCK", base, second);
  if (include_second) return fmt::format("{}_{}_{}", base, second, sequence);
  return fmt::format("{}_{}", base, sequence);
}

uint64_t CCacheUtil::GetFlowSequenceFromObjectId(const std::string& object_id, std::string& base) {
  std::list<std::string> pieces;
  SplitString(object_id, pieces, "_");
  // The count decides what is legal, so a base can be read back only if it contains no "_" itself.
  if (pieces.size() != 2 && pieces.size() != 3) {
    QV_LOG_ERROR("illegal flow object id %s", object_id.c_str());
    return 0;
  }
  base = pieces.front();
  if (pieces.back() == "MOCK") return 0;
  // StringToInt64 clamps, so a sequence above 2^63 - 1 reads back as 9223372036854775807.
  return static_cast<uint64_t>(StringToInt64(pieces.back()));
}

void CCacheUtil::SplitString(const std::string& text, std::list<std::string>& pieces,
                             const std::string& separator) {
  size_t start = 0;
  // Ending at the text's end is what leaves out an empty last piece. An empty separator would be
  // found at start again and again, and the loop would not end.
  while (start < text.size()) {
    const size_t found = text.find(separator, start);
    if (found == std::string::npos) {
      pieces.push_back(text.substr(start));
      return;
    }
    pieces.push_back(text.substr(start, found - start));
    start = found + separator.size();
  }
}

std::string CCacheUtil::UInt64ToString(uint64_t number) {
  return std::to_string(number);
}

int64_t CCacheUtil::StringToInt64(const std::string& text) {
  return std::strtoll(text.c_str(), nullptr, 10);
}

std::string CCacheUtil::ReplaceAll(std::string text, const std::string& find,
                                   const std::string& replacement) {
  // Each search starts at the front again, so text formed by a replacement is searched too: "aab"
  // with "ab" replaced by "b" becomes "ab", then "b". A replacement containing "find" would loop
  // forever.
  for (size_t found = text.find(find); found != std::string::npos; found = text.find(find)) {
    text.replace(found, find.size(), replacement);
  }
  return text;
}

std::string CCacheUtil::TrimTrailingSlash(const std::string& text) {
  return !text.empty() && text.back() == '/' ? text.substr(0, text.size() - 1) : text;
}

std::string CCacheUtil::TrimTrailingComma(const std::string& text) {
  return !text.empty() && text.back() == ',' ? text.substr(0, text.size() - 1) : text;
}

std::string CCacheUtil::GetFileName(const std::string& path) {
  const std::string trimmed = TrimTrailingSlash(path);
  const size_t slash = trimmed.rfind('/');
  // Trimming first lets "a/b/" give "b"; a second slash stays, so "a/b//" gives "".
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

std::string CCacheUtil::HmacSha1Base64(const std::string& key, const std::string& message) {
  return HmacBase64(EVP_sha1(), key, message);
}

std::string CCacheUtil::HmacSha256Base64(const std::string& key, const std::string& message) {
  return HmacBase64(EVP_sha256(), key, message);
}

std::string CCacheUtil::Base64ToBase64Url(const std::string& text) {
  std::string url = ReplaceAll(ReplaceAll(text, "/", "_"), "+", "-");
  // One is enough for the two HMACs above: 20 and 32 bytes both leave a remainder of 2 when
  // divided by 3, so their Base64 ends in a single "=".
  if (!url.empty() && url.back() == '=') url.pop_back();
  return url;
}

bool CCacheUtil::GetUserIdFromAccessToken(const std::string& token, std::string& user_id) {
  const std::string bytes = Base64UrlToBytes(token.data(), static_cast<int>(token.size()));
  // Bytes 2 and 3 are read next, so at least four must exist.
  if (bytes.size() < 4) return false;
  const char format = bytes[3], kind = bytes[2];
  size_t length = 0;
  // The format character and the total size must agree, and the kind then selects the length of
  // the id. Any other combination leaves length at 0 and is refused below.
  if (format == '1' && bytes.size() == 77) {
    if (kind == '0' || kind == '2' || kind == '3' || kind == '4') length = 23;
  } else if (format == '2' && bytes.size() == 78) {
    if (kind == '0' || kind == '3' || kind == '4') length = 24;
    if (kind == '2') length = 23;
  }
  if (length == 0) return false;
  // The id ends at byte 40 at the latest, well inside the 77 or 78 bytes checked above.
  std::string id = bytes.substr(16, length);
  // The cast matters because isspace is undefined for negative char values.
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!id.empty() && blank(id.back())) id.pop_back();
  size_t first = 0;
  while (first < id.size() && blank(id[first])) ++first;
  user_id = id.substr(first);
  return true;
}

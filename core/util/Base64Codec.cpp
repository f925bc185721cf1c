/*
 * Converts bytes to and from Base64 text in the standard and the URL alphabet, and standard Base64
 * to hex. Both encoders share one routine, as do the two string decoders, with the alphabet passed
 * in; the block and hex decoders run their own loops. Decoding doesn't validate characters: one
 * outside the alphabet counts as zero bits.
 */
#include "core/util/Base64Codec.h"

namespace {

const char kStandardAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
const char kHexDigits[] = "0123456789abcdef";

// Padding and unknown characters give 0, the same as 'A', so callers must look for "=" themselves.
int CharValue(char c, char c62, char c63) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == c62) return 62;
  if (c == c63) return 63;
  return 0;
}

std::string Encode(const unsigned char* bytes, size_t count, const char* alphabet, bool pad) {
  std::string text;
  // Rounds up to whole groups of four: 4 bytes reserve (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((count + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    // Three bytes form 24 bits, cut into four 6-bit indexes. "Man" is 0x4D616E, giving 19, 22, 5,
    // 46 and so "TWFu".
    const unsigned v = bytes[i] << 16 | bytes[i + 1] << 8 | bytes[i + 2];
    text += alphabet[v >> 18];
    text += alphabet[(v >> 12) & 63];
    text += alphabet[(v >> 6) & 63];
    text += alphabet[v & 63];
  }
  const size_t rest = count - i;
  if (rest == 0) return text;
  // Missing bytes count as zero bits. A lone "M" becomes 0x4D0000, indexes 19 and 16, hence "TQ",
  // plus "==" when padded.
  const unsigned v = bytes[i] << 16 | (rest == 2 ? bytes[i + 1] << 8 : 0);
  text += alphabet[v >> 18];
  text += alphabet[(v >> 12) & 63];
  if (rest == 2) text += alphabet[(v >> 6) & 63];
  if (pad) text.append(3 - rest, '=');
  return text;
}

// Groups of up to four characters after the trailing "=" are dropped; a last
// group of one character gives nothing.
std::string Decode(const char* in, int length, int (*value)(char)) {
  std::string bytes;
  if (!in) return bytes;
  while (length > 0 && in[length - 1] == '=') --length;
  // Needs at least two characters, because a single one holds 6 bits and can't fill a byte.
  for (int i = 0; length - i > 1; i += 4) {
    const int n = length - i < 4 ? length - i : 4;
    const int a = value(in[i]), b = value(in[i + 1]);
    // The casts keep the low 8 bits, dropping the high bits that already went into the previous
    // byte.
    bytes += static_cast<char>(a << 2 | b >> 4);
    if (n > 2) bytes += static_cast<char>(b << 4 | value(in[i + 2]) >> 2);
    if (n > 3) bytes += static_cast<char>(value(in[i + 2]) << 6 | value(in[i + 3]));
  }
  return bytes;
}

// The low 8 bits of "byte", high half first.
void AppendHex(std::string& text, int byte) {
  text += kHexDigits[(byte >> 4) & 15];
  text += kHexDigits[byte & 15];
}

}  // namespace

int Base64CharValue(char c) {
  return CharValue(c, '+', '/');
}

int Base64UrlCharValue(char c) {
  return CharValue(c, '-', '_');
}

// Writes three bytes for each group whatever the padding, so out needs room for 3 * (length / 4)
// bytes. "TQ==" writes 4d 00 00 and returns 1. A length that is negative or no multiple of four
// returns -1 with nothing written.
int Base64DecodeBlock(unsigned char* out, const char* in, int length) {
  if (length < 0 || length % 4 != 0) return -1;
  for (int i = 0; i < length; i += 4) {
    const int a = Base64CharValue(in[i]), b = Base64CharValue(in[i + 1]);
    const int c = Base64CharValue(in[i + 2]), d = Base64CharValue(in[i + 3]);
    *out++ = static_cast<unsigned char>(a << 2 | b >> 4);
    *out++ = static_cast<unsigned char>(b << 4 | c >> 2);
    *out++ = static_cast<unsigned char>(c << 6 | d);
  }
  int count = 3 * (length / 4);
  if (length >= 2 && in[length - 1] == '=') count -= in[length - 2] == '=' ? 2 : 1;
  return count;
}

std::string Base64ToHex(const char* in, int length) {
  std::string hex;
  if (!in) return hex;
  // Takes whole groups only, so one to three leftover characters are ignored, unlike in Decode.
  for (int i = 0; length - i >= 4; i += 4) {
    const int a = Base64CharValue(in[i]), b = Base64CharValue(in[i + 1]);
    const int c = Base64CharValue(in[i + 2]), d = Base64CharValue(in[i + 3]);
    AppendHex(hex, a << 2 | b >> 4);
    // Padding ends the output: "TQ==" gives "4d" and "TWE=" gives "4d61".
    if (in[i + 2] == '=') break;
    AppendHex(hex, b << 4 | c >> 2);
    if (in[i + 3] == '=') break;
    AppendHex(hex, c << 6 | d);
  }
  return hex;
}

std::string BytesToBase64(const unsigned char* bytes, int count) {
  return count > 0 ? Encode(bytes, static_cast<size_t>(count), kStandardAlphabet, true) : std::string();
}

// Leaves the padding off; Base64UrlToBytes accepts text with or without it.
std::string BytesToBase64Url(const unsigned char* bytes, int count) {
  return count > 0 ? Encode(bytes, static_cast<size_t>(count), kUrlAlphabet, false) : std::string();
}

std::string Base64UrlToBytes(const char* in, int length) {
  return Decode(in, length, Base64UrlCharValue);
}

// With length 0 the bytes are never read and the result is empty.
std::string Base64Encode(const void* bytes, size_t length) {
  return Encode(static_cast<const unsigned char*>(bytes), length, kStandardAlphabet, true);
}

std::string Base64Decode(const char* text, int length) {
  return Decode(text, length, Base64CharValue);
}
